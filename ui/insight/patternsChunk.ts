// The part of the Patterns sums that needs each entry's metrics, for a run of consecutive entries:
// run in a worker so a long journal's metrics are computed off the window's thread. What comes
// back is what the sums read of each entry, so the window adds it up in list order exactly as
// it would have from the entries themselves.
import type { Metrics } from "../base/types";
import { computeMetrics } from "./metrics";

export const LINGUISTIC_KEYS = [
  "i", "we", "you", "they", "insight", "causal", "tentative", "certainty",
  "discrepancy", "negation", "action", "being", "abstract", "concrete",
] as const;

/** An entry as sent: its metrics when it holds them, else its text to compute them from. */
export type ChunkItem = { metrics: Partial<Metrics> | null | undefined } | { text: string };

export const FEELINGS = ["anxiety", "anger", "sadness", "joy"] as const;

// One row of numbers per entry. Flags are 1 or 0; values are as `num` reads them.
export const R = {
  hasMetrics: 0,
  valence: 1,
  selfFocus: 2,
  richness: 3,
  questionDensity: 4,
  wordCount: 5,
  hasLinguistic: 6,
  linguistic: 7, // 14 values, in LINGUISTIC_KEYS order
  hasEmotions: 7 + LINGUISTIC_KEYS.length,
  emotions: 8 + LINGUISTIC_KEYS.length, // 4 values, in FEELINGS order
  width: 8 + LINGUISTIC_KEYS.length + FEELINGS.length,
} as const;

export interface ChunkResult {
  rows: Float64Array;
  /** Word totals over the run, in first-seen order. */
  words: string[];
  counts: number[];
}

export const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/**
 * Writes an entry's row at `o` and adds its word counts to `cells`; with `words` and `counts`
 * given, also lists the counts it added, in the order it added them.
 */
export function foldEntry(
  m: Partial<Metrics> | null | undefined,
  rows: Float64Array,
  o: number,
  cells: Map<string, { n: number }>,
  words?: string[],
  counts?: number[],
): void {
  if (m == null || typeof m !== "object") return;
  rows[o + R.hasMetrics] = 1;
  rows[o + R.valence] = num(m.valence);
  rows[o + R.selfFocus] = num(m.selfFocus);
  rows[o + R.richness] = num(m.richness);
  rows[o + R.questionDensity] = num(m.questionDensity);
  rows[o + R.wordCount] = num(m.wordCount);
  const ling = m.linguistic;
  if (ling && typeof ling === "object") {
    rows[o + R.hasLinguistic] = 1;
    for (let k = 0; k < LINGUISTIC_KEYS.length; k++) rows[o + R.linguistic + k] = num(ling[LINGUISTIC_KEYS[k]!]);
  }
  const em = m.emotions;
  if (em && typeof em === "object") {
    rows[o + R.hasEmotions] = 1;
    for (let k = 0; k < FEELINGS.length; k++) rows[o + R.emotions + k] = num(em[FEELINGS[k]!]);
  }
  const freq = m.wordFreq;
  if (!freq || typeof freq !== "object") return;
  const keys = Object.keys(freq);
  for (let k = 0; k < keys.length; k++) {
    const word = keys[k]!;
    const n = num(freq[word]);
    if (n === 0) continue;
    addCount(cells, word, n);
    words?.push(word);
    counts?.push(n);
  }
}

export function addCount(cells: Map<string, { n: number }>, word: string, n: number): void {
  const cell = cells.get(word);
  if (cell) cell.n += n;
  else cells.set(word, { n });
}

/** The run's word totals, in first-seen order. */
export function chunkResult(rows: Float64Array, cells: Map<string, { n: number }>): ChunkResult {
  const words: string[] = [];
  const counts: number[] = [];
  for (const [word, cell] of cells) {
    words.push(word);
    counts.push(cell.n);
  }
  return { rows, words, counts };
}

export function foldChunk(items: readonly ChunkItem[]): ChunkResult {
  const rows = new Float64Array(items.length * R.width);
  const cells = new Map<string, { n: number }>();
  for (let i = 0; i < items.length; i++) {
    const item = items[i]!;
    foldEntry("text" in item ? computeMetrics(item.text) : item.metrics, rows, i * R.width, cells);
  }
  return chunkResult(rows, cells);
}
