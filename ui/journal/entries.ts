// The root's journal routines as pure functions: the new lists the screens see, before any
// backend call. Kept apart from React so they can be tested directly.
import { computeMetrics } from "../insight/metrics";
import { sampleEntrySeeds } from "../data/sampleEntries";
import { toDayKey } from "../base/helpers";
import { isPhotoId } from "../base/photos";
import type { Draft, Entry, Metrics, QueuedLetter, Reflection, StoredEntry, UnreadableRecord } from "../base/types";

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

const NO_TAGS: string[] = Object.freeze([]) as unknown as string[];

/**
 * What many entries of one listing hold alike, kept once: each date (a long journal has several
 * entries a day) and each list of tags (frozen: no screen changes an entry's tags in place).
 */
export class ListingShared {
  private dates = new Map<string, string>();
  private oneTag = new Map<string, string[]>();
  private someTags = new Map<string, string[]>();

  date(d: string): string {
    const known = this.dates.get(d);
    if (known !== undefined) return known;
    this.dates.set(d, d);
    return d;
  }

  tags(list: string[]): string[] {
    if (list.length === 0) return NO_TAGS;
    const byKey = list.length === 1 ? this.oneTag : this.someTags;
    const key = list.length === 1 ? list[0]! : JSON.stringify(list);
    let known = byKey.get(key);
    if (!known) byKey.set(key, (known = Object.freeze(list.slice()) as unknown as string[]));
    return known;
  }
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
  attachments?: string[];
  #metrics: Metrics | undefined;

  constructor(e: StoredEntry, shared: ListingShared) {
    const text = typeof e.text === "string" ? e.text : "";
    this.id = String(e.id ?? "");
    this.date = typeof e.date === "string" ? shared.date(e.date) : "";
    this.text = text;
    this.mood = typeof e.mood === "number" && e.mood >= 1 && e.mood <= 5 ? e.mood : 3;
    this.tags = Array.isArray(e.tags) ? shared.tags(e.tags.filter((t): t is string => typeof t === "string")) : NO_TAGS;
    // Only entries with photos carry the member, as the backend stores them.
    if (Array.isArray(e.attachments) && e.attachments.length > 0) this.attachments = e.attachments.filter(isPhotoId);
  }

  get metrics(): Metrics {
    return (this.#metrics ??= computeMetrics(this.text));
  }

  // A copy written anywhere carries its metrics like any other entry.
  toJSON(): Entry {
    const out: Entry = { id: this.id, date: this.date, text: this.text, mood: this.mood, tags: this.tags, metrics: this.metrics };
    if (this.attachments) out.attachments = this.attachments;
    return out;
  }
}

/** The vault's listing in screen form, as `toScreenEntry` would make each, metrics when read.
 *  The pieces of one listing pass the same `shared`. */
export function screenEntries(stored: readonly StoredEntry[], shared = new ListingShared()): Entry[] {
  const out = new Array<Entry>(stored.length);
  for (let i = 0; i < stored.length; i++) out[i] = new ListedEntry(stored[i]!, shared);
  return out;
}

/** Preview-mode entry list from the host store; anything unusable counts as nothing stored. */
export function parseStoredEntries(value: unknown): Entry[] | null {
  if (!Array.isArray(value)) return null;
  return value
    .filter((e): e is Partial<Entry> => !!e && typeof e === "object" && typeof e.id === "string")
    .map(toScreenEntry);
}

// Each list's ids as 32-bit hashes side by side. Finding an id in a lifetime's journal then reads
// one small array instead of touching 100,000 entry objects (~20 ms of cache misses); a list made
// from another by a save, a delete or an import gets its hashes from that list's.
const idHashes = new WeakMap<readonly { id: string }[], Int32Array>();

function hashId(id: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < id.length; i++) h = Math.imul(h ^ id.charCodeAt(i), 0x01000193);
  return h | 0;
}

