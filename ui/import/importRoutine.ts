// The root's import routine as plain functions: which entries are new, their stored form, and the
// batches that carry them to the vault.
import { backend, errorText } from "../base/backend";
import type { Entry, ImportPlan, StoredEntry } from "../base/types";
import { ImportedEntry } from "./importedEntry";
import { formatCount } from "../base/numbers";

/** Entries per `entry_save_batch` call: one directory sync each, and progress still moves often. */
export const BATCH = 500;
/** Calls under way at once: the next batch is sealed and sent while the disk finishes the last. */
export const IN_FLIGHT = 2;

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

/** The import's plan against the list `existing`: the confirmation's count and what is written. */
export function planImport(existing: readonly Entry[], imported: readonly Entry[]): ImportPlan {
  const fresh = newEntries(existing, imported);
  return { fresh, skipped: imported.length - fresh.length, against: existing, imported };
}

/** What the backend keeps: the record's fields and the stored part of the metrics. */
export function toStoredEntry(e: Entry): StoredEntry {
  const stored = recordOf(e);
  // The photos an entry shows go with it.
  if (e.attachments?.length) stored.attachments = e.attachments;
  return stored;
}

function recordOf(e: Entry): StoredEntry {
  // An imported entry no screen has read yet keeps the backend's placeholders: nothing is computed
  // on the window's thread while it saves.
  const placeholder = e instanceof ImportedEntry ? e.storedMetrics() : undefined;
  if (placeholder !== undefined) return { id: e.id, date: e.date, text: e.text, mood: e.mood, tags: e.tags, metrics: placeholder };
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
  /** The import's batch, which "undo this import" takes back. */
  batch?: string;
  /** Set once the import was taken back: how many entries went to the trash. */
  undone?: number;
  /** Why taking it back stopped, when it did. */
  undoError?: string;
}

/**
 * Saves `fresh` batch by batch through `saveBatch`, up to IN_FLIGHT calls at a time, reporting
 * after each in order. At the first failed batch no more are sent; the ones already under way are
 * waited for and counted if they went in. Yields the ids that were not saved.
 */
export async function saveInBatches(
  fresh: readonly Entry[],
  saveBatch: (batch: StoredEntry[]) => Promise<unknown>,
  report: (saved: number, error?: string) => void,
): Promise<Set<string>> {
  const batches: (readonly Entry[])[] = [];
  for (let i = 0; i < fresh.length; i += BATCH) batches.push(fresh.slice(i, i + BATCH));
  const send = (batch: readonly Entry[]) =>
    (async () => saveBatch(batch.map(toStoredEntry)))().then(
      () => ({ failed: false as const }),
      (err: unknown) => ({ failed: true as const, err }),
    );
  const underWay = batches.slice(0, IN_FLIGHT).map(send);
  let sent = underWay.length;
  let saved = 0;
  for (let k = 0; k < batches.length; k++) {
    const outcome = await underWay[k]!;
    if (outcome.failed) {
      const unsaved = new Set<string>();
      for (const e of batches[k]!) unsaved.add(e.id);
      for (let j = k + 1; j < batches.length; j++) {
        if (j < sent && !(await underWay[j]!).failed) saved += batches[j]!.length;
        else for (const e of batches[j]!) unsaved.add(e.id);
      }
      report(saved, errorText(outcome.err, String(outcome.err)));
      return unsaved;
    }
    saved += batches[k]!.length;
    report(saved);
    if (sent < batches.length) underWay.push(send(batches[sent++]!));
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

const count = formatCount;
const entriesWord = (n: number) => `${count(n)} ${n === 1 ? "entry" : "entries"}`;

/** The panel's words for a progress state. */
export function progressText(p: ImportProgress): string {
  if (p.undoError !== undefined) {
    return `Taking the import back stopped: ${entriesWord(p.undone ?? 0)} went to the trash.`;
  }
  if (p.undone !== undefined) return `Taken back: ${entriesWord(p.undone)} went to the trash.`;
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
