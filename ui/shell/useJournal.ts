// The open journal's state and the routines that change it: the screen lists first, then the
// backend (or, in preview, the host store).
import { useCallback, useMemo, useRef, useState } from "react";
import { newEntries, saveImport, type ImportProgress } from "../import/importRoutine";
import { fromStoredReflection, toStoredReflection } from "../journal/reflections";
import { backend, BackendError, toBackendError } from "./backend";
import { hostStore, inShell } from "./bridge";
import { emptyDraft, emptyJournal, journalReducer, parseStoredEntries, screenEntries } from "./journal";
import type { JournalAction, JournalState } from "./journal";
import type { Draft, Entry, Reflection } from "./types";

const ENTRIES_KEY = "veyra:entries";
const REFLECTIONS_KEY = "veyra:reflections";

// Where an opening's time goes, for the benchmarks: one mark per stage, replaced at each reload.
function mark(stage: string): void {
  const name = `veyra:${stage}`;
  performance.clearMarks(name);
  performance.mark(name);
}

function isReflectionList(value: unknown): value is Reflection[] {
  return Array.isArray(value) && value.every((r) => !!r && typeof r === "object");
}

/** How a delete went: the entries that stayed, and the first failure's reason. */
export interface DeleteOutcome {
  failed: Entry[];
  error: BackendError | null;
}

export interface Journal extends JournalState {
  setDraft: (next: Draft | ((prev: Draft) => Draft)) => void;
  clearDraft: () => void;
  /** Replaces the lists with what the vault (in preview, the host store) holds now. */
  reload: () => Promise<void>;
  /** Preview mode: the host store's entries, or null when it holds none. */
  loadPreview: () => Promise<Entry[] | null>;
  /** Shows entries that are not (yet) in any store, such as the ceremony's samples. */
  show: (entries: Entry[]) => void;
  /** Saves an entry; `fromDraft` marks the draft as saved under its id. */
  save: (entry: Entry, fromDraft?: boolean) => Promise<boolean | null>;
  /** Deletes on disk first; only what is gone leaves the list. */
  remove: (entries: Entry[]) => Promise<DeleteOutcome>;
  /** Saves an import batch by batch; `report` hears how far it got. */
  importEntries: (entries: Entry[], report?: (progress: ImportProgress) => void) => Promise<void>;
  keep: (reflection: Reflection) => void;
  /** Forgets every entry, reading and unreadable name; a lock keeps the draft. */
  empty: (keepDraft: boolean) => void;
  /** Forgets the preview store's journal. */
  forgetPreview: () => Promise<void>;
}

export function useJournal(): Journal {
  const [state, setState] = useState<JournalState>(emptyJournal);
  // Routines compute the next state from the latest one, not from a stale render.
  const ref = useRef(state);
  const apply = useCallback((action: JournalAction) => {
    ref.current = journalReducer(ref.current, action);
    setState(ref.current);
    return ref.current;
  }, []);

  const writePreview = useCallback((list: Entry[]) => {
    if (!inShell()) void hostStore.set(ENTRIES_KEY, JSON.stringify(list));
  }, []);

  const routines = useMemo(() => {
    const loadPreview = async () => {
      const stored = parseStoredEntries(await hostStore.getJson(ENTRIES_KEY));
      const reflections = await hostStore.getJson(REFLECTIONS_KEY);
      apply({
        type: "loaded",
        entries: stored ?? ref.current.entries,
        reflections: isReflectionList(reflections) ? reflections : [],
      });
      return stored;
    };
    const setDraft = (next: Draft | ((prev: Draft) => Draft)) => void apply({ type: "draft", next });
    return {
      setDraft,
      clearDraft: () => setDraft(emptyDraft()),

      async reload() {
        if (!inShell()) {
          await loadPreview();
          return;
        }
        mark("reload");
        const stored = (await backend.loadEntries()) ?? [];
        mark("listed");
        const entries = screenEntries(stored);
        mark("prepared");
        const kept = (await backend.loadReflections()) ?? [];
        const unreadable = await backend.unreadableRecords();
        mark("loaded");
        apply({
          type: "loaded",
          entries,
          reflections: kept.map(fromStoredReflection),
          unreadable,
        });
      },

      loadPreview,

      show: (entries: Entry[]) => void apply({ type: "loaded", entries }),

      async save(entry: Entry, fromDraft = false) {
        const next = apply({ type: "saved", entry, fromDraft });
        // The Playground waits on the result before it removes a copy filed under an older date.
        if (inShell()) return backend.saveEntry(entry);
        writePreview(next.entries);
        return null;
      },

      async remove(entries: Entry[]): Promise<DeleteOutcome> {
        if (!inShell()) {
          writePreview(apply({ type: "removed", ids: entries.map((e) => e.id) }).entries);
          return { failed: [], error: null };
        }
        const results = await Promise.all(
          entries.map((e) => backend.deleteEntry(e.id, e.date).then(() => null, toBackendError)),
        );
        apply({ type: "removed", ids: entries.filter((_, i) => results[i] === null).map((e) => e.id) });
        const failed = entries.filter((_, i) => results[i] !== null);
        return { failed, error: results.find((r) => r !== null) ?? null };
      },

      async importEntries(entries: Entry[], report?: (progress: ImportProgress) => void) {
        // Entries the list holds already (an earlier import of the same file) are left alone.
        const fresh = newEntries(ref.current.entries, entries);
        const next = apply({ type: "imported", entries: fresh });
        if (!inShell()) {
          writePreview(next.entries);
          report?.({ total: fresh.length, saved: fresh.length, skipped: entries.length - fresh.length, finished: true });
          return;
        }
        const unsaved = await saveImport(fresh, entries.length - fresh.length, report ?? (() => {}));
        // The list shows what the vault holds; importing the same file again brings the rest in.
        if (unsaved.size > 0) apply({ type: "removed", ids: unsaved });
      },

      keep(reflection: Reflection) {
        const next = apply({ type: "kept", reflection });
        if (inShell()) void backend.saveReflection(toStoredReflection(reflection));
        else void hostStore.set(REFLECTIONS_KEY, JSON.stringify(next.reflections));
      },

      empty: (keepDraft: boolean) => void apply({ type: "emptied", keepDraft }),

      async forgetPreview() {
        await hostStore.delete(ENTRIES_KEY);
        await hostStore.delete(REFLECTIONS_KEY);
      },
    };
  }, [apply, writePreview]);

  return useMemo(() => ({ ...state, ...routines }), [state, routines]);
}
