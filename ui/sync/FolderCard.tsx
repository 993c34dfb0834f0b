// Settings: where the vault lives, moving it into another folder (one a synchronizer shares with
// the other device), whether Syncthing keeps that folder here, and when a change last arrived.
import { FolderInput, FolderOpen, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../base/backend";
import { inShell } from "../base/bridge";
import { Dialog } from "../base/Dialog";
import { keep } from "../keep/keepBackend";
import { sync, type SyncStatus, type VaultFolder } from "./syncBackend";
import { sinceText, statusLine } from "./syncText";
import "./sync.css";

const SOURCE_NOTE: Record<VaultFolder["source"], string> = {
  environment: "set by VEYRA_VAULT_DIR for this start",
  chosen: "chosen here",
  default: "the default",
};

/** `onLocked`: the vault of another folder was chosen and the open one locked. */
export function FolderCard({ onLocked }: { onLocked?: () => void }) {
  const [folder, setFolder] = useState<VaultFolder | null>(null);
  const [status, setStatus] = useState<SyncStatus | null>(null);
  const [address, setAddress] = useState("127.0.0.1:8384");
  const [apiKey, setApiKey] = useState("");
  const [moving, setMoving] = useState<string | null>(null);
  const [using, setUsing] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [note, setNote] = useState("");

  const refresh = useCallback(async () => {
    if (!inShell()) return;
    try {
      setFolder(await sync.folder());
      const s = await sync.status();
      setStatus(s);
      if (s.address) setAddress(s.address.replace(/^http:\/\//, ""));
    } catch (err) {
      setError(errorText(err, "the folder could not be read."));
    }
  }, []);

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    Promise.all([sync.folder(), sync.status()]).then(
      ([f, s]) => {
        if (!live) return;
        setFolder(f);
        setStatus(s);
        if (s.address) setAddress(s.address.replace(/^http:\/\//, ""));
      },
      (err: unknown) => live && setError(errorText(err, "the folder could not be read.")),
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = async (then: (dir: string) => void) => {
    setError("");
    try {
      const picked = await keep.chooseFolder();
      if (picked) then(picked);
    } catch (err) {
      setError(errorText(err, "no folder was chosen."));
    }
  };

  const use = async (dir: string) => {
    setBusy(true);
    setError("");
    try {
      const done = await sync.use(dir);
      setUsing(null);
      if (done.locked) {
        onLocked?.();
        return;
      }
      await refresh();
    } catch (err) {
      setError(errorText(err, "that folder's vault could not be chosen."));
      setUsing(null);
    } finally {
      setBusy(false);
    }
  };

  const move = async (dir: string) => {
    setBusy(true);
    setError("");
    try {
      const done = await sync.move(dir);
      setNote(
        done.old_folder_kept
          ? "The vault moved. The old folder is shared by Syncthing, so its files stay there until the other device has moved too; remove them by hand afterwards."
          : "The vault moved; the old folder is gone.",
      );
      setMoving(null);
      await refresh();
    } catch (err) {
      setError(errorText(err, "the vault could not be moved."));
      setMoving(null);
    } finally {
      setBusy(false);
    }
  };

  const saveRest = async () => {
    setError("");
    try {
      await sync.setRest(address, apiKey);
      setApiKey("");
      await refresh();
    } catch (err) {
      setError(errorText(err, "the address could not be kept."));
    }
  };

  return (
    <div className="card sync-card" data-testid="folder-card">
      <div className="card-title">Vault folder</div>
      <p className="italic ink-mute card-lede">
        Keep it in a folder Syncthing shares with your other device: only sealed files travel.
      </p>
      <dl className="settings-facts">
        <dt>folder</dt>
        <dd className="mono sync-path" data-testid="folder-path">{folder?.dir ?? "…"}</dd>
        <dt>chosen</dt>
        <dd data-testid="folder-source">{folder ? SOURCE_NOTE[folder.source] : "…"}</dd>
        <dt>last change</dt>
        <dd data-testid="folder-last-change">{sinceText(folder?.last_change ?? null, new Date())}</dd>
      </dl>
      <p className="status-note" data-testid="sync-status">{statusLine(status)}</p>
      <p className="status-note ink-faint">The key is in Syncthing's Settings, under General; it is kept here sealed.</p>
      <div className="sync-rest">
        <input className="input mono" value={address} onChange={(e) => setAddress(e.target.value)}
          aria-label="Syncthing address" data-testid="sync-address" />
        <input className="input mono" type="password" value={apiKey} onChange={(e) => setApiKey(e.target.value)}
          placeholder="API key" aria-label="Syncthing API key" data-testid="sync-key" />
      </div>
      <p className="gate-error" role="alert" data-testid="folder-error">{error}</p>
      {note && <p className="status-note" data-testid="folder-note">{note}</p>}
      <div className="card-actions">
        <button className="btn" onClick={() => void saveRest()} disabled={!inShell() || !apiKey.trim()} data-testid="sync-save">
          keep address and key
        </button>
        <button className="btn btn-ghost" onClick={() => void refresh()} disabled={!inShell()} data-testid="sync-refresh">
          <RefreshCw size={13} /> refresh
        </button>
        <button className="btn" onClick={() => void choose(setMoving)} data-testid="folder-move"
          disabled={!inShell() || busy || folder?.source === "environment"}>
          <FolderInput size={13} /> move vault…
        </button>
        <button className="btn btn-ghost" onClick={() => void choose(setUsing)} data-testid="folder-use"
          disabled={!inShell() || busy || folder?.source === "environment"}>
          <FolderOpen size={13} /> use the vault in a folder…
        </button>
      </div>
      {using !== null && (
        <Dialog role="alertdialog" label="Use the vault in this folder?" onCancel={busy ? undefined : () => setUsing(null)} cardTestId="use-dialog">
          <h2 className="heading">Use the vault in <i className="mono">{using}</i>?</h2>
          <p className="reading-text">
            For a second device: this machine opens the vault Syncthing brought into that folder, with that vault's own
            passphrase. The vault open now locks and stays where it is, untouched.
          </p>
          <div className="dialog-actions">
            <button className="btn btn-terra" disabled={busy} onClick={() => void use(using)} data-testid="use-confirm">
              {busy ? "checking" : "use it"}
            </button>
            <button className="btn btn-ghost" disabled={busy} onClick={() => setUsing(null)}>cancel</button>
          </div>
        </Dialog>
      )}
      {moving !== null && (
        <Dialog role="alertdialog" label="Move the vault to this folder?" onCancel={busy ? undefined : () => setMoving(null)} cardTestId="move-dialog">
          <h2 className="heading">Move the vault to <i className="mono">{moving}</i>?</h2>
          <p className="reading-text">
            Every sealed file is copied there and checked on disk before the vault switches over; a crash on the way
            leaves the vault where it is now. The folder must be empty, or hold only Syncthing's own marker.
          </p>
          <div className="dialog-actions">
            <button className="btn btn-terra" disabled={busy} onClick={() => void move(moving)} data-testid="move-confirm">
              {busy ? "moving" : "move"}
            </button>
            <button className="btn btn-ghost" disabled={busy} onClick={() => setMoving(null)}>cancel</button>
          </div>
        </Dialog>
      )}
    </div>
  );
}
