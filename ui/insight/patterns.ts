// The journal read as a whole: every number the Patterns screen draws, as pure functions of the
// entry list. `patternsFor` computes them once per entry list (by identity), so re-drawing the
// screen, or typing elsewhere, never sums the journal again; `preparePatterns` starts that work in
// idle moments after the list changes, so the tab usually finds it done. What each entry gives
// the sums is kept on this machine by its text's hash, so after unlock only entries written or
// changed since are computed again.
import { wordCategories } from "../data/wordSets";
import type { Metrics } from "../base/types";
import { styleFingerprint } from "./fingerprint";
import { FEELINGS, LINGUISTIC_KEYS, R, num } from "./patternsChunk";
import { addCount, foldChunk } from "./patternsChunk";
import type { ChunkItem, ChunkResult } from "./patternsChunk";
import { CACHE_FORMAT, RunCache, toBase64 } from "./patternsCache";
import type { RunAnswer, StoredCache } from "./patternsCache";
import { invoke } from "../base/backend";
import { inShell } from "../base/bridge";
import { afterQuiet, sinceInput } from "./quiet";
import { fromSummary, SUMMARY_VERSION, summaryText, withDated } from "./patternsSummary";

export type {
  Averages, DailyPoint, FeelingTotals, LinguisticKey, PatternEntry, Patterns, TerrainRow, Trend, VoiceTotals, WeekThinking, WeekWords, WordCount,
} from "./patternsTypes";
import type {
  Averages, DailyPoint, FeelingTotals, LinguisticKey, PatternEntry, Patterns, TerrainRow, Trend, VoiceTotals, WeekThinking, WeekWords, WordCount,
} from "./patternsTypes";


export { LINGUISTIC_KEYS };
export const FEELING_KEYS = FEELINGS;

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
    if (n !== 0) addCount(cells, word, n);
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

const byDate = (a: PatternEntry, b: PatternEntry) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0);

/**
 * `list` stably sorted by date, in place, as `list.sort(byDate)`. A listing comes newest first, so
 * a list is most often in the opposite order already: it is reversed and each day's run put back
 * in its own order, two passes instead of a sort (some 40 ms at 100,000 entries, in one task).
 */
export function sortByDate<T extends { date: string }>(list: T[]): T[] {
  let rising = true;
  let falling = true;
  for (let i = 1; i < list.length && (rising || falling); i++) {
    const a = list[i - 1]!.date;
    const b = list[i]!.date;
    if (a > b) rising = false;
    else if (a < b) falling = false;
  }
  if (rising) return list;
  if (!falling) return list.sort(byDate);
  list.reverse();
  for (let from = 0; from < list.length; ) {
    let to = from + 1;
    while (to < list.length && list[to]!.date === list[from]!.date) to++;
    for (let a = from, b = to - 1; a < b; a++, b--) [list[a], list[b]] = [list[b]!, list[a]!];
    from = to;
  }
  return list;
}

/** The series and figures of the entries with metrics, `sorted` by date; `dated` is what the
 *  screen is handed for them (the entries themselves). */
function finishPatterns(
  entryCount: number,
  cells: FreqCells,
  v: VoiceSums,
  feelings: FeelingTotals,
  sorted: PatternEntry[],
  dated: PatternEntry[],
): Patterns {
  const freq = freqOf(cells);
  const terrain = scoreTerrain(freq);
  const voice = voiceOf(v);
  const weekly = weeklySeries(sorted);
  return {
    entryCount,
    dated,
    daily: dailySeries(sorted),
    weeklyWords: weekly.words,
    weeklyThinking: weekly.thinking,
    topWords: topWords(freq),
    terrain,
    voice,
    feelings: { ...feelings },
    averages: averages(sorted),
    trend: trend(sorted),
    datedWords: sorted.reduce((s, e) => s + num(e.metrics?.wordCount), 0),
    fingerprint: styleFingerprint(voice, terrain),
  };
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
    const dated = sortByDate(this.withMetrics);
    return finishPatterns(this.entries.length, this.cells, this.voice, this.feelings, dated, dated);
  }
}

export function computePatterns(entries: readonly PatternEntry[]): Patterns {
  return new PatternsFold(entries).finish();
}

