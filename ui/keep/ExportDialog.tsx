// The Vault card's export: a one-time plain warning, the format and range, a folder from the
// shell's chooser, and a progress bar while the files are written.
import { Download, FolderOpen } from "lucide-react";
import { useState } from "react";
import { errorText } from "../base/backend";
import { inShell } from "../base/bridge";
import { keep, type ExportFormat } from "./keepBackend";
import { ProgressBar, useTaskProgress } from "./useTaskProgress";
import { Dialog } from "../base/Dialog";
import "./keep.css";

export const EXPORT_WARNED_KEY = "veyra:export-warned";

function warned(): boolean {
  try {
    return window.localStorage.getItem(EXPORT_WARNED_KEY) === "true";
  } catch {
    return false;
  }
}

export function ExportButton() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button className="btn" onClick={() => setOpen(true)} data-testid="export-open">
        <Download size={13} /> export
      </button>
      {open && <ExportDialog onClose={() => setOpen(false)} />}
    </>
  );
}

export function ExportDialog({ onClose }: { onClose: () => void }) {
  const [acknowledged, setAcknowledged] = useState(warned);
  const [format, setFormat] = useState<ExportFormat>("markdown");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [withReflections, setWithReflections] = useState(false);
  const [dir, setDir] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");
  const progress = useTaskProgress(busy);

  const acknowledge = () => {
    try {
      window.localStorage.setItem(EXPORT_WARNED_KEY, "true");
    } catch {
      /* the warning then shows again next time */
    }
    setAcknowledged(true);
  };

  const choose = async () => {
    setError("");
    try {
      const picked = await keep.chooseFolder();
      if (picked) setDir(picked);
    } catch (err) {
      setError(errorText(err, "the folder chooser could not open."));
    }
  };

  const run = async () => {
    if (!dir || busy) return;
    if (from && to && from > to) {
      setError("the range ends before it starts.");
      return;
    }
    setBusy(true);
    setError("");
    setMessage("");
    try {
      const { files } = await keep.exportJournal({ dir, format, from, to, reflections: withReflections });
      setMessage(files === 0 ? "nothing in that range — no files written." : `${files} ${files === 1 ? "file" : "files"} written to ${dir}.`);
    } catch (err) {
      setError(errorText(err, "the export failed."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog label="Export the journal" className="keep-form" onCancel={busy ? undefined : onClose} cardTestId="export-dialog">
      <h2 className="heading">
        Export <i>the journal</i>
      </h2>
      {!inShell() ? (
        <p className="italic">export requires the desktop app.</p>
      ) : !acknowledged ? (
        <div data-testid="export-warning">
          <p className="reading-text">
            Exported files are <b>not encrypted</b>. Anyone who can open the folder you choose can read every word
            in them. Keep them somewhere only you can reach, and delete them when you are done.
          </p>
          <div className="dialog-actions">
            <button className="btn btn-primary" onClick={acknowledge} data-testid="export-acknowledge">
              I understand
            </button>
            <button className="btn btn-ghost" onClick={onClose}>cancel</button>
          </div>
        </div>
      ) : (
        <>
          <p className="italic ink-mute keep-note">Plain files, not encrypted.</p>
          <div className="row" role="group" aria-label="format">
            {(["markdown", "json"] as const).map((f) => (
              <button key={f} className={`option-row${format === f ? " chosen" : ""}`} aria-pressed={format === f}
                onClick={() => setFormat(f)} data-testid={`export-format-${f}`}>
                <span>
                  <span className="option-label">{f === "markdown" ? "Markdown" : "JSON"}</span>
                  <br />
                  <span className="option-desc">
                    {f === "markdown" ? "one file per entry, with date, mood and tags" : "one document, ready to import again"}
                  </span>
                </span>
              </button>
            ))}
          </div>
          <div className="row">
            <label>
              from (optional)
              <input className="input" type="date" value={from} onChange={(e) => setFrom(e.target.value)} data-testid="export-from" />
            </label>
            <label>
              to (optional)
              <input className="input" type="date" value={to} onChange={(e) => setTo(e.target.value)} data-testid="export-to" />
            </label>
          </div>
          <label className="row" style={{ flexDirection: "row" }}>
            <input type="checkbox" checked={withReflections} onChange={(e) => setWithReflections(e.target.checked)}
              data-testid="export-reflections" />
            include kept reflections, each beside its entry
          </label>
          <div className="row">
            <button className="btn" onClick={() => void choose()} disabled={busy} data-testid="export-choose">
              <FolderOpen size={13} /> choose folder
            </button>
            <span className="mono keep-path" data-testid="export-dir">{dir ?? "no folder chosen"}</span>
          </div>
          {busy && <ProgressBar progress={progress?.task === "export" ? progress : null} label="writing files" />}
          {message && <p className="terra" data-testid="export-done">{message}</p>}
          <p className="gate-error" role="alert" data-testid="export-error">{error}</p>
          <div className="dialog-actions">
            <button className="btn btn-primary" disabled={!dir || busy} onClick={() => void run()} data-testid="export-run">
              <Download size={13} /> {busy ? "exporting" : "export"}
            </button>
            <button className="btn btn-ghost" onClick={onClose} disabled={busy} data-testid="export-close">
              {message ? "done" : "cancel"}
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}
