// Pure rules of the Vault list: filtering, tag chips, selection and row captions.
import type { Entry } from "../../base/types";
import { tagCounts } from "../../journal/tagCounts";
import { fold, isBlank, metaMatches, narrows, parseQuery, textMatches, type Query } from "../../journal/searchQuery";
import { countWords } from "../../insight/metrics";
import { dayTotals, streaksOf, type DayTotal } from "./calendar";
import { todayKey } from "../../base/helpers";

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

/** The query a search text and the chosen tag chips make together (all chips must match). */
export function queryOf(search: string, tags: readonly string[] | string | null): Query {
  const q = parseQuery(search);
  const chips = tags == null ? [] : typeof tags === "string" ? [tags] : tags;
  for (const t of chips) q.tags.push(fold(t));
  return q;
}

// Folded tags per tag list; a listing shares one list among the entries that have the same tags.
const foldedTags = new WeakMap<readonly string[], string[]>();
function tagsFolded(tags: string[] | undefined): string[] {
  if (!tags || tags.length === 0) return [];
  let f = foldedTags.get(tags);
  if (f === undefined) {
    f = tags.map(fold);
    foldedTags.set(tags, f);
  }
  return f;
}

/**
 * The rows a search shows, read the plain way: the search grammar (searchQuery.ts) over each
 * entry's folded text, its tags, mood and date. A blank search shows everything.
 */