/** What is sent for an entry: metrics it holds as a plain value, else its text, from which
 *  reading its metrics would compute them. */
export function chunkItem(e: PatternEntry): ChunkItem {
  const own = Object.getOwnPropertyDescriptor(e, "metrics");
  const text = (e as { text?: unknown }).text;
  if (own && "value" in own) return { metrics: own.value as PatternEntry["metrics"] };
  return typeof text === "string" ? { text } : { metrics: e.metrics };
}

type StandIn = PatternEntry & { at: number };

/**
 * The same sums as `PatternsFold`, from what `foldChunk` read of runs of consecutive entries,
 * added in list order: the same numbers in the same order, so the same totals.
 */
export class ChunkedFold {
  private added = 0;
  private readonly cells: FreqCells = new Map();
  private readonly voice = voiceSums();
  private readonly feelings: FeelingTotals = { anxiety: 0, anger: 0, sadness: 0, joy: 0 };
  private readonly standIns: StandIn[] = [];

  constructor(readonly entries: readonly PatternEntry[]) {}

  get count(): number {
    return this.added;
  }

  /** Adds the run of entries that follows those already added. */
  add(chunk: AddedRun): void {
    const r = chunk.rows;
    const n = r.length / R.width;
    const start = this.added;
    const v = this.voice;
    for (let i = 0; i < n; i++) {
      const o = i * R.width;
      if (r[o + R.hasMetrics] !== 1) continue;
      const at = start + i;
      this.standIns.push({
        at,
        date: this.entries[at]!.date,
        metrics: {
          valence: r[o + R.valence]!,
          selfFocus: r[o + R.selfFocus]!,
          richness: r[o + R.richness]!,
          questionDensity: r[o + R.questionDensity]!,
          wordCount: r[o + R.wordCount]!,
          linguistic: { insight: r[o + R.linguistic + 4]!, causal: r[o + R.linguistic + 5]! } as Metrics["linguistic"],
        },
      });
      if (r[o + R.hasLinguistic] === 1) {
        for (let k = 0; k < LINGUISTIC_KEYS.length; k++) v.t[LINGUISTIC_KEYS[k]!] += r[o + R.linguistic + k]!;
        v.words += r[o + R.wordCount]!;
        v.qd += r[o + R.questionDensity]!;
        v.n++;
      }
      if (r[o + R.hasEmotions] === 1)
        for (let k = 0; k < FEELINGS.length; k++) this.feelings[FEELINGS[k]!] += r[o + R.emotions + k]!;
    }
    for (let k = 0; k < chunk.words.length; k++) {
      const word = chunk.words[k]!;
      const cell = this.cells.get(word);
      if (cell) cell.n += chunk.counts[k]!;
      else this.cells.set(word, { n: chunk.counts[k]! });
    }
    this.added += n;
  }

  finish(): Patterns {
    const sorted = sortByDate(this.standIns);
    const dated = sorted.map((s) => this.entries[s.at]!);
    return finishPatterns(this.entries.length, this.cells, this.voice, this.feelings, sorted, dated);
  }
}

// Keyed by the list itself: the root replaces the list on every change and keeps it otherwise.
const cache = new WeakMap<readonly PatternEntry[], Patterns>();

/** Entries per run sent to a worker. Runs are counted from the list's end (its oldest entries),
 *  so a new entry at the front leaves every other run as it was. */
export const PREPARE_CHUNK = 500;
const IN_FLIGHT = 4;
/** Quiet time after a change of the list before the work starts. */
export const PREPARE_DELAY_MS = 100;
/** A list this short is summed in place when the tab opens before the work is done. */
export const SUM_IN_PLACE = 400;

/** A run as last computed: its entries, its part of the sums (kept packed), and its texts' keys. */
type Run = { refs: PatternEntry[]; result: KeptResult; keys: Uint8Array | null };

/** A run's part of the sums as `ChunkedFold` adds it. */
type AddedRun = { rows: Float64Array; words: readonly string[]; counts: ArrayLike<number> };

// A kept run's rows: the four measures as doubles, the counts as 32-bit integers and the three
// flags as bits, about half the bytes of the rows (10 MB at 100,000 entries) and the same numbers
// when unpacked. Rows holding anything else (metrics imported with fractional counts) stay as
// they came.
type PackedRows = { measures: Float64Array; counts: Uint32Array; flags: Uint8Array };
type KeptResult = { rows: PackedRows | Float64Array; words: string[]; counts: Uint32Array | number[] };

