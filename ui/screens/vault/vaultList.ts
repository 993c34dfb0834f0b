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
  /** Each sorted entry's text in lower case (made in idle moments, or here for what is left). */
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

// An all-ASCII text lowers to the same length with A-Z read as a-z, so its pairs are found without
// lower-casing it. Any other text is lowered first.
const ASCII_CLASS = (() => {
  const t = new Uint8Array(128).fill(PAIR_CLASSES - 1);
  for (let c = 0; c < 26; c++) t[65 + c] = t[97 + c] = c;
  return t;
})();

function asciiPairsOf(t: string): Int32Array | null {
  const m = new Int32Array(PAIR_WORDS);
  if (t.length === 0) return m;
  let c = t.charCodeAt(0);
  if (c >= 128) return null;
  let prev = ASCII_CLASS[c]!;
  for (let i = 1; i < t.length; i++) {
    c = t.charCodeAt(i);
    if (c >= 128) return null;
    const cur = ASCII_CLASS[c]!;
    const b = prev * PAIR_CLASSES + cur;
    m[b >>> 5] = m[b >>> 5]! | (1 << (b & 31));
    prev = cur;
  }
  return m;
}

/** An entry's pairs, and its lower-cased text once a search or an idle moment needed it. */
interface Folded {
  pairs: Int32Array;
  text: string | undefined;
}

// Made once per entry: a save replaces the list, not its entries.
const foldedText = new WeakMap<object, Folded>();
function foldOf(e: { text: string }): Folded {
  let f = foldedText.get(e);
  if (f === undefined) {
    const raw = e.text ?? "";
    const ascii = asciiPairsOf(raw);
    if (ascii) f = { pairs: ascii, text: undefined };
    else {
      const text = raw.toLowerCase();
      f = { pairs: pairsOf(text), text };
    }
    foldedText.set(e, f);
  }
  return f;
}

// The pairs of a long journal, then its lowered texts, are made in short slices once a list is
// prepared. A search before the end finishes the pairs and lowers only the texts it reads.
// Only the latest list is worked on.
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
  const folded: Folded[] = [];
  let lowIdx = 0;
  const textAt = (i: number): string => {
    const f = folded[i]!;
    return (f.text ??= (sorted[i]!.text ?? "").toLowerCase());
  };
  const more = (until: number) => {
    while (folded.length < sorted.length && performance.now() < until) {
      const end = Math.min(sorted.length, folded.length + 64);
      for (let i = folded.length; i < end; i++) folded.push(foldOf(sorted[i]!));
    }
  };
  const lowerMore = (until: number) => {
    while (lowIdx < folded.length && performance.now() < until) {
      const end = Math.min(folded.length, lowIdx + 64);
      for (; lowIdx < end; lowIdx++) textAt(lowIdx);
    }
  };
  const lowered = () => {
    more(Infinity);
    lowerMore(Infinity);
    return folded.map((f) => f.text!);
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
    const hits: number[] = [];
    if (from) {
      for (const i of from.hits) if (textAt(i).includes(needle)) hits.push(i);
    } else {
      more(Infinity);
      const { words, bits } = needlePairs(needle);
      const n = words.length;
      rows: for (let i = 0; i < sorted.length; i++) {
        if (tag != null && !(sorted[i]!.tags ?? []).includes(tag)) continue;
        const f = folded[i]!;
        const m = f.pairs;
        for (let k = 0; k < n; k++) if ((m[words[k]!]! & bits[k]!) === 0) continue rows;
        if ((f.text ?? textAt(i)).includes(needle)) hits.push(i);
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
    const until = performance.now() + LOWER_SLICE_MS;
    more(until);
    lowerMore(until);
    if (lowIdx < sorted.length) setTimeout(slice, 0);
    else lowering = null;
  };
  if (sorted.length > 0) setTimeout(slice, 0);
  return p;
}