function hashesOf(list: readonly { id: string }[]): Int32Array {
  let h = idHashes.get(list);
  if (h === undefined || h.length !== list.length) {
    h = new Int32Array(list.length);
    for (let i = 0; i < list.length; i++) h[i] = hashId(list[i]!.id);
    idHashes.set(list, h);
  }
  return h;
}

/** The entry of a list with this id, found through the list's id hashes (the first, as find's). */
export function findById<T extends { id: string }>(list: readonly T[], id: string): T | undefined {
  const h = hashId(id);
  const hashes = hashesOf(list);
  for (let i = 0; i < hashes.length; i++) if (hashes[i] === h && list[i]!.id === id) return list[i];
  return undefined;
}

/** Makes a list's id hashes ahead, so that the first save after a listing does not pay for them. */
export function indexIds(list: readonly Entry[]): void {
  hashesOf(list);
}

/**
 * The entry first, its older copies gone. A save happens while the whole journal is held, so the
 * new list is made by whole-array copies rather than one callback per entry.
 */
export function upsertEntry(list: Entry[], entry: Entry): Entry[] {
  const id = entry.id;
  const h = hashId(id);
  const hashes = hashesOf(list);
  let at = -1;
  for (let i = 0; i < hashes.length; i++) {
    if (hashes[i] !== h || list[i]!.id !== id) continue;
    if (at >= 0) {
      // More than one older copy: rare, and taken the long way.
      return [entry, ...list.filter((e) => e.id !== id)];
    }
    at = i;
  }
  if (at < 0) {
    const out = [entry].concat(list);
    const next = new Int32Array(out.length);
    next[0] = h;
    next.set(hashes, 1);
    idHashes.set(out, next);
    return out;
  }
  // One block copy, then only the entries above the old copy move down a place: concat with
  // several pieces copies the whole journal element by element.
  const out = list.slice();
  const next = hashes.slice();
  for (let i = at; i > 0; i--) {
    out[i] = out[i - 1]!;
    next[i] = next[i - 1]!;
  }
  out[0] = entry;
  next[0] = h;
  idHashes.set(out, next);
  return out;
}

export const removeEntries = (list: Entry[], ids: Iterable<string>): Entry[] => {
  const gone = new Set(ids);
  const goneHashes = new Set<number>();
  for (const id of gone) goneHashes.add(hashId(id));
  const hashes = hashesOf(list);
  const out: Entry[] = [];
  const kept: number[] = [];
  for (let i = 0; i < list.length; i++) {
    if (goneHashes.has(hashes[i]!) && gone.has(list[i]!.id)) continue;
    out.push(list[i]!);
    kept.push(hashes[i]!);
  }
  idHashes.set(out, Int32Array.from(kept));
  return out;
};

const prependImported = (list: Entry[], imported: Entry[]): Entry[] => {
  const out = [...imported, ...list];
  const hashes = hashesOf(list);
  const next = new Int32Array(out.length);
  for (let i = 0; i < imported.length; i++) next[i] = hashId(imported[i]!.id);
  next.set(hashes, imported.length);
  idHashes.set(out, next);
  return out;
};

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

/** The alert shown when a wipe stops because the letter queue, and so its capsules, could not be read. */
export function wipeUnreadQueueMessage(reason: string): string {
  return (
    `Wipe stopped: the letter queue could not be read (${reason}), so its time capsules could not be ` +
    "cancelled on the server. Nothing was wiped. Try the wipe again once the vault reads its letters."
  );
}

/**
 * A listing whose newest entries are shown while the rest is still arriving. What changes the list
 * meanwhile is kept, to be done again on the whole list once it is in: a saved entry replaces its
 * listed copy, a deleted one stays gone, an import stays first.
 */
export interface Arriving {
  id: number;
  /** True when `entries` holds only the newest of the listing; false when a refresh keeps the
   * earlier whole list shown until the new one is in. */
  partial: boolean;
  /** Listed entries not in yet. */
  rest: number;
  changes: ListChange[];
}

/** Everything of the journal the open page holds; emptied on lock and wipe. */
export interface JournalState {
  entries: Entry[];
  reflections: Reflection[];
  draft: Draft;
  unreadable: UnreadableRecord[];
  /** Null once the whole list is in. */
  arriving: Arriving | null;
}