const MEASURES = [R.valence, R.selfFocus, R.richness, R.questionDensity];
const COUNTS = [R.wordCount, ...LINGUISTIC_KEYS.map((_, k) => R.linguistic + k), ...FEELINGS.map((_, k) => R.emotions + k)];
const FLAGS = [R.hasMetrics, R.hasLinguistic, R.hasEmotions];
const isU32 = (v: number) => v >>> 0 === v && !Object.is(v, -0);

function packRows(rows: Float64Array): PackedRows | Float64Array {
  const n = rows.length / R.width;
  const measures = new Float64Array(n * MEASURES.length);
  const counts = new Uint32Array(n * COUNTS.length);
  const flags = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    const o = i * R.width;
    let bits = 0;
    for (let k = 0; k < FLAGS.length; k++) {
      const v = rows[o + FLAGS[k]!]!;
      if (v === 1) bits |= 1 << k;
      else if (!Object.is(v, 0)) return rows;
    }
    flags[i] = bits;
    for (let k = 0; k < MEASURES.length; k++) measures[i * MEASURES.length + k] = rows[o + MEASURES[k]!]!;
    for (let k = 0; k < COUNTS.length; k++) {
      const v = rows[o + COUNTS[k]!]!;
      if (!isU32(v)) return rows;
      counts[i * COUNTS.length + k] = v;
    }
  }
  return { measures, counts, flags };
}

function unpackRows(kept: PackedRows | Float64Array): Float64Array {
  if (kept instanceof Float64Array) return kept;
  const n = kept.flags.length;
  const rows = new Float64Array(n * R.width);
  for (let i = 0; i < n; i++) {
    const o = i * R.width;
    for (let k = 0; k < FLAGS.length; k++) rows[o + FLAGS[k]!] = (kept.flags[i]! >> k) & 1;
    for (let k = 0; k < MEASURES.length; k++) rows[o + MEASURES[k]!] = kept.measures[i * MEASURES.length + k]!;
    for (let k = 0; k < COUNTS.length; k++) rows[o + COUNTS[k]!] = kept.counts[i * COUNTS.length + k]!;
  }
  return rows;
}

function keepResult(r: ChunkResult): KeptResult {
  return { rows: packRows(r.rows), words: r.words, counts: r.counts.every(isU32) ? Uint32Array.from(r.counts) : r.counts };
}

function keptChunk(r: KeptResult): AddedRun {
  return { rows: unpackRows(r.rows), words: r.words, counts: r.counts };
}

/** Runs of the last prepared list, by their first entry: a run whose entries are the same
 *  objects is not computed again. */
let runs = new Map<PatternEntry, Run>();

function sameRefs(a: readonly PatternEntry[], list: readonly PatternEntry[], start: number): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== list[start + i]) return false;
  return true;
}

/** The workers that compute runs; where none can start, runs are computed in place. Stored
 *  records are handed over before the first run. */
export interface RunPool {
  load(stored: StoredCache): void;
  run(items: ChunkItem[]): Promise<RunAnswer>;
  close(): void;
}

// The window's own code carries no hash of itself, so records are neither read nor made here.
function inPlacePool(): RunPool {
  const cache = new RunCache(`${CACHE_FORMAT}:here`);
  return {
    load() {},
    run: (items) => new Promise((resolve) => setTimeout(() => resolve({ ...cache.fold(items), fresh: new Uint8Array(0) }), 0)),
    close() {},
  };
}

