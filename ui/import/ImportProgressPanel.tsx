// Saving an import: a small panel that shows the count as it grows and stays out of the way, so
// the journal can be used meanwhile.
import { Check, Upload } from "lucide-react";
import { progressText, type ImportProgress } from "./importRoutine";
import "./import.css";

export function ImportProgressPanel({ progress, onDismiss }: { progress: ImportProgress; onDismiss: () => void }) {
  const share = progress.total > 0 ? (progress.saved / progress.total) * 100 : 100;
  const stopped = progress.error !== undefined;
  return (
    <div className={`import-progress${stopped ? " stopped" : ""}`} role="status" data-testid="import-progress">
      <div className="card-title">
        {progress.finished ? (stopped ? "IMPORT STOPPED" : "IMPORTED") : "IMPORTING"}
      </div>
      <div className="bar" aria-hidden="true">
        <div className="bar-fill" style={{ width: `${share}%` }} />
      </div>
      <p className="import-progress-text" data-testid="import-progress-text">
        {progressText(progress)}
      </p>
      {stopped && (
        <p className="import-progress-error terra" data-testid="import-progress-error">
          {progress.error}
        </p>
      )}
      {progress.finished && (
        <button className="btn btn-ghost" onClick={onDismiss} data-testid="import-progress-dismiss">
          {stopped ? <Upload size={13} /> : <Check size={13} />} dismiss
        </button>
      )}
    </div>
  );
}
