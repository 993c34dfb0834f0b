// The root's import routine as plain functions: which entries are new, their stored form, and the
// batches that carry them to the vault.
import { backend, errorText } from "../shell/backend";
import type { Entry, StoredEntry } from "../shell/types";

/** Entries per `entry_save_batch` call: small enough that progress moves often. */
export const BATCH = 200;

/** The entries not yet in the list (and not repeated within the import), in their order. */
export function newEntries(existing: readonly Entry[], imported: readonly Entry[]): Entry[] {
  const seen = new Set(existing.map((e) => e.id));
  const out: Entry[] = [];
  for (const e of imported) {
    if (seen.has(e.id)) continue;
    seen.add(e.id);
    out.push(e);
  }
  return out;
}

/** What the backend keeps: the record's fields and the stored part of the metrics. */
export function toStoredEntry(e: Entry): StoredEntry {
  const m = e.metrics;
  return {
    id: e.id,
    date: e.date,
    text: e.text,
    mood: e.mood,
    tags: e.tags,
    metrics: m
      ? {
          wordCount: m.wordCount,
          valence: m.valence,
          selfFocus: m.selfFocus,
          intensity: m.intensity,
          futureRatio: m.futureRatio,
          richness: m.richness,
          extra: null,
        }
      : null,
  };
}

export interface ImportProgress {
  total: number;
  saved: number;
  /** Entries of the import that were already in the vault and were left alone. */
  skipped: number;
  finished: boolean;
  /** Why saving stopped, when it did. */
  error?: string;
}

/**
 * Saves `fresh` batch by batch through `saveBatch`, reporting after each. Stops at the first
 * failed batch; what earlier batches saved stays saved. Yields the ids that were not saved.
 */
export async function saveInBatches(
  fresh: readonly Entry[],
  saveBatch: (batch: StoredEntry[]) => Promise<unknown>,
  report: (saved: number, error?: string) => void,
): Promise<Set<string>> {
  let saved = 0;
  for (let i = 0; i < fresh.length; i += BATCH) {
    const batch = fresh.slice(i, i + BATCH);
    try {
      await saveBatch(batch.map(toStoredEntry));
    } catch (err) {
      report(saved, errorText(err, String(err)));
      return new Set(fresh.slice(i).map((e) => e.id));
    }
    saved += batch.length;
    report(saved);
  }
  return new Set();
}

/** Saves the new entries of an import through `entry_save_batch`; yields the ids not saved. */
export async function saveImport(
  fresh: readonly Entry[],
  skipped: number,
  report: (progress: ImportProgress) => void,
): Promise<Set<string>> {
  const total = fresh.length;
  report({ total, saved: 0, skipped, finished: total === 0 });
  const unsaved = await saveInBatches(
    fresh,
    (entries) => backend.saveEntryBatch(entries),
    (saved, error) => report({ total, saved, skipped, finished: error !== undefined || saved === total, error }),
  );
  return unsaved;
}

const count = (n: number) => n.toLocaleString("en-US");
const entriesWord = (n: number) => `${count(n)} ${n === 1 ? "entry" : "entries"}`;

/** The panel's words for a progress state. */
export function progressText(p: ImportProgress): string {
  if (!p.finished) return `saving ${count(p.saved)} of ${count(p.total)}`;
  const already =
    p.skipped > 0 ? ` ${entriesWord(p.skipped)} ${p.skipped === 1 ? "was" : "were"} already there.` : "";
  if (p.error !== undefined) {
    return (
      `Import stopped: ${count(p.saved)} of ${entriesWord(p.total)} went into your vault and stay there.` +
      `${already} Import the same file again to bring in the rest — nothing is saved twice.`
    );
  }
  return `${entriesWord(p.saved)} went into your vault.${already}`;
}