function workerPool(size: number): RunPool | null {
  if (typeof Worker === "undefined") return null;
  const workers: { w: Worker; waiting: Map<number, (r: RunAnswer | null) => void> }[] = [];
  try {
    for (let i = 0; i < size; i++) {
      const w = new Worker(new URL("./patternsWorker.ts", import.meta.url), { type: "module" });
      const waiting = new Map<number, (r: RunAnswer | null) => void>();
      w.onmessage = (e: MessageEvent<{ id: number; answer: RunAnswer }>) => {
        waiting.get(e.data.id)?.(e.data.answer);
        waiting.delete(e.data.id);
      };
      w.onerror = (e) => {
        e.preventDefault();
        for (const done of waiting.values()) done(null);
        waiting.clear();
      };
      workers.push({ w, waiting });
    }
  } catch {
    for (const { w } of workers) w.terminate();
    return null;
  }
  let next = 0;
  let id = 0;
  // A run a worker failed is computed here, from the text.
  const here = inPlacePool();
  return {
    load(stored) {
      for (const { w } of workers) w.postMessage({ stored });
    },
    run(items) {
      const worker = workers.reduce((a, b) => (b.waiting.size < a.waiting.size ? b : a), workers[next++ % size]!);
      const job = ++id;
      return new Promise<RunAnswer | null>((resolve) => {
        worker.waiting.set(job, resolve);
        worker.w.postMessage({ id: job, items });
      }).then((r) => r ?? here.run(items));
    },
    close() {
      for (const { w, waiting } of workers) {
        w.terminate();
        for (const done of waiting.values()) done(null);
      }
    },
  };
}

let pool: RunPool | null = null;
let makePool = (): RunPool => workerPool(2) ?? inPlacePool();

/** Quiet time after a list's sums are ready before the workers are let go: each holds an engine
 *  heap of its own with the texts and records it was sent. A later change starts new ones. */
export const POOL_IDLE_MS = 5000;
/** Entries left to compute above which a new pool reads the stored records again. */
const REREAD_RECORDS = 2 * PREPARE_CHUNK;
let retiring: ReturnType<typeof setTimeout> | undefined;

function retirePool(): void {
  if (preparing) return;
  const had = pool !== null;
  pool?.close();
  pool = null;
  poolLoaded = false;
  if (had) scheduleGiveBack();
}

/** Entries one preparation sends to be computed from which letting the workers go afterwards
 *  asks for the engine's spare memory back: a listing's, not a save's. */
export const GIVE_BACK_FROM = 4 * PREPARE_CHUNK;
let giveBackDue = false;
let giveBackTimer: (() => void) | null = null;

// Listing and summing a long journal leaves tens of MiB of compiled code, its data and freed
// pages in the page's process, which the engine gives back only under memory pressure; the
// shell's page module runs that release when asked. Compiled code is made again when next run.
let giveBack = (): void => {
  (globalThis as { __veyra_give_back_memory__?: () => boolean }).__veyra_give_back_memory__?.();
};

/** For tests: what asks the engine for its memory back. */
export function setMemoryGiveBack(release: () => void): void {
  giveBack = release;
  giveBackDue = false;
}

// Once the work is over and the user has left keys and pointer alone: the release holds the
// window for a moment. New work, or records on their way to the backend, ask again when done.
function scheduleGiveBack(): void {
  if (!giveBackDue || giveBackTimer) return;
  giveBackTimer = afterQuiet(0, () => {
    giveBackTimer = null;
    if (preparing || pool || writing || writeTimer) return;
    giveBackDue = false;
    giveBack();
  });
}

/** For tests: how runs are computed. */
export function setRunPool(make: () => RunPool): void {
  pool?.close();
  pool = null;
  poolLoaded = false;
  makePool = make;
}

/** Where this machine keeps the records between sessions. */
export interface RecordStore {
  read(): Promise<StoredCache>;
  /** Keeps, in `keep`'s order, the added or else the stored record of each key; drops the rest. */
  write(version: string, keep: string, add: string): Promise<void>;
  /** The finished figures kept for a listing's digest and this code, or "". */
  readSummary?(digest: string, version: string): Promise<string>;
  /** Keeps one listing's finished figures, in place of any other. */
  writeSummary?(digest: string, version: string, text: string): Promise<void>;
}

const backendStore: RecordStore = {
  read: () => invoke<StoredCache>("patterns_cache_read"),
  write: async (version, keep, add) => {
    await invoke("patterns_cache_write", { version, keep, add });
  },
  readSummary: async (digest, version) => {
    const r = await invoke<{ text?: unknown }>("patterns_summary_read", { digest, version });
    return typeof r?.text === "string" ? r.text : "";
  },
  writeSummary: async (digest, version, text) => {
    await invoke("patterns_summary_write", { digest, version, text });
  },
};

let storeFor = (): RecordStore | null => (inShell() ? backendStore : null);

