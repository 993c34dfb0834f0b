import type { FloatDialogProps } from "../shell/screenProps";

// Shows the passage until the float flow is built.
export function FloatDialog({ passage, onClose }: FloatDialogProps) {
  return (
    <div className="dialog-veil" onClick={onClose} data-testid="float-dialog">
      <div className="dialog" onClick={(e) => e.stopPropagation()}>
        <h2 className="heading">
          <em>Float</em>
        </h2>
        <div className="float-box reading-text italic">{passage}</div>
        <div className="dialog-actions">
          <button className="btn" onClick={onClose}>
            close
          </button>
        </div>
      </div>
    </div>
  );
}
