// Photos beside the words: a strip of thumbnails (with "remove" while writing) and one photo full
// size. Thumbnails load lazily, so a long list holds only what is on screen.
import { useState } from "react";
import { Dialog } from "../base/Dialog";
import { photoUrl } from "../base/photos";

// An image taken out of the page lets go of its photo at once: a detached element keeps its
// decoded image until the next collection, and a full-size one is tens of megabytes.
const letGo = (img: HTMLImageElement | null) => () => img?.removeAttribute("src");

export interface PhotoStripProps {
  ids: readonly string[];
  /** While writing: each thumbnail has "remove". */
  onRemove?: (id: string) => void;
  testId?: string;
}

export function PhotoStrip({ ids, onRemove, testId = "photo-strip" }: PhotoStripProps) {
  const [open, setOpen] = useState<string | null>(null);
  if (ids.length === 0) return null;
  return (
    <div className="photo-strip" data-testid={testId}>
      {ids.map((id, i) => (
        <figure className="photo-thumb" key={id}>
          <button
            type="button"
            className="photo-open"
            aria-label={`photo ${i + 1} of ${ids.length}, open full size`}
            onClick={() => setOpen(id)}
            data-testid="photo-thumb"
          >
            <img ref={letGo} src={photoUrl(id, true)} alt="" loading="lazy" decoding="async" />
          </button>
          {onRemove && (
            <button
              type="button"
              className="btn btn-ghost photo-remove"
              aria-label={`remove photo ${i + 1}`}
              onClick={() => onRemove(id)}
              data-testid="photo-remove"
            >
              remove
            </button>
          )}
        </figure>
      ))}
      {open && <PhotoViewer id={open} onClose={() => setOpen(null)} />}
    </div>
  );
}

export function PhotoViewer({ id, onClose }: { id: string; onClose: () => void }) {
  return (
    <Dialog label="photo" onCancel={onClose} className="photo-viewer" testId="photo-viewer">
      <img ref={letGo} src={photoUrl(id)} alt="the photo, full size" data-testid="photo-full" />
      <div className="dialog-actions">
        <button type="button" className="btn btn-ghost" onClick={onClose} data-autofocus>
          close
        </button>
      </div>
    </Dialog>
  );
}
