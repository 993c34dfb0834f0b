// The Vault's search grammar: words in any order (all must match), "exact phrase", -word (must not),
// tag:NAME, mood:1…mood:5, from:/to:YYYY-MM-DD, on:MM-DD (any year). Matching folds case and
// diacritics. A token that is not a valid operator is searched as a word, so a slip never empties
// the list without a reason the user can see.

/** Case- and diacritic-free form of a text: what both needles and texts are compared in. */
export function fold(text: string): string {
  // NFKD splits accents from their letters (and ligatures into letters); the marks then go.
  // A final sigma lowers differently by position, so both sigmas read as one.
  return text.normalize("NFKD").replace(/\p{M}+/gu, "").toLowerCase().replace(/ς/g, "σ");
}

export interface Query {
  /** Folded words and phrases that must all lie in the text. */
  words: string[];
  /** Folded words and phrases the text must not hold. */
  without: string[];
  /** Tags that must all be on the entry (folded). */
  tags: string[];
  withoutTags: string[];
  /** Any of these moods (empty: any mood). */
  moods: number[];
  from: string | null;
  to: string | null;
  /** Any of these month-day keys ("03-14"). */
  on: string[];
}

export const emptyQuery = (): Query => ({
  words: [], without: [], tags: [], withoutTags: [], moods: [], from: null, to: null, on: [],
});

