// The root's journal routines as pure functions: the new lists the screens see, before any
// backend call. Kept apart from React so they can be tested directly.
import { computeMetrics } from "../insight/metrics";
import { sampleEntrySeeds } from "../data/sampleEntries";
import { toDayKey } from "./helpers";
import type { Draft, Entry, Metrics, QueuedLetter, Reflection, StoredEntry, UnreadableRecord } from "./types";

export const emptyDraft = (): Draft => ({ text: "", mood: 3, tags: [], savedAsId: null });

/** The sample entries, dated back from the given moment, with fresh metrics. */
export function sampleEntries(now: Date = new Date()): Entry[] {
  return sampleEntrySeeds.map((s) => {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - s.daysBefore);
    return {
      id: s.id,
      date: toDayKey(d)!,
      text: s.text,
      mood: s.mood,
      tags: [...s.tags],
      metrics: computeMetrics(s.text),
    };
  });
}

/** A stored entry in screen form: metrics always recomputed from the text. */
export function toScreenEntry(e: StoredEntry | Partial<Entry>): Entry {
  const text = typeof e.text === "string" ? e.text : "";
  const mood = typeof e.mood === "number" && e.mood >= 1 && e.mood <= 5 ? e.mood : 3;
  return {
    ...(e as object),
    id: String(e.id ?? ""),
    date: typeof e.date === "string" ? e.date : "",
    text,
    mood,
    tags: Array.isArray(e.tags) ? e.tags.filter((t): t is string => typeof t === "string") : [],
    metrics: computeMetrics(text),
  };
}

/**
 * A listed entry in screen form. Its metrics are computed from the text the first time a screen
 * reads them, then kept: opening a long journal computes nothing that no screen asks for, and
 * every reader still sees what `toScreenEntry` would give.
 */
class ListedEntry implements Entry {
  id: string;
  date: string;
  text: string;
  mood: number;
  tags: string[];
  #metrics: Metrics | undefined;

  constructor(e: StoredEntry) {
    const text = typeof e.text === "string" ? e.text : "";
    this.id = String(e.id ?? "");
    this.date = typeof e.date === "string" ? e.date : "";
    this.text = text;
    this.mood = typeof e.mood === "number" && e.mood >= 1 && e.mood <= 5 ? e.mood : 3;
    this.tags = Array.isArray(e.tags) ? e.tags.filter((t): t is string => typeof t === "string") : [];
  }

  get metrics(): Metrics {
    return (this.#metrics ??= computeMetrics(this.text));
  }

  // A copy written anywhere carries its metrics like any other entry.
  toJSON(): Entry {
    return { id: this.id, date: this.date, text: this.text, mood: this.mood, tags: this.tags, metrics: this.metrics };
  }
}

/** The vault's listing in screen form, as `toScreenEntry` would make each, metrics when read. */
export function screenEntries(stored: readonly StoredEntry[]): Entry[] {
  const out = new Array<Entry>(stored.length);
  for (let i = 0; i < stored.length; i++) out[i] = new ListedEntry(stored[i]!);
  return out;
}

/** Preview-mode entry list from the host store; anything unusable counts as nothing stored. */
export function parseStoredEntries(value: unknown): Entry[] | null {
  if (!Array.isArray(value)) return null;
  return value
    .filter((e): e is Partial<Entry> => !!e && typeof e === "object" && typeof e.id === "string")
    .map(toScreenEntry);
}

/**
 * The entry first, its older copies gone. A save happens while the whole journal is held, so the
 * new list is made by whole-array copies rather than one callback per entry.
 */
export function upsertEntry(list: Entry[], entry: Entry): Entry[] {
  const id = entry.id;
  let at = -1;
  for (let i = 0; i < list.length; i++) {
    if (list[i]!.id === id) {
      at = i;
      break;
    }
  }
  if (at < 0) return [entry].concat(list);
  for (let i = at + 1; i < list.length; i++) {
    // More than one older copy: rare, and taken the long way.
    if (list[i]!.id === id) return [entry, ...list.filter((e) => e.id !== id)];
  }
  // One block copy, then only the entries above the old copy move down a place: concat with
  // several pieces copies the whole journal element by element.
  const out = list.slice();
  for (let i = at; i > 0; i--) out[i] = out[i - 1]!;
  out[0] = entry;
  return out;
}

export const removeEntries = (list: Entry[], ids: Iterable<string>): Entry[] => {
  const gone = new Set(ids);
  return list.filter((e) => !gone.has(e.id));
};

const prependImported = (list: Entry[], imported: Entry[]): Entry[] => [...imported, ...list];

/** Randomness for ids: base-36 characters. */
function randomBase36(n: number): string {
  let s = "";
  while (s.length < n) s += Math.random().toString(36).slice(2);
  return s.slice(0, n);
}

/** The first entry written at the end of the ceremony, or null when the text is blank. */
export function firstEntry(text: string, now: Date = new Date()): Entry | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  return {
    id: `e-${now.getTime()}-${randomBase36(3)}`,
    date: toDayKey(now)!,
    text: trimmed,
    mood: 3,
    tags: [],
    metrics: computeMetrics(trimmed),
    created: now.toISOString(),
  };
}