export function filterEntries<T extends { text: string; tags: string[]; date: string; mood?: number }>(
  sorted: T[],
  search: string,
  tags: readonly string[] | string | null,
): T[] {
  const q = queryOf(search, tags);
  if (isBlank(q)) return sorted;
  return sorted.filter((e) => metaMatches(q, { date: e.date, mood: e.mood ?? 3, tags: e.tags }, tagsFolded(e.tags)) &&
    textMatches(q, fold(e.text ?? "")));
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

export { tagCounts };

interface PreparedList<T> {
  sorted: T[];
  chips: string[];
  /** Tags in use with their counts, the most used first. */
  counts: { tag: string; count: number }[];
  /** filterEntries over `sorted`, reading only the rows an earlier search of this typing left. */
  search(search: string, tags: readonly string[] | string | null): T[];
  /** Entries and words per day, for the month view. */
  days(): Map<string, DayTotal>;
}

/** One search of the current typing: its query and the rows it matched. */
interface Searched<T> {
  key: string;
  query: Query;
  hits: Int32Array;
  rows: T[];
}

// Searches kept while one search is typed and edited: backspacing returns to one of them, and a
// needle holding an earlier one can only match rows that one matched.
const SEARCHES_KEPT = 16;

const prepared = new WeakMap<object, PreparedList<unknown>>();
const NO_ROWS = new Int32Array(0);

// Which pairs and triples of neighbouring characters a lower-cased text holds, each letter a-z a
// class of its own and every other character one class: a needle can only lie in a text that holds
// all of its pairs and triples, so most texts are passed over without reading them. A pair has a
// bit of its own among the first 729; a triple's bit is hashed over all 1,024, a filter that a
// phrase of common words still passes for only a few texts in a hundred.
const PAIR_CLASSES = 27;
const PAIR_WORDS = 1024 / 32;
const pairClass = (c: number) => (c >= 97 && c <= 122 ? c - 97 : 26);
const tripleBit = (a: number, b: number, c: number) => Math.imul(a * 729 + b * 27 + c, 0x9e3779b1) >>> 22;

function pairsOf(t: string, into = new Int32Array(PAIR_WORDS)): Int32Array {
  const m = into;
  let before = -1;
  let prev = pairClass(t.charCodeAt(0));
  for (let i = 1; i < t.length; i++) {
    const cur = pairClass(t.charCodeAt(i));
    const b = prev * PAIR_CLASSES + cur;
    m[b >>> 5] = m[b >>> 5]! | (1 << (b & 31));
    if (before >= 0) {
      const x = tripleBit(before, prev, cur);
      m[x >>> 5] = m[x >>> 5]! | (1 << (x & 31));
    }
    before = prev;
    prev = cur;
  }
  return m;
}

/** The pairs and triples every needle holds, as word indices and bits into pairsOf's masks. */
function needlePairs(needles: string[]): { words: number[]; bits: number[] } {
  const m = new Int32Array(PAIR_WORDS);
  for (const needle of needles) if (needle) pairsOf(needle, m);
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
  let before = -1;
  let prev = ASCII_CLASS[c]!;
  for (let i = 1; i < t.length; i++) {
    c = t.charCodeAt(i);
    if (c >= 128) return false;
    const cur = ASCII_CLASS[c]!;
    const b = prev * PAIR_CLASSES + cur;
    m[b >>> 5] = m[b >>> 5]! | (1 << (b & 31));
    if (before >= 0) {
      const x = tripleBit(before, prev, cur);
      m[x >>> 5] = m[x >>> 5]! | (1 << (x & 31));
    }
    before = prev;
    prev = cur;
  }
  return true;
}

/**
 * An entry's pairs, and for a text that is not all ASCII its folded text (searchQuery's fold). An ASCII text is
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
      const lowered = fold(raw);
      pairs.fill(0);
      f = { pairs: pairsOf(lowered, pairs), lowered };
    }
    foldedText.set(e, f);
  }
  return f;
}

// Words per entry for the month view, counted once per entry as its pairs are.
const wordsKept = new WeakMap<object, number>();
function wordsOf(e: { text: string }): number {
  let n = wordsKept.get(e);
  if (n === undefined) {
    n = countWords(e.text);
    wordsKept.set(e, n);
  }
  return n;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const NON_ASCII = /[^\0-\x7f]/;

/**
 * Whether an entry's text holds a folded needle. An ASCII text folds to itself lowered, so for an
 * ASCII needle a case-insensitive pattern matches exactly where the folded text would: both fold
 * only A-Z. A needle that stays non-ASCII once folded can lie in no ASCII text.
 */
function matcher(needle: string): (raw: string, f: Folded) => boolean {
  if (NON_ASCII.test(needle)) return (_raw, f) => f.lowered !== undefined && f.lowered.includes(needle);
  const pattern = new RegExp(escapeRegExp(needle), "i");
  // Written as typed is the common case, and a plain search finds it quicker than the pattern.
  return (raw, f) => (f.lowered !== undefined ? f.lowered.includes(needle) : raw.includes(needle) || pattern.test(raw));
}

// The pairs of a long journal are gathered into one array in short slices once a list is
// prepared, then its words are counted; a search or the month view before the end finishes what
// it needs. Only the latest list is worked on.
const FOLD_SLICE_MS = 8;
let folding: object | null = null;

/** What a prepared list has worked out per entry so far, for the list that follows it. */
interface Work {
  sorted: readonly object[];
  masks: Int32Array;
  folds: Folded[];
  words: Int32Array;
  done: () => boolean;
}
// Weakly: a lock lets the journal go, and this must not hold it.
let lastWork: WeakRef<Work> | null = null;
const works = new WeakMap<object, Work>();
// More entries than this not found in the last list: not a list made from it.
const REUSE_MISSES = 64;

/**
 * Fills a new list's masks, folds and words from the start with what the last list worked out for
 * the same entries, found in the same order (one entry added, replaced or gone at a time), and
 * works out the few others; answers how many rows are filled. Stops at the first stretch that
 * does not follow, leaving the rest to the background work.
 */
function reuse(sorted: readonly object[], masks: Int32Array, folds: Folded[], words: Int32Array): number {
  const last = lastWork?.deref();
  const n = sorted.length;
  if (!last || !last.done() || Math.abs(n - last.sorted.length) > REUSE_MISSES) return 0;
  const m = last.sorted.length;
  let misses = 0;
  let i = 0;
  let j = 0;
  while (i < n) {
    // The run of rows both lists hold in the same places, copied at once.
    const i0 = i;
    const j0 = j;
    while (i < n && j < m && sorted[i] === last.sorted[j]) {
      i++;
      j++;
    }
    if (i > i0) {
      masks.set(last.masks.subarray(j0 * PAIR_WORDS, j * PAIR_WORDS), i0 * PAIR_WORDS);
      words.set(last.words.subarray(j0, j), i0);
      for (let k = 0; k < i - i0; k++) folds.push(last.folds[j0 + k]!);
    }
    if (i >= n) break;
    if (j + 1 < m && sorted[i] === last.sorted[j + 1]) {
      j++; // gone from the last list
      continue;
    }
    if (++misses > REUSE_MISSES) break;
    const e = sorted[i] as { text: string };
    const f = foldOf(e);
    masks.set(f.pairs, i * PAIR_WORDS);
    folds.push(f);
    words[i] = wordsOf(e);
    // Added (the next row is the last list's next one), or in the place of another.
    if (!(i + 1 < n && j < m && sorted[i + 1] === last.sorted[j])) j++;
    i++;
  }
  return folds.length;
}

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
  // Then the words, and the day totals made of them, so the month opens on them ready.
  const words = new Int32Array(n);
  let counted = 0;
  const count = (until: number) => {
    while (counted < n && performance.now() < until) {
      const end = Math.min(n, counted + 64);
      for (let i = counted; i < end; i++) words[i] = wordsOf(sorted[i]!);
      counted = end;
    }
  };
  // A list made by a save or a delete from the last one takes that one's work for the entries
  // they share.
  counted = reuse(sorted, masks, folds, words);
  let days: Map<string, DayTotal> | null = null;
  const daysOf = () => {
    if (!days) {
      count(Infinity);
      days = dayTotals(sorted, (_e, i) => words[i]!);
    }
    return days;
  };
  // Rows per folded tag, made once per list, by the first search naming a tag or at the end of the
  // background work: a tag's rows are read instead of every row.
  let byTag: Map<string, Int32Array> | null = null;
  const tagRows = (): Map<string, Int32Array> => {
    if (byTag) return byTag;
    const lists = new Map<string, number[]>();
    for (let i = 0; i < n; i++) {
      const tags = sorted[i]!.tags;
      if (!tags || tags.length === 0) continue;
      for (const t of tagsFolded(tags)) {
        let l = lists.get(t);
        if (!l) lists.set(t, (l = []));
        if (l[l.length - 1] !== i) l.push(i);
      }
    }
    byTag = new Map();
    for (const [t, l] of lists) byTag.set(t, Int32Array.from(l));
    return byTag;
  };
  // The first row in [lo, hi) for which `past` holds, `past` being false and then true down the list.
  const firstWhere = (lo: number, hi: number, past: (i: number) => boolean) => {
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (past(mid)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  let typing: Searched<T>[] = [];
  const search = (text: string, tags: readonly string[] | string | null): T[] => {
    const q = queryOf(text, tags);
    if (isBlank(q)) {
      typing = [];
      return sorted;
    }
    const key = JSON.stringify(q);
    // A query that only adds to an earlier one can match only rows that one matched.
    let from: Searched<T> | null = null;
    for (const s of typing) {
      if (s.key === key) return s.rows;
      if (narrows(s.query, q) && (!from || s.hits.length < from.hits.length)) from = s;
    }
    more(Infinity);
    const must = q.words.map(matcher);
    const mustNot = q.without.map(matcher);
    const meta = q.tags.length > 0 || q.withoutTags.length > 0 || q.moods.length > 0 || q.from != null || q.to != null ||
      q.on.length > 0;
    // The whole list read through its stretch of days and one tag's rows has those checks done.
    let checkMeta = meta;
    const holds = (i: number): boolean => {
      const e = sorted[i]!;
      if (checkMeta && !metaMatches(q, { date: e.date, mood: (e as { mood?: number }).mood ?? 3, tags: e.tags }, tagsFolded(e.tags)))
        return false;
      const raw = e.text ?? "";
      const f = folds[i]!;
      for (const m of must) if (!m(raw, f)) return false;
      for (const m of mustNot) if (m(raw, f)) return false;
      return true;
    };
    const hits: number[] = [];
    if (from) {
      for (const i of from.hits) if (holds(i)) hits.push(i);
    } else {
      const { words, bits } = needlePairs(q.words);
      const k = words.length;
      const candidate = (i: number) => {
        const at = i * PAIR_WORDS;
        for (let j = 0; j < k; j++) if ((masks[at + words[j]!]! & bits[j]!) === 0) return;
        if (holds(i)) hits.push(i);
      };
      // Newest first: to: and from: bound one stretch of the list.
      const { from: after, to: before } = q;
      checkMeta = q.tags.length > 1 || q.withoutTags.length > 0 || q.moods.length > 0 || q.on.length > 0;
      const start = before == null ? 0 : firstWhere(0, n, (i) => (sorted[i]!.date ?? "").slice(0, 10) <= before);
      const end = after == null ? n : firstWhere(start, n, (i) => (sorted[i]!.date ?? "") < after);
      if (q.tags.length > 0) {
        // The rarest tag's rows, those in the stretch.
        const index = tagRows();
        let rarest: Int32Array = NO_ROWS;
        for (let t = 0; t < q.tags.length; t++) {
          const r = index.get(q.tags[t]!) ?? NO_ROWS;
          if (t === 0 || r.length < rarest.length) rarest = r;
        }
        for (let at = firstWhere(0, rarest.length, (x) => rarest[x]! >= start); at < rarest.length && rarest[at]! < end; at++)
          candidate(rarest[at]!);
      } else {
        for (let i = start; i < end; i++) candidate(i);
      }
    }
    const rows = hits.map((i) => sorted[i]!);
    typing.push({ key, query: q, hits: Int32Array.from(hits), rows });
    if (typing.length > SEARCHES_KEPT) typing.shift();
    return rows;
  };
  const p: PreparedList<T> = { sorted, chips: tagChips(sorted), counts: tagCounts(sorted), search, days: daysOf };
  prepared.set(entries, p);
  // Kept as long as the list is, as the prepared list itself.
  const work: Work = { sorted, masks, folds, words, done: () => folds.length === n && counted === n };
  works.set(entries, work);
  lastWork = new WeakRef(work);
  folding = p;
  const slice = () => {
    if (folding !== p) return;
    const until = performance.now() + FOLD_SLICE_MS;
    more(until);
    if (folds.length === n) count(until);
    // The month view may have counted the words already; the pairs go on all the same.
    if (folds.length < n || counted < n) setTimeout(slice, 0);
    else {
      // Then the day totals with their streaks, and the tag rows, each in a task of its own.
      setTimeout(() => {
        if (folding !== p) return;
        streaksOf(daysOf(), todayKey());
        setTimeout(() => {
          if (folding !== p) return;
          tagRows();
          folding = null;
        }, 0);
      }, 0);
    }
  };
  if (n > 0) setTimeout(slice, 0);
  return p;
}