/** For tests: where records are kept (null: nowhere). */
export function setRecordStore(store: RecordStore | null): void {
  storeFor = () => store;
}

/** Quiet time after the sums are ready before new records are written, and the least time
 *  between two writes. */
export const WRITE_DELAY_MS = 2000;
export const WRITE_GAP_MS = 5000;

// Per unlocked journal: the stored records (read once), whether the pool has them, the records
// computed since the last write, and the keys of the last prepared list's texts in list order.
let stored: Promise<StoredCache | null> | null = null;
let poolLoaded = false;
// Once handed to a pool the records are not kept here; a pool started after the last one was let
// go reads them again only for a change that leaves many entries to compute.
let recordsHanded = false;
let fresh: Uint8Array[] = [];
let freshVersion = "";
let listKeys: Uint8Array[] = [];
let writeTimer: (() => void) | null = null;
let writing = false;
let lastWrite = -Infinity;
let writesAllowed = true;

// Each run's words arrive as strings of their own; the runs kept hold each word once.
let wordsSeen = new Map<string, string>();

function shareWords(words: string[]): void {
  for (let i = 0; i < words.length; i++) {
    const known = wordsSeen.get(words[i]!);
    if (known === undefined) wordsSeen.set(words[i]!, words[i]!);
    else words[i] = known;
  }
}

function forgetRecords(): void {
  wordsSeen = new Map();
  stored = null;
  poolLoaded = false;
  recordsHanded = false;
  fresh = [];
  listKeys = [];
  lastWrite = -Infinity;
  writeTimer?.();
  writeTimer = null;
}

function concat(parts: readonly Uint8Array[]): Uint8Array {
  let n = 0;
  for (const p of parts) n += p.length;
  const out = new Uint8Array(n);
  n = 0;
  for (const p of parts) {
    out.set(p, n);
    n += p.length;
  }
  return out;
}

function scheduleWrite(): void {
  const store = storeFor();
  if (!store || fresh.length === 0 || writeTimer || writing || !writesAllowed) return;
  const wait = Math.min(WRITE_GAP_MS, Math.max(WRITE_DELAY_MS, lastWrite + WRITE_GAP_MS - performance.now()));
  writeTimer = afterQuiet(wait, () => {
    writeTimer = null;
    // A list being prepared writes when it is done.
    if (!writesAllowed || fresh.length === 0 || preparing) return;
    const add = toBase64(concat(fresh));
    const keep = toBase64(concat(listKeys));
    const version = freshVersion;
    fresh = [];
    writing = true;
    lastWrite = performance.now();
    store
      .write(version, keep, add)
      // Only a cache: a failed write (the vault locked meanwhile) costs a later recomputation.
      .catch(() => {})
      .finally(() => {
        writing = false;
        scheduleWrite();
        scheduleGiveBack();
      });
  });
}

/** False while other work needs the window (an import saving): no records are written then. */
export function setRecordWrites(allowed: boolean): void {
  writesAllowed = allowed;
  if (allowed) scheduleWrite();
  else {
    writeTimer?.();
    writeTimer = null;
  }
}

/** New runs, and the adding up of runs, wait until keys and pointer have been left alone this
 *  long: on two cores, the workers would otherwise take the core a keystroke or a save needs, and
 *  the objects the adding makes bring collections that fall between keys. */
export const HOLD_FOR_INPUT_MS = 1000;

// While the screen waits for the sums, they come first.
let wanted = false;
let wake: (() => void) | null = null;

/** True while the Patterns screen is shown: runs go on whatever the user does. */
export function setPatternsWanted(on: boolean): void {
  wanted = on;
  if (on) wake?.();
}

/** Resolves once the user has left keys and pointer alone for a while, or the screen waits. */
function inputLeftAlone(): Promise<void> {
  return new Promise((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const go = () => {
      clearTimeout(timer);
      if (wake === go) wake = null;
      resolve();
    };
    const check = () => {
      const left = HOLD_FOR_INPUT_MS - sinceInput();
      // Never more than the hold (a clock that started again, as under test timers).
      if (wanted || left <= 0 || left > HOLD_FOR_INPUT_MS) go();
      else timer = setTimeout(check, left);
    };
    wake = go;
    check();
  });
}

