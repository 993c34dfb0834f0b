// Keeps the Playground's words safe between keystrokes and restarts: a moment after the draft
// stops changing, an unsaved draft is sealed in the vault (draft_save), and a draft that stands
// for a saved entry (an edit, or a page saved and written on) saves that entry again. Never on
// every keystroke: one timer, restarted by each change.
import { useCallback, useEffect, useRef } from "react";
import { backend, BackendError } from "../base/backend";
import { todayKey } from "../base/helpers";
import type { Draft, Entry } from "../base/types";
import { computeMetrics } from "../insight/metrics";
import { draftPayload, isDraftEmpty, planSave } from "../journal/playground";
import { findById } from "../journal/entries";
import type { Journal } from "./useJournal";

/** How long the draft must rest before it is kept. */
export const KEEP_AFTER_MS = 600;

function sameContent(a: Entry, b: Entry): boolean {
  return a.text === b.text && a.mood === b.mood && a.date === b.date &&
    a.tags.length === b.tags.length && a.tags.every((t, i) => b.tags[i] === t);
}

export interface DraftKeeper {
  /** Does at once what is waiting (before a lock). */
  flush: () => Promise<void>;
  /** Drops what is waiting (before a wipe). */
  cancel: () => void;
  /**
   * Lets go of its copy of what the vault holds (at a lock, after flush). True when the vault holds
   * the draft as it is now: the window need not keep it, the next unlock brings it back.
   */
  release: () => boolean;
}

export function useDraftKeeper(journal: Journal, open: boolean): DraftKeeper {
  const pending = useRef<(() => Promise<void>) | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // What the vault holds for the draft: the payload last sealed, "" for none, null when unknown.
  const kept = useRef<string | null>(null);
  const latest = useRef(journal);
  useEffect(() => {
    latest.current = journal;
  });

  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const flush = useCallback(async () => {
    stop();
    const job = pending.current;
    pending.current = null;
    if (job) await job();
  }, []);

  const cancel = useCallback(() => {
    stop();
    pending.current = null;
    kept.current = null;
  }, []);

  const release = useCallback(() => {
    const sealed = kept.current !== null && kept.current !== "" && kept.current === draftPayload(latest.current.draft);
    kept.current = null;
    return sealed;
  }, []);

  // Only what this window sealed is taken back: an empty page at unlock must not remove a draft
  // that is still to be restored.
  const forget = async () => {
    if (kept.current === "" || kept.current === null) return;
    kept.current = "";
    await backend.clearDraft();
  };

  const keep = async (draft: Draft) => {
    const payload = draftPayload(draft);
    if (kept.current === payload) return;
    kept.current = payload;
    if ((await backend.saveDraft(payload)) === false) kept.current = null;
  };

  useEffect(() => {
    if (!open) return;
    const draft = journal.draft;
    const job = async () => {
      if (isDraftEmpty(draft)) return forget();
      if (draft.savedAsId == null) return keep(draft);
      // The draft stands for a saved entry: that entry is saved again when it changed.
      if (draft.text.trim().length === 0) return;
      const { entries } = latest.current;
      const plan = planSave(draft, entries, todayKey(), Date.now(), computeMetrics);
      const stored = findById(entries, plan.entry.id);
      if (stored && sameContent(stored, plan.entry)) return forget();
      const ok = await latest.current.save(plan.entry, true, plan.staleDate);
      // Not saved: the words are kept as a draft instead, naming the entry they edit.
      if (ok instanceof BackendError) await keep(draft);
      else await forget();
    };
    pending.current = job;
    stop();
    // A cleared draft is forgotten at once: a restart must not bring back what was let go.
    if (isDraftEmpty(draft)) {
      void flush();
      return;
    }
    timer.current = setTimeout(() => void flush(), KEEP_AFTER_MS);
    return stop;
  }, [journal.draft, open, flush]);

  return { flush, cancel, release };
}