type ListChange =
  | { type: "saved"; entry: Entry; fromDraft: boolean }
  | { type: "imported"; entries: Entry[] }
  | { type: "removed"; ids: Iterable<string> };

export type JournalAction =
  | { type: "loaded"; entries: Entry[]; reflections?: Reflection[]; unreadable?: UnreadableRecord[] }
  // A listing starts: what changes the list from now on is kept for its entries.
  | { type: "opening"; id: number }
  // Its newest entries are in; `entries` null: the shown list stays until the whole new one is.
  | { type: "listing"; id: number; entries: Entry[] | null; rest: number; reflections: Reflection[]; unreadable: UnreadableRecord[] }
  | { type: "listed"; id: number; entries: Entry[] }
  | ListChange
  | { type: "kept"; reflection: Reflection }
  | { type: "unkept"; id: string }
  | { type: "draft"; next: Draft | ((prev: Draft) => Draft) }
  | { type: "emptied"; keepDraft: boolean };

export const emptyJournal = (): JournalState => ({
  entries: [], reflections: [], draft: emptyDraft(), unreadable: [], arriving: null,
});

/** What the top bar counts: the entries in, and those still arriving. */
export const entryCount = (s: JournalState): number => s.entries.length + (s.arriving?.partial ? s.arriving.rest : 0);

/** Whether the screens that read the whole list may read `entries`. */
export const isWhole = (s: JournalState): boolean => !s.arriving?.partial;

function changeList(list: Entry[], change: ListChange): Entry[] {
  switch (change.type) {
    case "saved":
      return upsertEntry(list, change.entry);
    case "imported":
      return prependImported(list, change.entries);
    case "removed":
      return removeEntries(list, change.ids);
  }
}

export function journalReducer(state: JournalState, action: JournalAction): JournalState {
  switch (action.type) {
    case "loaded":
      return {
        ...state,
        entries: action.entries,
        reflections: action.reflections ?? state.reflections,
        unreadable: action.unreadable ?? state.unreadable,
        arriving: null,
      };
    case "opening": {
      // A listing already partly shown stays so, with its count, until the new one's part is in.
      const before = state.arriving?.partial ? state.arriving : null;
      return {
        ...state,
        arriving: { id: action.id, partial: !!before, rest: before?.rest ?? 0, changes: [] },
      };
    }
    case "listing": {
      // Pieces of a listing that a lock, a wipe or a newer listing replaced are dropped.
      if (state.arriving?.id !== action.id) return state;
      const { changes } = state.arriving;
      const partial = action.entries !== null;
      return {
        ...state,
        entries: action.entries ? changes.reduce(changeList, action.entries) : state.entries,
        reflections: action.reflections,
        unreadable: action.unreadable,
        arriving: { id: action.id, partial, rest: action.rest, changes },
      };
    }
    case "listed": {
      if (state.arriving?.id !== action.id) return state;
      return { ...state, entries: state.arriving.changes.reduce(changeList, action.entries), arriving: null };
    }
    case "saved":
    case "imported":
    case "removed": {
      const arriving = state.arriving && { ...state.arriving, changes: [...state.arriving.changes, action] };
      const draft =
        action.type === "saved" && action.fromDraft ? { ...state.draft, savedAsId: action.entry.id } : state.draft;
      return { ...state, entries: changeList(state.entries, action), draft, arriving };
    }
    case "kept":
      return { ...state, reflections: [action.reflection, ...state.reflections.filter((r) => r.id !== action.reflection.id)] };
    case "unkept":
      return { ...state, reflections: state.reflections.filter((r) => r.id !== action.id) };
    case "draft":
      return { ...state, draft: typeof action.next === "function" ? action.next(state.draft) : action.next };
    case "emptied":
      // A lock keeps the unsaved draft (auto-lock must not eat a page being written); a wipe
      // takes it too.
      return action.keepDraft ? { ...emptyJournal(), draft: state.draft } : emptyJournal();
  }
}