// At most one list is being prepared: the latest. Dropping it on a change also lets a locked
// journal's entries go.
let preparing: { entries: readonly PatternEntry[]; timer: ReturnType<typeof setTimeout>; done: number } | null = null;
const listeners = new Set<() => void>();

function stopPreparing(): void {
  if (preparing) clearTimeout(preparing.timer);
  preparing = null;
  clearTimeout(retiring);
  retiring = setTimeout(retirePool, POOL_IDLE_MS);
}

function announce(): void {
  for (const l of listeners) l();
}

// For the benchmarks: when the latest list's preparation started, had the stored records, and
// had its sums.
function mark(stage: string): void {
  performance.clearMarks(`veyra:patterns-${stage}`);
  performance.mark(`veyra:patterns-${stage}`);
}

async function prepare(entries: readonly PatternEntry[]): Promise<void> {
  const me = preparing!;
  mark("start");
  const len = entries.length;
  const bounds: [number, number][] = [];
  const head = len % PREPARE_CHUNK;
  if (head) bounds.push([0, head]);
  for (let s = head; s < len; s += PREPARE_CHUNK) bounds.push([s, s + PREPARE_CHUNK]);

  clearTimeout(retiring);
  pool ??= makePool();
  const runner = pool;
  const kept = new Map<PatternEntry, Run>();
  let sent = 0;
  const knownRun = (from: number, to: number): Run | null => {
    const known = runs.get(entries[from]!);
    return known && known.refs.length === to - from && sameRefs(known.refs, entries, from) ? known : null;
  };
  if (!poolLoaded) {
    let toCompute = 0;
    if (recordsHanded) for (const b of bounds) if (!knownRun(...b)) toCompute += b[1] - b[0];
    if (!recordsHanded || toCompute > REREAD_RECORDS) {
      stored ??= storeFor()?.read().catch(() => null) ?? null;
      const got = await stored;
      if (preparing !== me) return;
      if (got && !poolLoaded && typeof got.version === "string" && typeof got.records === "string") runner.load(got);
      stored = null;
      recordsHanded = true;
    }
    poolLoaded = true;
  }
  mark("records");
  const start = ([from, to]: [number, number]): Promise<Run> => {
    const known = knownRun(from, to);
    if (known) {
      kept.set(entries[from]!, known);
      return Promise.resolve(known);
    }
    const refs = entries.slice(from, to);
    const items = refs.map(chunkItem);
    // Metrics already held are read here: copying them to a worker costs more than adding them.
    const texts = items.reduce((n, it) => n + ("text" in it ? 1 : 0), 0);
    sent += texts;
    const answer: Promise<Run> = texts > 0
      ? runner.run(items).then((a) => {
          if (a.fresh.length > 0) {
            fresh.push(a.fresh);
            freshVersion = a.version;
          }
          shareWords(a.result.words);
          return { refs, result: keepResult(a.result), keys: a.keys };
        })
      : Promise.resolve({ refs, result: keepResult(foldChunk(items)), keys: null });
    return answer.then((run) => {
      kept.set(entries[from]!, run);
      return run;
    });
  };
  // A few runs under way at a time, each sent in a task of its own: each holds its entries'
  // texts until it is answered. A run to compute waits while the user types or points; the
  // order in which runs are added stays the list's.
  const results: Promise<Run>[] = [];
  // Adding up even known runs makes a few objects per entry (some 25 MB at 100,000 entries):
  // not while the user types, when the collections they bring would fall between keys.
  await inputLeftAlone();
  if (preparing !== me) return;
  const fold = new ChunkedFold(entries);
  const turn = () => new Promise((r) => setTimeout(r, 0));
  for (let i = 0; i < bounds.length; i++) {
    while (results.length < bounds.length && results.length - i < IN_FLIGHT) {
      const next = bounds[results.length]!;
      if (!knownRun(...next)) {
        await inputLeftAlone();
        if (preparing !== me) return;
      }
      results.push(start(next));
      await turn();
      if (preparing !== me) return;
    }
    const run = await results[i]!;
    if (preparing !== me) return;
    // Begun in a pause, the adding stops again when the keys are taken up.
    await inputLeftAlone();
    if (preparing !== me) return;
    fold.add(keptChunk(run.result));
    me.done = fold.count;
    announce();
  }
  // Figures drawn from the listing's summary stay: these runs are only for the next change.
  if (!cache.has(entries)) {
    // The figures are made in one task (some 60 ms at 100,000 entries): not while the user types.
    await inputLeftAlone();
    if (preparing !== me) return;
    const p = fold.finish();
    cache.set(entries, p);
    summed(entries, p);
  }
  mark("ready");
  runs = kept;
  preparing = null;
  if (sent >= GIVE_BACK_FROM) giveBackDue = true;
  announce();
  const keys: Uint8Array[] = [];
  for (const [from] of bounds) {
    const k = kept.get(entries[from]!)?.keys;
    if (k) keys.push(k);
  }
  listKeys = keys;
  scheduleWrite();
  retiring = setTimeout(retirePool, POOL_IDLE_MS);
}

