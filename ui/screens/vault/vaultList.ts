// Pure rules of the Vault list: filtering, tag chips, selection and row captions.
import type { Entry } from "../../base/types";

/**
 * When an id says it was made: the milliseconds right after its prefix's "-" ("e-1767…"), or 0.
 * A day's entries list by it, later first, so an edit (same id) keeps its place in its day.
 */
export function writtenAt(id: string | undefined): number {
  if (!id) return 0;
  const dash = id.indexOf("-");
  let ms = 0;
  for (let i = dash + 1, n = 0; dash >= 0 && i < id.length && n < 16; i++, n++) {
    const c = id.charCodeAt(i) - 48;
    if (c < 0 || c > 9) break;
    ms = ms * 10 + c;
  }
  return ms;
}

function before<T extends { date: string; id?: string }>(a: T, b: T): number {
  if (a.date !== b.date) return a.date < b.date ? 1 : -1;
  return writtenAt(b.id) - writtenAt(a.id);
}

function byDateDesc<T extends { date: string; id?: string }>(list: T[]): T[] {
  // The vault lists newest first and a save puts today's entry first, so the list is most often
  // in order already, which a stable sort keeps as it is: one pass finds that (~4 ms at 100,000
  // entries in the window, against 5-7 ms for the sort).
  let i = 1;
  while (i < list.length && before(list[i - 1]!, list[i]!) <= 0) i++;
  if (i >= list.length) return list.slice();
  return [...list].sort(before);
}

export function sortEntries<T extends { date: string; id?: string }>(entries: T[]): T[] {
  return byDateDesc(entries);
}

/**
 * Search is case-insensitive and untrimmed; a blank search shows everything. `lowered` may hold
 * each entry's text already in lower case (same order), so a keystroke does not redo that work.
 */
export function filterEntries<T extends { text: string; tags: string[] }>(
  sorted: T[],
  search: string,
  tag: string | null,
  lowered?: string[],
): T[] {
  const needle = search.trim() ? search.toLowerCase() : "";
  if (!needle && tag == null) return sorted;
  const out: T[] = [];
  for (let i = 0; i < sorted.length; i++) {
    const e = sorted[i]!;
    if (tag != null && !(e.tags ?? []).includes(tag)) continue;
    if (needle && !(lowered?.[i] ?? (e.text ?? "").toLowerCase()).includes(needle)) continue;
    out.push(e);
  }
  return out;
}

/** Every tag in the order first met, reading the list in order. */
export function tagChips(entries: { tags: string[] }[]): string[] {
  const seen = new Set<string>();
  // A listing holds one frozen array per list of tags, shared by its entries: each array is read
  // once (a tenth of the time at 100,000 entries, which a save's next Vault drawing pays).
  const read = new Set<string[]>();
  for (let i = 0; i < entries.length; i++) {
    const tags = entries[i]!.tags;
    if (!tags || tags.length === 0 || read.has(tags)) continue;
    read.add(tags);
    for (let k = 0; k < tags.length; k++) seen.add(tags[k]!);
  }
  return [...seen];
}

export function toggleId(selected: Set<string>, id: string): Set<string> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

function allVisibleSelected(visible: { id: string }[], selected: Set<string>): boolean {
  return visible.every((e) => selected.has(e.id));
}

/** Whether to offer "select all N visible". */
export function offerSelectAll(visible: { id: string }[], selected: Set<string>): boolean {
  return visible.length > 0 && !allVisibleSelected(visible, selected);
}

export function moodWord(mood: unknown): string {
  switch (mood ?? 3) {
    case 1: return "heavy";
    case 2: return "low";
    case 3: return "steady";
    case 4: return "bright";
    case 5: return "luminous";
    default: return "steady";
  }
}

type Weather = "bright" | "heavy" | "steady";

export function weatherWord(valence: number | undefined): Weather {
  const v = valence ?? 0;
  if (v > 0.1) return "bright";
  if (v < -0.1) return "heavy";
  return "steady";
}

