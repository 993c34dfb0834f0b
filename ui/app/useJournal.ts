// The open journal's state and the routines that change it: the screen lists first, then the
// backend (or, in preview, the host store).
import { useCallback, useMemo, useRef, useState } from "react";
import { importSteps } from "../import/importBackend";
import { findBatch, forgetBatches, markUndone, newBatchId, recordBatch, setBatchEntries, trashBatch } from "../import/importBatches";
import { planImport, saveImport, type ImportProgress } from "../import/importRoutine";
import { noteListing } from "../insight/patterns";
import { fromStoredReflection, toStoredReflection } from "../journal/reflections";
import { backend, BackendError, toBackendError } from "../base/backend";
import type { ListingStart, SaveOutcome } from "../base/backend";
import { hostStore, inShell } from "../base/bridge";
import { emptyDraft, emptyJournal, indexIds, journalReducer, ListingShared, parseStoredEntries, screenEntries } from "../journal/entries";
import type { JournalAction, JournalState } from "../journal/entries";
import type { Draft, Entry, ImportPlan, Reflection } from "../base/types";

const ENTRIES_KEY = "veyra:entries";
/** Entries in the listing's first answer: the newest, shown before the rest arrives. */
export const FIRST_ENTRIES = 200;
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
  /**
   * Replaces the lists with what the vault (in preview, the host store) holds now. Yields once the
   * newest entries and the count are shown; the rest arrives after (`arriving` until then).
   */
  reload: () => Promise<void>;
  /** As reload, but the list shown stays until the whole new one is in (a change from elsewhere). */
  refresh: () => Promise<void>;
  /** Settles when the whole list is in (or a lock or wipe dropped the listing). */
  whenListed: () => Promise<void>;
  /** Preview mode: the host store's entries, or null when it holds none. */
  loadPreview: () => Promise<Entry[] | null>;
  /** Shows entries that are not (yet) in any store, such as the ceremony's samples. */
  show: (entries: Entry[]) => void;
  /**
   * Saves an entry; `fromDraft` marks the draft as saved under its id (undone if a first save
   * fails). `previousDate`: the day the same id was filed under, whose file goes once this one is
   * written.
   */
  save: (entry: Entry, fromDraft?: boolean, previousDate?: string | null) => Promise<SaveOutcome>;
  /** Moves entries to the vault's trash first; only what moved leaves the list. */
  remove: (entries: Entry[]) => Promise<DeleteOutcome>;
  /** Brings entries back from the trash (an undo): on disk first, then into the list. */
  restore: (entries: Entry[]) => Promise<boolean>;
  /**
   * Saves an import's new entries batch by batch, as its confirmation counted them; `report` hears
   * how far it got. What it added is kept under one batch id for the session, so it can be taken back.
   */
  importEntries: (plan: ImportPlan, report?: (progress: ImportProgress) => void, fileName?: string) => Promise<void>;
  /** Takes an import back: what it added goes to the trash. Yields how many went, and why it stopped. */
  undoImport: (batchId: string) => Promise<{ removed: number; error?: string }>;
  /** Keeps a reading; resolves to the save's outcome (a failed one leaves the list as it was). */
  keep: (reflection: Reflection) => Promise<SaveOutcome>;
  /** Moves a kept reflection to the vault's trash; false (logged) when it stayed. */
  unkeep: (reflection: Reflection) => Promise<boolean>;
  /** Brings a reflection back from the trash. */
  bringBack: (reflection: Reflection) => Promise<boolean>;
  /** Forgets every entry, reading and unreadable name; a lock keeps the draft. */
  empty: (keepDraft: boolean) => void;
  /** Forgets the preview store's journal. */
  forgetPreview: () => Promise<void>;
}