/**
 * Starts computing a list's aggregates while the window is idle: each entry's metrics are read
 * or computed in workers, and the sums are added up here in list order, so the numbers are the
 * ones `computePatterns` gives.
 */
export function preparePatterns(entries: readonly PatternEntry[]): void {
  latest = entries;
  if (preparing?.entries === entries) return;
  stopPreparing();
  if (entries.length === 0) {
    runs = new Map();
    pool?.close();
    pool = null;
    forgetRecords();
    for (const cancel of summary?.cancel ?? []) cancel();
    summary = null;
    latest = null;
    return;
  }
  // Figures drawn from a listing's summary need no records until its runs are worked out.
  if (cache.has(entries)) return;
  // Read while the list settles, so that the first runs find the records there.
  if (!recordsHanded) stored ??= storeFor()?.read().catch(() => null) ?? null;
  startPreparing(entries, PREPARE_DELAY_MS);
}

function startPreparing(entries: readonly PatternEntry[], delay: number): void {
  const me = {
    entries,
    done: 0,
    timer: setTimeout(() => {
      prepare(entries).catch((err: unknown) => {
        console.error("patterns:", err);
        if (preparing === me) preparing = null;
      });
    }, delay),
  };
  preparing = me;
}

// ---- the finished figures of a whole listing, kept under its digest ----

/** Quiet time after a list is drawn from its summary before its runs are worked out anyway, so
 *  that the next change (a save) computes only its own run. */
export const WARM_DELAY_MS = 10_000;

// The list last handed to preparePatterns: the one the screens show.
let latest: readonly PatternEntry[] | null = null;

// Lists the journal says are a listing of the vault (whole), or its newest entries (a part).
const listings = new WeakMap<readonly PatternEntry[], { digest: string; whole: boolean }>();

// The latest listing's summary: read once, then given to its part and to its whole list.
let summary: {
  digest: string;
  total: number;
  part: readonly PatternEntry[] | null;
  whole: readonly PatternEntry[] | null;
  read: ReturnType<typeof fromSummary> | undefined; // undefined while being read
  /** True once this machine holds the listing's figures (read, or written since). */
  kept: boolean;
  cancel: (() => void)[];
} | null = null;

/** The stored entries of a listing as the screens hold them: a listed entry's metrics are
 *  computed from its text when read, so every one of them has metrics. */
function listedDated(entries: readonly PatternEntry[], count: number): PatternEntry[] {
  if (count !== entries.length) return datedList(entries);
  return sortByDate(entries.slice());
}

function adoptSummary(): void {
  const s = summary;
  const got = s?.read;
  if (!s || !got) return;
  const { figures, first, last, datedCount } = got;
  if (s.part && !cache.has(s.part)) {
    // Only the first and last dated entries are read (for the dates shown) until the list is in.
    const ends: PatternEntry[] = [];
    if (first !== null) ends.push({ date: first, metrics: null });
    if (last !== null && datedCount > 1) ends.push({ date: last, metrics: null });
    const p = withDated(figures, () => ends);
    spans.set(p, [first ?? undefined, last ?? undefined]);
    cache.set(s.part, p);
  }
  const whole = s.whole;
  if (whole && !cache.has(whole)) {
    const p = withDated(figures, () => listedDated(whole, datedCount));
    spans.set(p, [first ?? undefined, last ?? undefined]);
    cache.set(whole, p);
    mark("ready");
    if (preparing?.entries === whole) stopPreparing();
    s.cancel.push(
      afterQuiet(WARM_DELAY_MS, () => {
        if (latest === whole && !preparing && summary === s) startPreparing(whole, 0);
      }),
    );
  }
  announce();
}