export function isBlank(q: Query): boolean {
  return q.words.length === 0 && q.without.length === 0 && q.tags.length === 0 && q.withoutTags.length === 0 &&
    q.moods.length === 0 && q.from == null && q.to == null && q.on.length === 0;
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;
const MONTH_DAY = /^(\d{2})-(\d{2})$/;

function validDay(s: string): boolean {
  const m = DAY.exec(s);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const t = new Date(Date.UTC(y, mo - 1, d));
  return t.getUTCFullYear() === y && t.getUTCMonth() === mo - 1 && t.getUTCDate() === d;
}

function validMonthDay(s: string): boolean {
  const m = MONTH_DAY.exec(s);
  if (!m) return false;
  // 2024 is a leap year: 02-29 is a day some years have.
  return validDay(`2024-${m[1]}-${m[2]}`);
}

/** Splits on white space, keeping "quoted phrases" whole (an unclosed quote runs to the end). */
function tokens(input: string): { text: string; quoted: boolean; negated: boolean }[] {
  const out: { text: string; quoted: boolean; negated: boolean }[] = [];
  let i = 0;
  const n = input.length;
  while (i < n) {
    while (i < n && /\s/.test(input[i]!)) i++;
    if (i >= n) break;
    let negated = false;
    if (input[i] === "-" && (input[i + 1] === '"' || (i + 1 < n && !/\s/.test(input[i + 1]!)))) {
      negated = true;
      i++;
    }
    if (input[i] === '"') {
      const close = input.indexOf('"', i + 1);
      const end = close < 0 ? n : close;
      const text = input.slice(i + 1, end);
      if (text.trim()) out.push({ text, quoted: true, negated });
      i = close < 0 ? n : close + 1;
      continue;
    }
    let j = i;
    while (j < n && !/\s/.test(input[j]!)) j++;
    out.push({ text: input.slice(i, j), quoted: false, negated });
    i = j;
  }
  return out;
}

export function parseQuery(input: string): Query {
  const q = emptyQuery();
  for (const t of tokens(input)) {
    const asWord = () => {
      const w = fold(t.quoted ? t.text : t.text);
      if (w) (t.negated ? q.without : q.words).push(w);
    };
    if (t.quoted) {
      asWord();
      continue;
    }
    const colon = t.text.indexOf(":");
    const op = colon > 0 ? t.text.slice(0, colon).toLowerCase() : "";
    const value = colon > 0 ? t.text.slice(colon + 1) : "";
    if (op === "tag" && value) {
      (t.negated ? q.withoutTags : q.tags).push(fold(value));
    } else if (op === "mood" && /^[1-5]$/.test(value) && !t.negated) {
      q.moods.push(Number(value));
    } else if ((op === "from" || op === "to") && validDay(value) && !t.negated) {
      q[op] = value;
    } else if (op === "on" && validMonthDay(value) && !t.negated) {
      q.on.push(value);
    } else {
      asWord();
    }
  }
  return q;
}

/** Whether the constraints of `a` follow from those of `b`: `b`'s matches are among `a`'s. */
export function narrows(a: Query, b: Query): boolean {
  const same = (x: unknown[], y: unknown[]) => x.length === y.length && x.every((v, i) => v === y[i]);
  return (
    a.words.every((w) => b.words.some((v) => v.includes(w))) &&
    a.without.every((w) => b.without.includes(w)) &&
    a.tags.every((t) => b.tags.includes(t)) &&
    a.withoutTags.every((t) => b.withoutTags.includes(t)) &&
    same(a.moods, b.moods) && same(a.on, b.on) && a.from === b.from && a.to === b.to
  );
}

export interface Searchable {
  date: string;
  mood: number;
  tags: string[];
}

/** The checks other than the text's: tags, mood, dates. */
export function metaMatches(q: Query, e: Searchable, foldedTags?: string[]): boolean {
  const date = e.date ?? "";
  if (q.from != null && date < q.from) return false;
  if (q.to != null && date.slice(0, 10) > q.to) return false;
  if (q.on.length > 0 && !q.on.includes(date.slice(5, 10))) return false;
  if (q.moods.length > 0 && !q.moods.includes(e.mood)) return false;
  if (q.tags.length > 0 || q.withoutTags.length > 0) {
    const tags = foldedTags ?? (e.tags ?? []).map(fold);
    for (const t of q.tags) if (!tags.includes(t)) return false;
    for (const t of q.withoutTags) if (tags.includes(t)) return false;
  }
  return true;
}

/** Whether a folded text satisfies the query's words. */
export function textMatches(q: Query, folded: string): boolean {
  for (const w of q.words) if (!folded.includes(w)) return false;
  for (const w of q.without) if (folded.includes(w)) return false;
  return true;
}

/**
 * Where the query's words lie in `text`, as [start, end) pairs of `text`'s own indices, in order
 * and not overlapping: each character is folded on its own, so every folded character is known
 * to come from one place.
 */
export function highlightRanges(text: string, words: string[]): [number, number][] {
  if (words.length === 0 || !text) return [];
  let folded = "";
  const from: number[] = [];
  for (let i = 0; i < text.length; ) {
    const cp = text.codePointAt(i)!;
    const width = cp > 0xffff ? 2 : 1;
    const f = fold(String.fromCodePoint(cp));
    for (let k = 0; k < f.length; k++) from.push(i);
    folded += f;
    i += width;
  }
  from.push(text.length);
  const marks: [number, number][] = [];
  for (const w of words) {
    if (!w) continue;
    for (let at = folded.indexOf(w); at >= 0; at = folded.indexOf(w, at + w.length)) {
      const endIdx = at + w.length;
      const start = from[at]!;
      // The end is the start of the next raw character past the match's last folded one.
      let end = from[endIdx]!;
      if (end <= start) end = start + 1;
      marks.push([start, end]);
    }
  }
  marks.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const merged: [number, number][] = [];
  for (const m of marks) {
    const last = merged[merged.length - 1];
    if (last && m[0] <= last[1]) last[1] = Math.max(last[1], m[1]);
    else merged.push([m[0], m[1]]);
  }
  return merged;
}

/** `text` cut into plain and marked pieces. */
export function highlightPieces(text: string, words: string[]): { text: string; mark: boolean }[] {
  const ranges = highlightRanges(text, words);
  const out: { text: string; mark: boolean }[] = [];
  let at = 0;
  for (const [s, e] of ranges) {
    if (s > at) out.push({ text: text.slice(at, s), mark: false });
    out.push({ text: text.slice(s, e), mark: true });
    at = e;
  }
  if (at < text.length || out.length === 0) out.push({ text: text.slice(at), mark: false });
  return out;
}
