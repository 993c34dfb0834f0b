import type { LetterComposerProps } from "../shell/screenProps";

// Heading only until the composer is built.
export function LetterComposer({ onClose }: LetterComposerProps) {
  return (
    <div className="dialog-veil" onClick={onClose} data-testid="letter-composer">
      <div className="dialog" onClick={(e) => e.stopPropagation()}>
        <h2 className="heading">
          A <em>letter</em>
        </h2>
        <div className="dialog-actions">
          <button className="btn" onClick={onClose}>
            cancel
          </button>
        </div>
      </div>
    </div>
  );
}