/**
 * Tells Patterns that `entries` is the vault's listing of `digest` (`total` entries), whole or its
 * newest part. When this machine kept that listing's figures, they are what the screen shows for
 * it, whole or not, without computing anything; otherwise they are kept once computed.
 */
export function noteListing(entries: readonly PatternEntry[], digest: string | undefined, total: number): void {
  if (!digest) return;
  const whole = entries.length === total;
  listings.set(entries, { digest, whole });
  if (summary?.digest !== digest || summary.total !== total) {
    for (const cancel of summary?.cancel ?? []) cancel();
    const me: NonNullable<typeof summary> = { digest, total, part: null, whole: null, read: undefined, kept: false, cancel: [] };
    summary = me;
    const store = storeFor();
    const read = store?.readSummary?.(digest, SUMMARY_VERSION).catch(() => "") ?? Promise.resolve("");
    void read.then((text) => {
      if (summary !== me) return;
      me.read = text ? fromSummary(text, total) : null;
      me.kept ||= me.read !== null;
      if (me.read) mark("summary");
      adoptSummary();
    });
  }
  if (whole) summary.whole = entries;
  else summary.part = entries;
  adoptSummary();
}

// The first and last dates of figures read from a summary, whose `dated` is worked out only when
// read.
const spans = new WeakMap<Patterns, [string | undefined, string | undefined]>();

/** The dates of the first and last dated entries. */
export function dateSpan(p: Patterns): [string | undefined, string | undefined] {
  return spans.get(p) ?? [p.dated[0]?.date, p.dated[p.dated.length - 1]?.date];
}

/** Whether the figures of `entries`, the newest part of a listing, are at hand already. */
export function partReady(entries: readonly PatternEntry[]): boolean {
  return listings.get(entries)?.whole === false && cache.has(entries);
}

/** Whether two lists show the same figures (the part and the whole of one listing). */
export function sameFigures(a: readonly PatternEntry[], b: readonly PatternEntry[]): boolean {
  const pa = cache.get(a);
  const pb = cache.get(b);
  return !!pa && !!pb && pa.daily === pb.daily && pa.topWords === pb.topWords;
}

// Figures computed for a whole listing are kept under its digest, once the window is quiet.
function summed(entries: readonly PatternEntry[], p: Patterns): void {
  const note = listings.get(entries);
  const s = summary;
  const store = storeFor();
  if (!note?.whole || !s || s.digest !== note.digest || s.kept || !store?.writeSummary) return;
  const write = () => {
    if (summary !== s || s.kept) return;
    // Not while an import saves: the next quiet moment.
    if (!writesAllowed) return void s.cancel.push(afterQuiet(WRITE_GAP_MS, write));
    const text = summaryText(p);
    if (text === null) return;
    s.kept = true;
    // Only a cache: a failed write costs the next unlock a computation.
    store.writeSummary!(s.digest, SUMMARY_VERSION, text).catch(() => {});
  };
  s.cancel.push(afterQuiet(WRITE_DELAY_MS, write));
}

/** The aggregates of an entry list, computed here and now unless already prepared. */
export function patternsFor(entries: readonly PatternEntry[]): Patterns {
  let p = cache.get(entries);
  if (!p) {
    p = computePatterns(entries);
    cache.set(entries, p);
    if (preparing?.entries === entries) stopPreparing();
    if (entries.length > 0) mark("ready");
    summed(entries, p);
  }
  return p;
}

/** The aggregates if ready (a short list is summed at once), else null while they are prepared;
 *  `done` counts the entries added so far. */
export function readyPatterns(entries: readonly PatternEntry[]): { patterns: Patterns | null; done: number } {
  const p = cache.get(entries);
  if (p) return { patterns: p, done: entries.length };
  if (entries.length <= SUM_IN_PLACE) return { patterns: patternsFor(entries), done: entries.length };
  if (preparing?.entries !== entries) preparePatterns(entries);
  return { patterns: null, done: preparing?.entries === entries ? preparing.done : 0 };
}

/** Calls back as preparation moves on or ends. */
export function onPatternsProgress(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
