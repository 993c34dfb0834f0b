// The import's three dialogs: reading the file, the pause with its reason, and the confirmation.
import { Check } from "lucide-react";
import { Dialog } from "../base/Dialog";
import type { PendingImport } from "../import/pipeline";
import { spanLine } from "../import/pipeline";
import { counted, formatCount } from "../base/numbers";

export function ImportReadingDialog({ fileName, found }: { fileName: string; found: number }) {
  return (
    <Dialog label={`reading ${fileName}`} cardTestId="import-reading">
      <div className="reading-line">
        <span className="breath-dot" aria-hidden="true" />
        <span className="italic">reading {fileName}…</span>
      </div>
      <p className="meta-label import-found" data-testid="import-found">
        {found > 0 ? `${counted(found, "entry", "entries")} found so far` : "\u00a0"}
      </p>
    </Dialog>
  );
}

export function ImportPausedDialog({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  return (
    <Dialog role="alertdialog" label="Import paused" onCancel={onDismiss} cardTestId="import-paused">
      <h2 className="dialog-heading terra">Import paused</h2>
      <p className="reading-text italic" data-testid="import-message">
        {message}
      </p>
      <div className="dialog-actions">
        <button className="btn" onClick={onDismiss} data-testid="import-paused-dismiss">
          dismiss
        </button>
      </div>
    </Dialog>
  );
}

export function ImportConfirmDialog({
  pending,
  alreadyThere,
  onImport,
  onCancel,
}: {
  pending: PendingImport;
  /** How many of the entries the vault holds already (an earlier import of the same file). */
  alreadyThere: number;
  onImport: () => void;
  onCancel: () => void;
}) {
  const n = pending.entries.length;
  const span = spanLine(pending.entries);
  return (
    <Dialog labelledBy="import-confirm-heading" onCancel={onCancel} cardTestId="import-confirm">
      <h2 className="heading dialog-title" id="import-confirm-heading" data-testid="import-confirm-heading">
        Import <i>{formatCount(n)}</i>
        {n === 1 ? " entry" : " entries"}?
      </h2>
      <p className="reading-text" data-testid="import-from">
        From {pending.fileName}
        {pending.format && (
          <>
            {" · "}
            <span className="terra small-caps">{pending.format.toUpperCase()}</span>
          </>
        )}
        .
      </p>
      {span && (
        <p className="ink-mid" data-testid="import-span">
          {span}
        </p>
      )}
      {pending.warnings.length > 0 && (
        <div className="tinted import-warnings" data-testid="import-warnings">
          {pending.warnings.map((w, i) => (
            <div key={i}>
              <span className="terra">·</span> {w}
            </div>
          ))}
        </div>
      )}
      {(pending.photos ?? 0) > 0 && (
        <p className="ink-mid italic" data-testid="import-photos">
          {counted(pending.photos!, "photo stays", "photos stay")} behind: each
          shows as “[photo]” in its entry.
        </p>
      )}
      {alreadyThere > 0 && (
        <p className="ink-mid italic" data-testid="import-already">
          {alreadyThere === n ? "All of them are" : `${formatCount(alreadyThere)} of them are`} already in
          your vault from an earlier import and will be left as they are.
        </p>
      )}
      <p className="italic ink-mute import-note">
        Each entry is encrypted into your vault with the rest. Reversible — you can delete any of them later from the
        Vault view.
      </p>
      <div className="dialog-actions">
        <button className="btn btn-primary" onClick={onImport} data-testid="import-confirm-go">
          <Check size={13} /> import to vault
        </button>
        <button className="btn btn-ghost" onClick={onCancel} data-testid="import-confirm-cancel">
          cancel
        </button>
      </div>
    </Dialog>
  );
}