export function rowExcerpt(text: string): string {
  const t = text ?? "";
  return t.length > 240 ? t.slice(0, 240) + "…" : t;
}

export function wordCountOf(e: Pick<Entry, "metrics">): number {
  return e.metrics?.wordCount ?? 0;
}

interface PreparedList<T> {
  sorted: T[];
  chips: string[];
  /** filterEntries over `sorted`, reading only the rows an earlier search of this typing left. */
  search(search: string, tag: string | null): T[];
}

/** One search of the current typing: its lower-cased needle and the rows it matched. */
interface Searched<T> {
  needle: string;
  hits: Int32Array;
  rows: T[];
}

// Searches kept while one search is typed and edited: backspacing returns to one of them, and a
// needle holding an earlier one can only match rows that one matched.
const SEARCHES_KEPT = 16;

const prepared = new WeakMap<object, PreparedList<unknown>>();

// Which pairs of neighbouring characters a lower-cased text holds, each letter a-z a class of its
// own and every other character one class: a needle can only lie in a text that holds all of its
// pairs, so most texts are passed over without reading them.
const PAIR_CLASSES = 27;
const PAIR_WORDS = Math.ceil((PAIR_CLASSES * PAIR_CLASSES) / 32);
const pairClass = (c: number) => (c >= 97 && c <= 122 ? c - 97 : 26);

function pairsOf(t: string, into = new Int32Array(PAIR_WORDS)): Int32Array {
  const m = into;
  let prev = pairClass(t.charCodeAt(0));
  for (let i = 1; i < t.length; i++) {
    const cur = pairClass(t.charCodeAt(i));
    const b = prev * PAIR_CLASSES + cur;
    m[b >>> 5] = m[b >>> 5]! | (1 << (b & 31));
    prev = cur;
  }
  return m;
}

/** A needle's pairs as word indices and bits into pairsOf's masks. */
function needlePairs(needle: string): { words: number[]; bits: number[] } {
  const m = pairsOf(needle);
  const words: number[] = [];
  const bits: number[] = [];
  for (let w = 0; w < PAIR_WORDS; w++) {
    for (let rest = m[w]!; rest !== 0; rest &= rest - 1) {
      words.push(w);
      bits.push(rest & -rest);
    }
  }
  return { words, bits };
}

// An all-ASCII text lowers to the same length with A-Z read as a-z, so its pairs are found without
// lower-casing it. Any other text is lowered first.
const ASCII_CLASS = (() => {
  const t = new Uint8Array(128).fill(PAIR_CLASSES - 1);
  for (let c = 0; c < 26; c++) t[65 + c] = t[97 + c] = c;
  return t;
})();

function asciiPairsOf(t: string, m: Int32Array): boolean {
  if (t.length === 0) return true;
  let c = t.charCodeAt(0);
  if (c >= 128) return false;
  let prev = ASCII_CLASS[c]!;
  for (let i = 1; i < t.length; i++) {
    c = t.charCodeAt(i);
    if (c >= 128) return false;
    const cur = ASCII_CLASS[c]!;
    const b = prev * PAIR_CLASSES + cur;
    m[b >>> 5] = m[b >>> 5]! | (1 << (b & 31));
    prev = cur;
  }
  return true;
}

/**
 * An entry's pairs, and for a text that is not all ASCII its lower-cased text. An ASCII text is
 * searched as it stands (see `matcher`), so a long journal keeps no lower-cased copy of itself.
 */
interface Folded {
  pairs: Int32Array;
  lowered: string | undefined;
}

