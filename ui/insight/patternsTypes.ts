// The shapes of what the Patterns screen draws, apart from the code that computes them, so the
// fingerprint, the summary kept between runs and the sums can all name them without a circle.
import type { Profile } from "../data/writerProfiles";
import type { Entry, Metrics } from "../base/types";
import type { FEELINGS, LINGUISTIC_KEYS } from "./patternsChunk";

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

export type LinguisticKey = (typeof LINGUISTIC_KEYS)[number];

export type VoiceTotals = Record<LinguisticKey, number> & { words: number; questionDensityAvg: number };

export type FeelingTotals = Record<(typeof FEELINGS)[number], number>;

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

export interface WriterMatch {
  name: string;
  bio: string;
  sim: number;
  shared: string[];
}

export interface Fingerprint {
  profile: Profile;
  adjectives: string[];
  prose: string;
  matches: WriterMatch[];
}
