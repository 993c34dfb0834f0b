// Changes arriving from the other device reach the window on their own: the lists reload, the
// draft and the page being read stay as they are, conflict copies are merged and the user told.
import { useEffect, useRef } from "react";
import { inShell } from "../base/bridge";
import { sync } from "./syncBackend";
import { mergeNotice } from "./syncText";

export const POLL_MS = 700;
/** Fired on window when the todo or goal lists changed on disk; Today reloads them. */
export const LISTS_CHANGED = "veyra:lists-changed";

interface Props {
  ready: boolean;
  onJournalChanged: () => Promise<void>;
  onLettersChanged: () => void;
  notify: (text: string) => void;
  /** The folder changed key or holds another vault: lock (the draft stays) and say why. */
  onMustLock: (text: string) => void;
}

export function SyncWatch({ ready, onJournalChanged, onLettersChanged, notify, onMustLock }: Props) {
  // The latest callbacks, without restarting the poll each render.
  const calls = useRef({ onJournalChanged, onLettersChanged, notify, onMustLock });
  useEffect(() => {
    calls.current = { onJournalChanged, onLettersChanged, notify, onMustLock };
  }, [onJournalChanged, onLettersChanged, notify, onMustLock]);

  useEffect(() => {
    if (!ready || !inShell()) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let told = "";
    const tick = async () => {
      try {
        const c = await sync.changes();
        if (c.problem?.stops_writing) {
          live = false;
          calls.current.onMustLock(c.problem.message);
          return;
        }
        if (c.problem && c.problem.message !== told) {
          told = c.problem.message;
          calls.current.notify(c.problem.message);
        }
        let journal = c.entries || c.reflections;
        let lists = c.todos || c.goals;
        let letters = c.legacy;
        if (c.conflicts) {
          const report = await sync.merge();
          const text = mergeNotice(report);
          if (text && live) calls.current.notify(text);
          journal ||= report.entries.length > 0 || report.reflections > 0 || (report.drafts ?? 0) > 0;
          lists ||= report.lists.some((l) => l === "todos" || l === "goals");
          letters ||= report.lists.includes("legacy");
        }
        if (!live) return;
        if (journal) await calls.current.onJournalChanged();
        if (lists) window.dispatchEvent(new Event(LISTS_CHANGED));
        if (letters) calls.current.onLettersChanged();
      } catch (err) {
        // A lock between two polls answers "locked"; the next unlock starts afresh.
        console.error("sync_changes:", err);
      } finally {
        if (live) timer = setTimeout(() => void tick(), POLL_MS);
      }
    };
    void tick();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [ready]);

  return null;
}
