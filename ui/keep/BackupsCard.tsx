// Settings: the encrypted backups beside the vault, a backup now, and a restore that keeps the
// current vault as a backup first and then locks.
import { Archive, RotateCcw } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../base/backend";
import { inShell } from "../base/bridge";
import { backupLabel, keep } from "./keepBackend";
import { ProgressBar, useTaskProgress } from "./useTaskProgress";
import { Dialog } from "../base/Dialog";
import "./keep.css";

export function BackupsCard({ onRestored }: { onRestored: () => void }) {
  const [names, setNames] = useState<string[]>([]);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState<"backup" | "restore" | null>(null);
  const [restoring, setRestoring] = useState<string | null>(null);
  const progress = useTaskProgress(busy === "restore");
  const [folder, setFolder] = useState<{ dir: string; chosen: boolean } | null>(null);

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    keep.backupsFolder().then(
      (f) => live && setFolder(f),
      (err: unknown) => live && setError(errorText(err, "the backups folder could not be read.")),
    );
    return () => {
      live = false;
    };
  }, []);


  const reload = useCallback(async () => {
    if (!inShell()) return;
    try {
      setNames(await keep.backups());
    } catch (err) {
      setError(errorText(err, "the backups could not be listed."));
    }
  }, []);

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    keep.backups().then(
      (list) => live && setNames(list),
      (err: unknown) => live && setError(errorText(err, "the backups could not be listed.")),
    );
    return () => {
      live = false;
    };
  }, []);

  const backupNow = async () => {
    setBusy("backup");
    setError("");
    try {
      await keep.backupNow();
      await reload();
    } catch (err) {
      setError(errorText(err, "the backup could not be written."));
    } finally {
      setBusy(null);
    }
  };

  const restore = async (name: string) => {
    setBusy("restore");
    setError("");
    try {
      await keep.restore(name);
      setRestoring(null);
      onRestored();
    } catch (err) {
      setError(errorText(err, "the backup could not be restored."));
      setRestoring(null);
      void reload();
    } finally {
      setBusy(null);
    }
  };

  const chooseFolder = async (useDefault: boolean) => {
    setError("");
    try {
      const dir = useDefault ? null : await keep.chooseFolder();
      if (!useDefault && !dir) return;
      await keep.setBackupsFolder(dir);
      setFolder(await keep.backupsFolder());
      await reload();
    } catch (err) {
      setError(errorText(err, "the backups folder could not be changed."));
    }
  };

  return (
    <div className="card keep-card" data-testid="backups-card">
      <div className="card-title">Backups</div>
      <p className="italic ink-mute keep-note">
        Once a day on unlock, sealed as the vault is, in the backups folder (beside the vault unless you choose
        another, such as a second disk). The last 7 days and 4 weeks are kept.
      </p>
      {folder && (
        <p className="keep-note" data-testid="backups-folder">
          <span data-testid="backups-folder-dir">{folder.dir}</span>{" "}
          <button className="btn btn-ghost small" onClick={() => void chooseFolder(false)} disabled={busy !== null}
            data-testid="backups-folder-choose">
            choose another folder…
          </button>
          {folder.chosen && (
            <button className="btn btn-ghost small" onClick={() => void chooseFolder(true)} disabled={busy !== null}
              data-testid="backups-folder-default">
              back beside the vault
            </button>
          )}
        </p>
      )}
      {names.length === 0 ? (
        <p className="empty-line" data-testid="backups-empty">no backups yet.</p>
      ) : (
        <ul className="backup-list" data-testid="backups-list">
          {names.map((n) => (
            <li key={n} data-testid="backup-item" data-name={n}>
              <span>{backupLabel(n)}</span>
              <button className="btn btn-ghost small" onClick={() => setRestoring(n)} disabled={busy !== null}
                data-testid="backup-restore">
                <RotateCcw size={12} /> restore
              </button>
            </li>
          ))}
        </ul>
      )}
      <p className="gate-error" role="alert" data-testid="backups-error">{error}</p>
      <button className="btn" onClick={() => void backupNow()} disabled={busy !== null || !inShell()} data-testid="backup-now">
        <Archive size={13} /> {busy === "backup" ? "backing up" : "back up now"}
      </button>
      {restoring !== null && (
        <Dialog role="alertdialog" label={`Restore ${backupLabel(restoring)}?`} className="danger" onCancel={busy ? undefined : () => setRestoring(null)} cardTestId="restore-dialog">
          <h2 className="heading">Restore <i>{backupLabel(restoring)}</i>?</h2>
          <p className="reading-text">
            The vault as it is now is kept as a backup first. Then the vault locks: open it with the passphrase
            that was in force when this backup was made.
          </p>
          {busy === "restore" && <ProgressBar progress={progress?.task === "restore" ? progress : null} label="restoring" />}
          <div className="dialog-actions">
            <button className="btn btn-terra" disabled={busy !== null} onClick={() => void restore(restoring)}
              data-testid="restore-confirm">
              <RotateCcw size={13} /> {busy === "restore" ? "restoring" : "restore and lock"}
            </button>
            <button className="btn btn-ghost" disabled={busy !== null} onClick={() => setRestoring(null)}>cancel</button>
          </div>
        </Dialog>
      )}
    </div>
  );
}
