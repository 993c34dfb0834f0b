// Saving an import: a small panel that shows the count as it grows and stays out of the way, so
// the journal can be used meanwhile. Once saved, the import can be taken back from here.
import { Check, RotateCcw, Upload } from "lucide-react";
import { useState } from "react";
import { progressText, type ImportProgress } from "./importRoutine";
import "./import.css";

export function ImportProgressPanel({
  progress,
  onDismiss,
  onUndo,
}: {
  progress: ImportProgress;
  onDismiss: () => void;
  /** Takes the import back; absent when there is nothing to take back. */
  onUndo?: () => Promise<void>;
}) {
  const [undoing, setUndoing] = useState(false);
  const share = progress.total > 0 ? (progress.saved / progress.total) * 100 : 100;
  const stopped = progress.error !== undefined || progress.undoError !== undefined;
  const canUndo = onUndo && progress.finished && progress.saved > 0 && progress.undone === undefined;
  return (
    <div className={`import-progress${stopped ? " stopped" : ""}`} role="status" data-testid="import-progress">
      <div className="card-title">
        {progress.undone !== undefined ? "TAKEN BACK" : progress.finished ? (stopped ? "IMPORT STOPPED" : "IMPORTED") : "IMPORTING"}
      </div>
      <div className="bar" aria-hidden="true">
        <div className="bar-fill" style={{ width: `${share}%` }} />
      </div>
      <p className="import-progress-text" data-testid="import-progress-text">
        {progressText(progress)}
      </p>
      {stopped && (
        <p className="import-progress-error terra" data-testid="import-progress-error">
          {progress.undoError ?? progress.error}
        </p>
      )}
      {progress.finished && (
        <div className="import-progress-actions">
          <button className="btn btn-ghost" onClick={onDismiss} data-testid="import-progress-dismiss">
            {stopped ? <Upload size={13} /> : <Check size={13} />} dismiss
          </button>
          {canUndo && (
            <button
              className="btn btn-ghost"
              disabled={undoing}
              onClick={() => {
                setUndoing(true);
                void onUndo().finally(() => setUndoing(false));
              }}
              data-testid="import-undo"
            >
              <RotateCcw size={13} /> {undoing ? "taking it back" : "undo this import"}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
