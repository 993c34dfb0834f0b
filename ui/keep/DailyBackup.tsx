// The day's backup, asked for once per unlock after the journal is on screen. A failure is said
// plainly, never skipped in silence.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../base/backend";
import { inShell } from "../base/bridge";
import { keep } from "./keepBackend";
import { Dialog } from "../base/Dialog";
import "./keep.css";

export function DailyBackup({ ready }: { ready: boolean }) {
  const asked = useRef(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!ready) {
      asked.current = false;
      return;
    }
    if (asked.current || !inShell()) return;
    asked.current = true;
    keep.backupDaily().catch((err) => setFailure(errorText(err, "unknown error")));
  }, [ready]);

  if (failure === null || !ready) return null;
  return (
    <Dialog role="alertdialog" label="Today's backup could not be written" className="danger" onCancel={() => setFailure(null)} cardTestId="backup-failed">
      <p className="reading-text">Today's backup could not be written: {failure}</p>
      <p className="italic ink-mute keep-note">Your journal is safe in the vault. Settings can try again with "back up now".</p>
      <div className="dialog-actions">
        <button className="btn" onClick={() => setFailure(null)}>ok</button>
      </div>
    </Dialog>
  );
}
