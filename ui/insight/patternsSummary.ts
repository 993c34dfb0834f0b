// The finished Patterns figures of one whole listing as text, kept on this machine under the
// listing's digest: right after unlock an unchanged journal is drawn from them before its list has
// even arrived whole. The text gives back exactly the numbers it was made from (negative zero
// included), or is not made at all.
import type { DailyPoint, Patterns, PatternEntry, WeekThinking, WeekWords } from "./patternsTypes";

/** Changes whenever the text's layout does. */
export const SUMMARY_FORMAT = "s1";

/** What the figures are made of besides the entries: this build's code (the page's bundle name
 *  carries a hash of its content, the workers' and the word lists' included). */
export const SUMMARY_VERSION = `${SUMMARY_FORMAT}:${new URL(import.meta.url).pathname.split("/").pop() ?? ""}`;

const NEG_ZERO = "\u0000-0";

/** The figures without the entries themselves: how many are dated, and the first and last date. */
export type Figures = Omit<Patterns, "dated">;

interface Stored {
  format: string;
  entryCount: number;
  datedCount: number;
  first: string | null;
  last: string | null;
  // Series by column: the day's and week's labels are cut from their keys as the sums cut them.
  daily: { fullDate: string[]; valenceRaw: number[]; selfFocusRaw: number[]; valence: number[]; selfFocus: number[] };
  weekly: { key: string[]; words: number[]; pct: number[] };
  rest: Omit<Figures, "entryCount" | "daily" | "weeklyWords" | "weeklyThinking">;
}

class NotExact extends Error {}

/** The figures as text, or null when some value would not come back as it is. */
export function summaryText(p: Patterns): string | null {
  const { dated, entryCount, daily, weeklyWords, weeklyThinking, ...rest } = p;
  // The two weekly series share their weeks.
  if (weeklyWords.length !== weeklyThinking.length || weeklyWords.some((w, i) => w.key !== weeklyThinking[i]!.key)) return null;
  const stored: Stored = {
    format: SUMMARY_FORMAT,
    entryCount,
    datedCount: dated.length,
    first: dated[0]?.date ?? null,
    last: dated[dated.length - 1]?.date ?? null,
    daily: {
      fullDate: daily.map((d) => d.fullDate),
      valenceRaw: daily.map((d) => d.valenceRaw),
      selfFocusRaw: daily.map((d) => d.selfFocusRaw),
      valence: daily.map((d) => d.valence),
      selfFocus: daily.map((d) => d.selfFocus),
    },
    weekly: { key: weeklyWords.map((w) => w.key), words: weeklyWords.map((w) => w.words), pct: weeklyThinking.map((w) => w.pct) },
    rest,
  };
  if (daily.some((d) => d.date !== d.fullDate.slice(5)) || weeklyWords.some((w, i) => w.date !== w.key.slice(5) || weeklyThinking[i]!.date !== w.date))
    return null;
  try {
    return JSON.stringify(stored, function (this: unknown, _, v: unknown) {
      if (typeof v === "number") {
        if (Object.is(v, -0)) return NEG_ZERO;
        if (!Number.isFinite(v)) throw new NotExact();
      } else if (v === NEG_ZERO || (v === undefined && Array.isArray(this)) || typeof v === "function") throw new NotExact();
      return v;
    });
  } catch (err) {
    if (err instanceof NotExact) return null;
    throw err;
  }
}

/** Figures read back, with what stands for their dated entries. */
export interface ReadSummary {
  figures: Figures;
  datedCount: number;
  first: string | null;
  last: string | null;
}

/** The figures back from their text for a listing of `entryCount` entries; null when the text
 *  does not read whole. */
export function fromSummary(text: string, entryCount: number): ReadSummary | null {
  let s: Stored;
  try {
    s = JSON.parse(text, (_, v: unknown) => (v === NEG_ZERO ? -0 : v)) as Stored;
  } catch {
    return null;
  }
  if (!s || s.format !== SUMMARY_FORMAT || s.entryCount !== entryCount || !s.daily || !s.weekly || !s.rest) return null;
  const d = s.daily;
  const daily: DailyPoint[] = d.fullDate.map((fullDate, i) => ({
    fullDate,
    date: fullDate.slice(5),
    valenceRaw: d.valenceRaw[i]!,
    selfFocusRaw: d.selfFocusRaw[i]!,
    valence: d.valence[i]!,
    selfFocus: d.selfFocus[i]!,
  }));
  const w = s.weekly;
  const weeklyWords: WeekWords[] = w.key.map((key, i) => ({ key, date: key.slice(5), words: w.words[i]! }));
  const weeklyThinking: WeekThinking[] = w.key.map((key, i) => ({ key, date: key.slice(5), pct: w.pct[i]! }));
  const figures = { entryCount, daily, weeklyWords, weeklyThinking, ...s.rest } as Figures;
  return { figures, datedCount: s.datedCount, first: s.first, last: s.last };
}

/** The figures with `dated` worked out when first read. */
export function withDated(figures: Figures, dated: () => PatternEntry[]): Patterns {
  const p = { ...figures } as Patterns;
  Object.defineProperty(p, "dated", {
    enumerable: true,
    configurable: true,
    get() {
      const value = dated();
      Object.defineProperty(p, "dated", { value, enumerable: true, configurable: true, writable: true });
      return value;
    },
  });
  return p;
}