// Made once per entry: a save replaces the list, not its entries.
const foldedText = new WeakMap<object, Folded>();
function foldOf(e: { text: string }): Folded {
  let f = foldedText.get(e);
  if (f === undefined) {
    const raw = e.text ?? "";
    const pairs = new Int32Array(PAIR_WORDS);
    if (asciiPairsOf(raw, pairs)) f = { pairs, lowered: undefined };
    else {
      const lowered = raw.toLowerCase();
      pairs.fill(0);
      f = { pairs: pairsOf(lowered, pairs), lowered };
    }
    foldedText.set(e, f);
  }
  return f;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const NON_ASCII = /[^\0-\x7f]/;

/**
 * Whether an entry's text holds a lower-cased needle, case aside. For an ASCII text and an ASCII
 * needle, a case-insensitive pattern matches exactly where the lowered text would: both fold only
 * A-Z. A needle that stays non-ASCII once lowered can lie in no ASCII text.
 */
function matcher(needle: string): (raw: string, f: Folded) => boolean {
  if (NON_ASCII.test(needle)) return (_raw, f) => f.lowered !== undefined && f.lowered.includes(needle);
  const pattern = new RegExp(escapeRegExp(needle), "i");
  return (raw, f) => (f.lowered !== undefined ? f.lowered.includes(needle) : pattern.test(raw));
}

// The pairs of a long journal are gathered into one array in short slices once a list is
// prepared; a search before the end finishes them. Only the latest list is worked on.
const FOLD_SLICE_MS = 8;
let folding: object | null = null;

/**
 * Sorting, tag chips and search masks of one entry list, kept for as long as the root holds that
 * same list, so returning to the Vault tab does not redo them for every entry.
 */
export function prepareList<T extends { date: string; text: string; tags: string[] }>(entries: T[]): PreparedList<T> {
  const hit = prepared.get(entries) as PreparedList<T> | undefined;
  if (hit) return hit;
  const sorted = sortEntries(entries);
  const n = sorted.length;
  // Every entry's pairs side by side: a search reads one array, not one object per entry.
  const masks = new Int32Array(n * PAIR_WORDS);
  const folds: Folded[] = [];
  const more = (until: number) => {
    while (folds.length < n && performance.now() < until) {
      const end = Math.min(n, folds.length + 64);
      for (let i = folds.length; i < end; i++) {
        const f = foldOf(sorted[i]!);
        masks.set(f.pairs, i * PAIR_WORDS);
        folds.push(f);
      }
    }
  };
  let typing: Searched<T>[] = [];
  let typingTag: string | null = null;
  const search = (text: string, tag: string | null): T[] => {
    const needle = text.trim() ? text.toLowerCase() : "";
    if (!needle || tag !== typingTag) {
      // A blank search or another tag starts a new typing.
      typing = [];
      typingTag = tag;
    }
    if (!needle) return filterEntries(sorted, text, tag);
    let from: Searched<T> | null = null;
    for (const s of typing) {
      if (s.needle === needle) return s.rows;
      if (needle.includes(s.needle) && (!from || s.hits.length < from.hits.length)) from = s;
    }
    more(Infinity);
    const holds = matcher(needle);
    const hits: number[] = [];
    if (from) {
      for (const i of from.hits) if (holds(sorted[i]!.text ?? "", folds[i]!)) hits.push(i);
    } else {
      const { words, bits } = needlePairs(needle);
      const k = words.length;
      rows: for (let i = 0, at = 0; i < n; i++, at += PAIR_WORDS) {
        for (let j = 0; j < k; j++) if ((masks[at + words[j]!]! & bits[j]!) === 0) continue rows;
        const e = sorted[i]!;
        if (tag != null && !(e.tags ?? []).includes(tag)) continue;
        if (holds(e.text ?? "", folds[i]!)) hits.push(i);
      }
    }
    const rows = hits.map((i) => sorted[i]!);
    typing.push({ needle, hits: Int32Array.from(hits), rows });
    if (typing.length > SEARCHES_KEPT) typing.shift();
    return rows;
  };
  const p: PreparedList<T> = { sorted, chips: tagChips(sorted), search };
  prepared.set(entries, p);
  folding = p;
  const slice = () => {
    if (folding !== p) return;
    more(performance.now() + FOLD_SLICE_MS);
    if (folds.length < n) setTimeout(slice, 0);
    else folding = null;
  };
  if (n > 0) setTimeout(slice, 0);
  return p;
}