export function useJournal(): Journal {
  const [state, setState] = useState<JournalState>(emptyJournal);
  // Routines compute the next state from the latest one, not from a stale render.
  const ref = useRef(state);
  // The listing being taken in: a lock, a wipe or a newer reload changes it, which stops the old.
  const listing = useRef(0);
  const waiting = useRef<(() => void)[]>([]);
  const apply = useCallback((action: JournalAction) => {
    const next = journalReducer(ref.current, action);
    if (next === ref.current) return next;
    ref.current = next;
    setState(next);
    if (next.arriving === null && waiting.current.length > 0) {
      const settle = waiting.current;
      waiting.current = [];
      for (const done of settle) done();
    }
    return next;
  }, []);

  // The first save after a listing finds its id among hashes made here, in a moment of its own.
  const indexSoon = useCallback(() => {
    setTimeout(() => indexIds(ref.current.entries), 0);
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

    const whenListed = () =>
      ref.current.arriving === null ? Promise.resolve() : new Promise<void>((done) => waiting.current.push(done));

    // Takes the rest of listing `id` piece by piece. Each piece is parsed by the bridge and put in
    // screen form as it comes; the screens see the list once, whole.
    const takeRest = async (id: number, opened: ListingStart, first: Entry[], shared: ListingShared) => {
      const { token, next: from } = opened;
      const pieces = [first];
      for (let next = from; next !== null; ) {
        const page = await backend.listingPage(token, next);
        if (listing.current !== id) return;
        // A piece that failed fails the load as a whole (logged by the backend object).
        if (!page) {
          pieces.length = 0;
          break;
        }
        pieces.push(screenEntries(page.entries, shared));
        next = page.next;
      }
      const entries = pieces.length === 1 ? pieces[0]! : ([] as Entry[]).concat(...pieces);
      if (entries.length === opened.total) noteListing(entries, opened.digest, opened.total);
      mark("listed-all");
      apply({ type: "listed", id, entries });
      indexSoon();
    };

    const list = async (keepShown: boolean) => {
      if (!inShell()) {
        await loadPreview();
        return;
      }
      const id = ++listing.current;
      apply({ type: "opening", id });
      mark("reload");
      const opened = await backend.openListing(FIRST_ENTRIES);
      mark("listed");
      const shared = new ListingShared();
      const entries = screenEntries(opened?.entries ?? [], shared);
      // Patterns may draw this listing from figures kept for it before the rest is in.
      if (opened && listing.current === id) noteListing(entries, opened.digest, opened.total);
      mark("prepared");
      const kept = (await backend.loadReflections()) ?? [];
      const unreadable = await backend.unreadableRecords();
      mark("loaded");
      if (listing.current !== id) return;
      const rest = opened && opened.next !== null ? Math.max(0, opened.total - entries.length) : 0;
      const reflections = kept.map(fromStoredReflection);
      apply({ type: "listing", id, entries: keepShown ? null : entries, rest, reflections, unreadable });
      if (rest > 0) {
        void takeRest(id, opened!, entries, shared);
        return;
      }
      mark("listed-all");
      apply({ type: "listed", id, entries });
      indexSoon();
    };

    return {
      setDraft,
      clearDraft: () => setDraft(emptyDraft()),

      reload: () => list(false),
      refresh: () => list(true),

      whenListed,

      loadPreview,

      show: (entries: Entry[]) => {
        listing.current++;
        apply({ type: "loaded", entries });
      },

      async save(entry: Entry, fromDraft = false, previousDate: string | null = null): Promise<SaveOutcome> {
        const savedAs = ref.current.draft.savedAsId;
        const next = apply({ type: "saved", entry, fromDraft });
        if (!inShell()) {
          writePreview(next.entries);
          return null;
        }
        // The Playground waits on the result and shows it.
        const outcome = await backend.saveEntry(entry, previousDate);
        if (outcome instanceof BackendError && fromDraft && savedAs !== entry.id) {
          // A first save that failed: the list shows what the vault holds, the draft stays unsaved.
          apply({ type: "removed", ids: [entry.id] });
          apply({ type: "draft", next: (d) => (d.savedAsId === entry.id ? { ...d, savedAsId: savedAs } : d) });
        }
        return outcome;
      },

      async remove(entries: Entry[]): Promise<DeleteOutcome> {
        if (!inShell()) {
          writePreview(apply({ type: "removed", ids: entries.map((e) => e.id) }).entries);
          return { failed: [], error: null };
        }
        // One call for the lot: the trash is one sealed file, written once.
        const error = await backend.trashEntries(entries).then(() => null, toBackendError);
        if (error) return { failed: entries, error };
        apply({ type: "removed", ids: entries.map((e) => e.id) });
        return { failed: [], error: null };
      },

      async restore(entries: Entry[]): Promise<boolean> {
        if (inShell()) {
          const results = await Promise.all(
            entries.map((e) => backend.restoreFromTrash("entry", e.id, e.date).then(() => true, () => false)),
          );
          entries = entries.filter((_, i) => results[i]);
        }
        let next = ref.current;
        for (const e of entries) next = apply({ type: "saved", entry: e, fromDraft: false });
        if (!inShell()) writePreview(next.entries);
        return entries.length > 0;
      },

      async importEntries(plan: ImportPlan, report?: (progress: ImportProgress) => void, fileName = "an import") {
        // Entries the list holds already (an earlier import of the same file) are left alone, which
        // needs the whole list. The plan was made against the list on screen; only when that list
        // changed since (a listing still arriving, a sync) is it made again, so nothing is written over.
        await whenListed();
        const { fresh, skipped } = plan.against === ref.current.entries ? plan : planImport(ref.current.entries, plan.imported);
        const batch = newBatchId();
        const refs = (list: readonly Entry[]) => list.map((e) => ({ id: e.id, date: e.date }));
        const next = apply({ type: "imported", entries: fresh });
        if (!inShell()) {
          writePreview(next.entries);
          recordBatch(batch, fileName, refs(fresh));
          report?.({ total: fresh.length, saved: fresh.length, skipped, finished: true, batch });
          return;
        }
        const unsaved = await saveImport(fresh, skipped, (p) => report?.({ ...p, batch }));
        // Recorded in the same turn as the last report, before any click on its undo can arrive.
        recordBatch(batch, fileName, refs(fresh.filter((e) => !unsaved.has(e.id))));
        // The list shows what the vault holds; importing the same file again brings the rest in.
        if (unsaved.size > 0) apply({ type: "removed", ids: unsaved });
      },

      async undoImport(batchId: string) {
        const batch = findBatch(batchId);
        if (!batch || batch.undone) return { removed: 0 };
        // An entry edited onto another day since is trashed from where it is now.
        const current = new Map(ref.current.entries.map((e) => [e.id, e.date]));
        const here = { ...batch, entries: batch.entries.map((e) => ({ id: e.id, date: current.get(e.id) ?? e.date })) };
        if (!inShell()) {
          writePreview(apply({ type: "removed", ids: here.entries.map((e) => e.id) }).entries);
          markUndone(batchId);
          return { removed: here.entries.length };
        }
        const { removed, error } = await trashBatch(here, (slice) => importSteps.trash(slice));
        if (removed.length > 0) apply({ type: "removed", ids: removed });
        if (error === undefined) {
          markUndone(batchId);
          return { removed: removed.length };
        }
        const gone = new Set(removed);
        setBatchEntries(batchId, batch.entries.filter((e) => !gone.has(e.id)));
        return { removed: removed.length, error: toBackendError(error).message || String(error) };
      },

      async keep(reflection: Reflection): Promise<SaveOutcome> {
        const next = apply({ type: "kept", reflection });
        if (!inShell()) {
          void hostStore.set(REFLECTIONS_KEY, JSON.stringify(next.reflections));
          return null;
        }
        const outcome = await backend.saveReflection(toStoredReflection(reflection));
        // The list shows what the vault holds: a reading it did not take is not listed as kept.
        if (outcome instanceof BackendError) apply({ type: "unkept", id: reflection.id });
        return outcome;
      },

      async unkeep(reflection: Reflection) {
        if (inShell()) {
          const moved = await backend.trashReflections([reflection.id]).then(() => true, () => false);
          if (!moved) return false;
        }
        const next = apply({ type: "unkept", id: reflection.id });
        if (!inShell()) void hostStore.set(REFLECTIONS_KEY, JSON.stringify(next.reflections));
        return true;
      },

      async bringBack(reflection: Reflection) {
        if (inShell()) {
          const back = await backend.restoreFromTrash("reflection", reflection.id, reflection.date).then(() => true, () => false);
          if (!back) return false;
        }
        const next = apply({ type: "kept", reflection });
        if (!inShell()) void hostStore.set(REFLECTIONS_KEY, JSON.stringify(next.reflections));
        return true;
      },

      empty: (keepDraft: boolean) => {
        listing.current++;
        forgetBatches();
        apply({ type: "emptied", keepDraft });
      },

      async forgetPreview() {
        await hostStore.delete(ENTRIES_KEY);
        await hostStore.delete(REFLECTIONS_KEY);
      },
    };
  }, [apply, writePreview, indexSoon]);

  return useMemo(() => ({ ...state, ...routines }), [state, routines]);
}
