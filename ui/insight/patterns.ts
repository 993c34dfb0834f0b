// The journal read as a whole: every number the Patterns screen draws, as pure functions of the
// entry list. `patternsFor` computes them once per entry list (by identity), so re-drawing the
// screen, or typing elsewhere, never sums the journal again; `preparePatterns` starts that work in
// idle moments after the list changes, so the tab usually finds it done.
import { wordCategories } from "../data/wordSets";
import type { Entry, Metrics } from "../shell/types";
import { styleFingerprint } from "./fingerprint";
import type { Fingerprint } from "./fingerprint";

/** An entry as these sums see it: metrics may be missing on stored or imported records. */
export type PatternEntry = Pick<Entry, "date"> & { metrics?: Partial<Metrics> | null };

export interface DailyPoint {
  fullDate: string;
  date: string;
  valenceRaw: number;
  selfFocusRaw: number;
  valence: number;
  selfFocus: number;
}

export interface WeekWords {
  key: string;
  date: string;
  words: number;
}

export interface WeekThinking {
  key: string;
  date: string;
  pct: number;
}

export interface WordCount {
  word: string;
  count: number;
}

export interface TerrainRow {
  key: string;
  label: string;
  desc: string;
  count: number;
  share: number;
  top: string[];
}

export const LINGUISTIC_KEYS = [
  "i", "we", "you", "they", "insight", "causal", "tentative", "certainty",
  "discrepancy", "negation", "action", "being", "abstract", "concrete",
] as const;
export type LinguisticKey = (typeof LINGUISTIC_KEYS)[number];

export type VoiceTotals = Record<LinguisticKey, number> & { words: number; questionDensityAvg: number };

export const FEELING_KEYS = ["anxiety", "anger", "sadness", "joy"] as const;
export type FeelingTotals = Record<(typeof FEELING_KEYS)[number], number>;

export interface Averages {
  valence: number;
  selfFocus: number;
  richness: number;
  questionDensity: number;
  wordCount: number;
}

export interface Trend {
  recent: number;
  prior: number;
  delta: number;
}

