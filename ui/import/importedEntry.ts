// An entry the backend read from a picked file, in screen form. Its metrics are computed from the
// text the first time a screen reads them: a long import reaches its confirmation without
// computing any, and is saved with the backend's placeholders for those no screen has read
// (every listing computes them afresh anyway).
import { computeMetrics } from "../insight/metrics";
import type { Entry, Metrics, StoredEntry } from "../base/types";
import { isPhotoId } from "../base/photos";

export interface ReadEntry {
  date?: unknown;
  text?: unknown;
  mood?: unknown;
  tags?: unknown;
  metrics?: unknown;
  attachments?: unknown;
}

export class ImportedEntry implements Entry {
  id: string;
  date: string;
  text: string;
  mood: number;
  tags: string[];
  attachments?: string[];
  #metrics: Metrics | undefined;
  readonly #placeholder: StoredEntry["metrics"];

  constructor(e: ReadEntry, id: string) {
    this.id = id;
    this.date = typeof e.date === "string" ? e.date : "";
    this.text = typeof e.text === "string" ? e.text : "";
    this.mood = typeof e.mood === "number" && e.mood >= 1 && e.mood <= 5 ? e.mood : 3;
    this.tags = Array.isArray(e.tags) ? e.tags.filter((t): t is string => typeof t === "string") : ["imported"];
    this.#placeholder = e.metrics && typeof e.metrics === "object" ? (e.metrics as Record<string, unknown>) : null;
    // The photos the import's archive brought, already sealed in the vault.
    if (Array.isArray(e.attachments) && e.attachments.length > 0) this.attachments = e.attachments.filter(isPhotoId);
  }

  get metrics(): Metrics {
    return (this.#metrics ??= computeMetrics(this.text));
  }

  /** The metrics to store: the full ones once computed, else the backend's placeholders. */
  storedMetrics(): StoredEntry["metrics"] | undefined {
    return this.#metrics === undefined ? this.#placeholder : undefined;
  }

  toJSON(): Entry {
    const out: Entry = { id: this.id, date: this.date, text: this.text, mood: this.mood, tags: this.tags, metrics: this.metrics };
    if (this.attachments) out.attachments = this.attachments;
    return out;
  }
}
