// Pure rules of the Vault list: filtering, tag chips, selection and row captions.
import type { Entry } from "../../shell/types";

function byDateDesc<T extends { date: string }>(list: T[]): T[] {
  return [...list].sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

export function sortEntries<T extends { date: string }>(entries: T[]): T[] {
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
  for (const e of entries) for (const t of e.tags ?? []) seen.add(t);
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
  /** Each sorted entry's text in lower case: made in idle moments, finished by the first search. */
  lowered(): string[];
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

function pairsOf(t: string): Int32Array {
  const m = new Int32Array(PAIR_WORDS);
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

interface Lowered {
  text: string;
  pairs: Int32Array;
}

// Each entry's text in lower case, made once per entry: a save replaces the list, not its entries.
const loweredText = new WeakMap<object, Lowered>();
function lowerOf(e: { text: string }): Lowered {
  let t = loweredText.get(e);
  if (t === undefined) {
    const text = (e.text ?? "").toLowerCase();
    t = { text, pairs: pairsOf(text) };
    loweredText.set(e, t);
  }
  return t;
}

// Lower-casing a long journal takes a while, so it goes on in short slices once a list is
// prepared; the first search then seldom waits for it. Only the latest list is worked on.
const LOWER_SLICE_MS = 8;
let lowering: object | null = null;

/**
 * Sorting, tag chips and lower-cased texts of one entry list, kept for as long as the root
 * holds that same list, so returning to the Vault tab does not redo them for every entry.
 */
export function prepareList<T extends { date: string; text: string; tags: string[] }>(entries: T[]): PreparedList<T> {
  const hit = prepared.get(entries) as PreparedList<T> | undefined;
  if (hit) return hit;
  const sorted = sortEntries(entries);
  const lower: string[] = [];
  const pairs: Int32Array[] = [];
  const more = (until: number) => {
    while (lower.length < sorted.length && performance.now() < until) {
      const end = Math.min(sorted.length, lower.length + 64);
      for (let i = lower.length; i < end; i++) {
        const l = lowerOf(sorted[i]!);
        lower.push(l.text);
        pairs.push(l.pairs);
      }
    }
  };
  const lowered = () => {
    more(Infinity);
    return lower;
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
    const low = lowered();
    const hits: number[] = [];
    if (from) {
      for (const i of from.hits) if (low[i]!.includes(needle)) hits.push(i);
    } else {
      const { words, bits } = needlePairs(needle);
      const n = words.length;
      rows: for (let i = 0; i < sorted.length; i++) {
        if (tag != null && !(sorted[i]!.tags ?? []).includes(tag)) continue;
        const m = pairs[i]!;
        for (let k = 0; k < n; k++) if ((m[words[k]!]! & bits[k]!) === 0) continue rows;
        if (low[i]!.includes(needle)) hits.push(i);
      }
    }
    const rows = hits.map((i) => sorted[i]!);
    typing.push({ needle, hits: Int32Array.from(hits), rows });
    if (typing.length > SEARCHES_KEPT) typing.shift();
    return rows;
  };
  const p: PreparedList<T> = { sorted, chips: tagChips(sorted), lowered, search };
  prepared.set(entries, p);
  lowering = p;
  const slice = () => {
    if (lowering !== p) return;
    more(performance.now() + LOWER_SLICE_MS);
    if (lower.length < sorted.length) setTimeout(slice, 0);
    else lowering = null;
  };
  if (sorted.length > 0) setTimeout(slice, 0);
  return p;
}
