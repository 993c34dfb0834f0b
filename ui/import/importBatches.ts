// The imports of this session, each under one batch id with the entries it added, so that any of
// them can be taken back in one step after its panel is gone. Kept in memory: a lock or a new
// window starts without them, and the entries stay where they are.
import { useSyncExternalStore } from "react";

export interface EntryRef {
  id: string;
  date: string;
}

export interface ImportBatch {
  id: string;
  fileName: string;
  /** What this import added: the entries it saved, not those the vault held already. */
  entries: EntryRef[];
  undone: boolean;
}

let batches: readonly ImportBatch[] = [];
const listeners = new Set<() => void>();

function publish(next: readonly ImportBatch[]) {
  batches = next;
  for (const l of listeners) l();
}

export function newBatchId(): string {
  return `import-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

export function recordBatch(id: string, fileName: string, entries: EntryRef[]): void {
  if (entries.length === 0) return;
  publish([{ id, fileName, entries, undone: false }, ...batches.filter((b) => b.id !== id)]);
}

export function findBatch(id: string): ImportBatch | undefined {
  return batches.find((b) => b.id === id);
}

export function markUndone(id: string): void {
  publish(batches.map((b) => (b.id === id ? { ...b, undone: true } : b)));
}

/** What is left of a batch that was taken back in part. */
export function setBatchEntries(id: string, entries: EntryRef[]): void {
  publish(batches.map((b) => (b.id === id ? { ...b, entries } : b)));
}

/** Forgets every batch (the vault locked or was wiped). */
export function forgetBatches(): void {
  publish([]);
}

/** Entries per trash call: each call stays short and the trash store is rewritten a few times only. */
export const UNDO_SLICE = 1000;

/**
 * Moves a batch's entries to the trash slice by slice; yields the ids that went. At the first
 * failure it stops, and what went before stays gone.
 */
export async function trashBatch(
  batch: ImportBatch,
  trash: (refs: EntryRef[]) => Promise<unknown>,
): Promise<{ removed: string[]; error?: unknown }> {
  const removed: string[] = [];
  for (let i = 0; i < batch.entries.length; i += UNDO_SLICE) {
    const slice = batch.entries.slice(i, i + UNDO_SLICE);
    try {
      await trash(slice);
    } catch (error) {
      return { removed, error };
    }
    for (const e of slice) removed.push(e.id);
  }
  return { removed };
}

export function useImportBatches(): readonly ImportBatch[] {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => batches,
  );
}