/** The draft made from a quotation text handed over by Reflections or Echoes. */
export const quoteDraft = (text: string): Draft => ({
  text,
  mood: 3,
  tags: ["from-the-river"],
  savedAsId: null,
});

/** Capsules still scheduled on the delivery server: the ones a wipe must cancel first. */
export function pendingCapsules(queue: unknown[]): QueuedLetter[] {
  return queue.filter(
    (l): l is QueuedLetter =>
      !!l &&
      typeof l === "object" &&
      (l as QueuedLetter).mode === "capsule" &&
      (l as QueuedLetter).status !== "delivered" &&
      (l as QueuedLetter).status !== "cancelled" &&
      !!(l as QueuedLetter).serverId,
  );
}

/** Letters that live only in the vault. */
export function draftLetters(queue: unknown[]): QueuedLetter[] {
  return queue.filter(
    (l): l is QueuedLetter =>
      !!l &&
      typeof l === "object" &&
      (l as QueuedLetter).mode !== "capsule" &&
      (l as QueuedLetter).status !== "delivered" &&
      (l as QueuedLetter).status !== "cancelled",
  );
}

/** The alert shown when a wipe stops because some capsules could not be cancelled. */
export function wipePausedMessage(failed: QueuedLetter[]): string {
  const lines = failed.map((l) => {
    const email = Array.isArray(l.recipients) && l.recipients[0]?.email ? l.recipients[0].email : "recipient";
    return `• ${email} (release ${l.releaseDate || "unknown"})`;
  });
  return (
    `Wipe paused: ${failed.length} scheduled letter(s) couldn't be cancelled on the server.\n\n` +
    lines.join("\n") +
    "\n\nThese letters would still be sent on their release date. Restore your connection and try " +
    'wipe again — or choose "keep capsule letters alive" instead.'
  );
}

/** Everything of the journal the open page holds; emptied on lock and wipe. */
export interface JournalState {
  entries: Entry[];
  reflections: Reflection[];
  draft: Draft;
  unreadable: UnreadableRecord[];
}

export type JournalAction =
  | { type: "loaded"; entries: Entry[]; reflections?: Reflection[]; unreadable?: UnreadableRecord[] }
  | { type: "saved"; entry: Entry; fromDraft: boolean }
  | { type: "imported"; entries: Entry[] }
  | { type: "removed"; ids: Iterable<string> }
  | { type: "kept"; reflection: Reflection }
  | { type: "draft"; next: Draft | ((prev: Draft) => Draft) }
  | { type: "emptied"; keepDraft: boolean };

export const emptyJournal = (): JournalState => ({ entries: [], reflections: [], draft: emptyDraft(), unreadable: [] });

export function journalReducer(state: JournalState, action: JournalAction): JournalState {
  switch (action.type) {
    case "loaded":
      return {
        ...state,
        entries: action.entries,
        reflections: action.reflections ?? state.reflections,
        unreadable: action.unreadable ?? state.unreadable,
      };
    case "saved":
      return {
        ...state,
        entries: upsertEntry(state.entries, action.entry),
        draft: action.fromDraft ? { ...state.draft, savedAsId: action.entry.id } : state.draft,
      };
    case "imported":
      return { ...state, entries: prependImported(state.entries, action.entries) };
    case "removed":
      return { ...state, entries: removeEntries(state.entries, action.ids) };
    case "kept":
      return { ...state, reflections: [action.reflection, ...state.reflections] };
    case "draft":
      return { ...state, draft: typeof action.next === "function" ? action.next(state.draft) : action.next };
    case "emptied":
      // A lock keeps the unsaved draft (auto-lock must not eat a page being written); a wipe
      // takes it too.
      return action.keepDraft ? { ...emptyJournal(), draft: state.draft } : emptyJournal();
  }
}