export interface Patterns {
  entryCount: number;
  dated: PatternEntry[];
  daily: DailyPoint[];
  weeklyWords: WeekWords[];
  weeklyThinking: WeekThinking[];
  topWords: WordCount[];
  terrain: TerrainRow[];
  voice: VoiceTotals;
  feelings: FeelingTotals;
  averages: Averages | null;
  trend: Trend | null;
  /** Sum of wordCount over the dated list (the "Words written" card). */
  datedWords: number;
  fingerprint: Fingerprint | null;
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function round(value: number, decimals: number): number {
  const f = 10 ** decimals;
  return Math.round(value * f) / f;
}

/** Entries with a metrics object, by date as plain text; equal dates keep list order. */
export function datedList<E extends PatternEntry>(entries: readonly E[]): E[] {
  const dated = entries.filter((e) => e.metrics != null && typeof e.metrics === "object");
  // Array.prototype.sort is stable, so ties keep list order.
  return dated.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/**
 * One point per distinct date with the mean of the centred window of up to 7 points (3 either
 * side, cut at the ends). The window runs over points, so days without entries are skipped.
 */
export function dailySeries(dated: readonly PatternEntry[]): DailyPoint[] {
  const points: DailyPoint[] = [];
  let i = 0;
  while (i < dated.length) {
    const date = dated[i]!.date;
    let v = 0;
    let s = 0;
    let n = 0;
    for (; i < dated.length && dated[i]!.date === date; i++, n++) {
      v += num(dated[i]!.metrics?.valence);
      s += num(dated[i]!.metrics?.selfFocus);
    }
    points.push({
      fullDate: date,
      date: date.slice(5),
      valenceRaw: round(v / n, 3),
      selfFocusRaw: round((s / n) * 100, 2),
      valence: 0,
      selfFocus: 0,
    });
  }
  // Prefix sums keep the window means linear in the number of points.
  const pv = [0];
  const ps = [0];
  points.forEach((p, k) => {
    pv.push(pv[k]! + p.valenceRaw);
    ps.push(ps[k]! + p.selfFocusRaw);
  });
  points.forEach((p, k) => {
    const lo = Math.max(0, k - 3);
    const hi = Math.min(points.length, k + 4);
    p.valence = round((pv[hi]! - pv[lo]!) / (hi - lo), 3);
    p.selfFocus = round((ps[hi]! - ps[lo]!) / (hi - lo), 2);
  });
  return points;
}

/**
 * Week key of a day key: weeks start on Sunday, the week holding 1 January is week 1, and a year's
 * last days stay in that year. Days are counted on the calendar (UTC arithmetic), so a
 * daylight-saving change can never push a Saturday into the following week.
 */
export function weekKeyOf(dayKey: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(dayKey);
  if (!m) return null;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  const d = Number(m[3]);
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return null;
  const jan1 = Date.UTC(y, 0, 1);
  const days = Math.round((Date.UTC(y, mo - 1, d) - jan1) / 86_400_000);
  const weekday = new Date(jan1).getUTCDay();
  const week = Math.ceil((days + weekday + 1) / 7);
  return `${m[1]}-W${String(week).padStart(2, "0")}`;
}

interface WeekSums {
  key: string;
  words: number;
  thinking: number;
}

// One pass for both weekly series; keys sort as text because years and weeks are zero-padded.
function weekSums(dated: readonly PatternEntry[]): WeekSums[] {
  const byKey = new Map<string, WeekSums>();
  const keyOfDate = new Map<string, string | null>();
  for (const e of dated) {
    let key = keyOfDate.get(e.date);
    if (key === undefined) {
      key = weekKeyOf(e.date);
      keyOfDate.set(e.date, key);
    }
    if (key === null) continue;
    let w = byKey.get(key);
    if (!w) byKey.set(key, (w = { key, words: 0, thinking: 0 }));
    const m = e.metrics;
    w.words += num(m?.wordCount);
    w.thinking += num(m?.linguistic?.insight) + num(m?.linguistic?.causal);
  }
  return [...byKey.values()].sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}

/** Words per week and thinking words (insight + causal) per hundred words, per week key. */
export function weeklySeries(dated: readonly PatternEntry[]): { words: WeekWords[]; thinking: WeekThinking[] } {
  const sums = weekSums(dated);
  return {
    words: sums.map((w) => ({ key: w.key, date: w.key.slice(5), words: w.words })),
    thinking: sums.map((w) => ({
      key: w.key,
      date: w.key.slice(5),
      pct: w.words === 0 ? 0 : round((w.thinking / w.words) * 100, 2),
    })),
  };
}

// Running totals keep one cell per word: a hit costs one lookup instead of a get and a set.
type FreqCells = Map<string, { n: number }>;

function addWordFreq(cells: FreqCells, e: PatternEntry): void {
  const freq = e.metrics?.wordFreq;
  if (!freq || typeof freq !== "object") return;
  const words = Object.keys(freq);
  for (let i = 0; i < words.length; i++) {
    const word = words[i]!;
    const n = num(freq[word]);
    if (n === 0) continue;
    const cell = cells.get(word);
    if (cell) cell.n += n;
    else cells.set(word, { n });
  }
}

function freqOf(cells: FreqCells): Map<string, number> {
  const total = new Map<string, number>();
  for (const [word, cell] of cells) total.set(word, cell.n);
  return total;
}

/** Every entry's wordFreq added up; a Map keeps first-seen order and never meets prototype keys. */
export function sumWordFreq(entries: readonly PatternEntry[]): Map<string, number> {
  const cells: FreqCells = new Map();
  for (const e of entries) addWordFreq(cells, e);
  return freqOf(cells);
}

/** The `limit` words with the highest totals, highest first; ties in first-seen order. */
export function topWords(freq: ReadonlyMap<string, number>, limit = 24): WordCount[] {
  const all: WordCount[] = [];
  for (const [word, count] of freq) all.push({ word, count });
  return all.sort((a, b) => b.count - a.count).slice(0, limit);
}

/** The themed categories ranked by how often their words occur; empty categories are left out. */
export function scoreTerrain(freq: ReadonlyMap<string, number>): TerrainRow[] {
  let total = 0;
  for (const n of freq.values()) total += n;
  if (total === 0) total = 1;
  const rows: TerrainRow[] = [];
  for (const cat of wordCategories) {
    const listed: WordCount[] = [];
    const seen = new Set<string>();
    let count = 0;
    for (const word of cat.words) {
      if (seen.has(word)) continue;
      seen.add(word);
      const n = freq.get(word) ?? 0;
      if (n > 0) {
        listed.push({ word, count: n });
        count += n;
      }
    }
    if (count === 0) continue;
    rows.push({
      key: cat.key,
      label: cat.label,
      desc: cat.description,
      count,
      share: count / total,
      top: listed.sort((a, b) => b.count - a.count).slice(0, 5).map((w) => w.word),
    });
  }
  return rows.sort((a, b) => b.count - a.count);
}

interface VoiceSums {
  t: Record<LinguisticKey, number>;
  words: number;
  qd: number;
  n: number;
}

const voiceSums = (): VoiceSums => ({
  t: Object.fromEntries(LINGUISTIC_KEYS.map((k) => [k, 0])) as Record<LinguisticKey, number>,
  words: 0,
  qd: 0,
  n: 0,
});

function addVoice(v: VoiceSums, e: PatternEntry): void {
  const ling = e.metrics?.linguistic;
  if (!ling || typeof ling !== "object") return;
  for (const k of LINGUISTIC_KEYS) v.t[k] += num(ling[k]);
  v.words += num(e.metrics?.wordCount);
  v.qd += num(e.metrics?.questionDensity);
  v.n++;
}

const voiceOf = (v: VoiceSums): VoiceTotals => ({ ...v.t, words: v.words, questionDensityAvg: v.n === 0 ? 0 : v.qd / v.n });

export function voiceTotals(entries: readonly PatternEntry[]): VoiceTotals {
  const v = voiceSums();
  for (const e of entries) addVoice(v, e);
  return voiceOf(v);
}

function addFeelings(t: FeelingTotals, e: PatternEntry): void {
  const em = e.metrics?.emotions;
  if (!em || typeof em !== "object") return;
  for (const k of FEELING_KEYS) t[k] += num(em[k]);
}

export function feelingTotals(entries: readonly PatternEntry[]): FeelingTotals {
  const t: FeelingTotals = { anxiety: 0, anger: 0, sadness: 0, joy: 0 };
  for (const e of entries) addFeelings(t, e);
  return t;
}

export function averages(dated: readonly PatternEntry[]): Averages | null {
  if (dated.length === 0) return null;
  const sum: Averages = { valence: 0, selfFocus: 0, richness: 0, questionDensity: 0, wordCount: 0 };
  for (const e of dated) {
    const m = e.metrics;
    sum.valence += num(m?.valence);
    sum.selfFocus += num(m?.selfFocus);
    sum.richness += num(m?.richness);
    sum.questionDensity += num(m?.questionDensity);
    sum.wordCount += num(m?.wordCount);
  }
  const n = dated.length;
  return {
    valence: sum.valence / n,
    selfFocus: sum.selfFocus / n,
    richness: sum.richness / n,
    questionDensity: sum.questionDensity / n,
    wordCount: sum.wordCount / n,
  };
}

/** Mean valence of the last 7 dated entries against the (up to) 7 before; needs at least 8. */
export function trend(dated: readonly PatternEntry[]): Trend | null {
  if (dated.length < 8) return null;
  const mean = (list: readonly PatternEntry[]) =>
    list.reduce((s, e) => s + num(e.metrics?.valence), 0) / list.length;
  const recent = mean(dated.slice(-7));
  const prior = mean(dated.slice(Math.max(0, dated.length - 14), dated.length - 7));
  return { recent, prior, delta: recent - prior };
}

export type WeatherWord = "bright" | "heavy" | "mixed" | "—";

export function weatherWord(avgValence: number | null | undefined): WeatherWord {
  if (avgValence == null) return "—";
  if (avgValence > 0.15) return "bright";
  if (avgValence < -0.15) return "heavy";
  return "mixed";
}

export type TrendMark = "lifting" | "darkening" | "steady";

export function trendMark(delta: number): TrendMark {
  if (delta > 0.05) return "lifting";
  if (delta < -0.05) return "darkening";
  return "steady";
}

/**
 * The sums over the whole list, taken a slice at a time so that they can run between other work;
 * in list order, so that every total (and the first-seen order of words) is what one pass gives.
 */
export class PatternsFold {
  private next = 0;
  private readonly cells: FreqCells = new Map();
  private readonly voice = voiceSums();
  private readonly feelings: FeelingTotals = { anxiety: 0, anger: 0, sadness: 0, joy: 0 };
  private readonly withMetrics: PatternEntry[] = [];

  constructor(readonly entries: readonly PatternEntry[]) {}

  get done(): boolean {
    return this.next >= this.entries.length;
  }

  /** Adds up to `count` more entries. */
  step(count: number): void {
    const end = Math.min(this.entries.length, this.next + count);
    for (let i = this.next; i < end; i++) {
      const e = this.entries[i]!;
      if (e.metrics != null && typeof e.metrics === "object") this.withMetrics.push(e);
      addWordFreq(this.cells, e);
      addVoice(this.voice, e);
      addFeelings(this.feelings, e);
    }
    this.next = end;
  }

  finish(): Patterns {
    this.step(Infinity);
    // Same order as datedList: entries with metrics, stably sorted by date as text.
    const dated = this.withMetrics.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
    const freq = freqOf(this.cells);
    const terrain = scoreTerrain(freq);
    const voice = voiceOf(this.voice);
    const weekly = weeklySeries(dated);
    return {
      entryCount: this.entries.length,
      dated,
      daily: dailySeries(dated),
      weeklyWords: weekly.words,
      weeklyThinking: weekly.thinking,
      topWords: topWords(freq),
      terrain,
      voice,
      feelings: { ...this.feelings },
      averages: averages(dated),
      trend: trend(dated),
      datedWords: dated.reduce((s, e) => s + num(e.metrics?.wordCount), 0),
      fingerprint: styleFingerprint(voice, terrain),
    };
  }
}

export function computePatterns(entries: readonly PatternEntry[]): Patterns {
  return new PatternsFold(entries).finish();
}

// Keyed by the list itself: the root replaces the list on every change and keeps it otherwise.
const cache = new WeakMap<readonly PatternEntry[], Patterns>();

/** Entries added per background slice: a few milliseconds of work, so input is never kept waiting. */
export const PREPARE_SLICE = 2000;
/** Quiet time after a change of the list before the background work starts. */
export const PREPARE_DELAY_MS = 300;

// At most one list is being prepared: the latest. Dropping it on a change also lets a locked
// journal's entries go.
let preparing: { fold: PatternsFold; timer: ReturnType<typeof setTimeout> } | null = null;

function stopPreparing(): void {
  if (preparing) clearTimeout(preparing.timer);
  preparing = null;
}

/**
 * Starts computing a list's aggregates in small slices while the window is idle, so the Patterns
 * tab finds them ready. The numbers are the ones `computePatterns` gives.
 */
export function preparePatterns(entries: readonly PatternEntry[]): void {
  if (preparing?.fold.entries === entries) return;
  stopPreparing();
  if (entries.length === 0 || cache.has(entries)) return;
  const fold = new PatternsFold(entries);
  const slice = () => {
    if (preparing?.fold !== fold) return;
    if (fold.done) {
      cache.set(entries, fold.finish());
      preparing = null;
      return;
    }
    fold.step(PREPARE_SLICE);
    preparing.timer = setTimeout(slice, 0);
  };
  preparing = { fold, timer: setTimeout(slice, PREPARE_DELAY_MS) };
}

/** The aggregates of an entry list, computed once per list (finishing any background start). */
export function patternsFor(entries: readonly PatternEntry[]): Patterns {
  let p = cache.get(entries);
  if (!p) {
    const fold = preparing?.fold.entries === entries ? preparing.fold : new PatternsFold(entries);
    if (preparing?.fold === fold) stopPreparing();
    p = fold.finish();
    cache.set(entries, p);
  }
  return p;
}
