// Local text metrics: a bag-of-words count against fixed word sets. Pure and synchronous; it runs
// on every keystroke of the composer, so each token costs one hash lookup.
import type { Metrics } from "../shell/types";
import * as W from "../data/wordSets";

// Bit positions of the counted sets inside one membership mask per word.
const COUNTED = [
  ["positive", W.positiveWords],
  ["negative", W.negativeWords],
  ["i", W.iWords],
  ["we", W.weWords],
  ["you", W.youWords],
  ["they", W.theyWords],
  ["future", W.futureWords],
  ["past", W.pastWords],
  ["intensifier", W.intensifierWords],
  ["insight", W.insightWords],
  ["causal", W.causalWords],
  ["tentative", W.tentativeWords],
  ["certainty", W.certaintyWords],
  ["discrepancy", W.discrepancyWords],
  ["negation", W.negationWords],
  ["action", W.actionWords],
  ["being", W.beingWords],
  ["abstract", W.abstractWords],
  ["concrete", W.concreteWords],
  ["anxiety", W.anxietyWords],
  ["anger", W.angerWords],
  ["sadness", W.sadnessWords],
  ["joy", W.joyWords],
  ["function", W.functionWords],
] as const;

type SetName = (typeof COUNTED)[number][0];
const BIT = Object.fromEntries(COUNTED.map(([name], i) => [name, i])) as Record<SetName, number>;
const FUNCTION_BIT = 1 << BIT.function;

const MEMBERSHIP: Map<string, number> = (() => {
  const m = new Map<string, number>();
  COUNTED.forEach(([, words], bit) => {
    for (const w of words) m.set(w, (m.get(w) ?? 0) | (1 << bit));
  });
  return m;
})();

const TOKEN_RE = /\b[a-z']+\b/g;

/** The ordered tokens of a text: runs of a-z and inner apostrophes, after lower-casing. */
export function tokenize(text?: string | null): string[] {
  return (text ?? "").toLowerCase().match(TOKEN_RE) ?? [];
}

function countSentences(text: string): number {
  let n = 0;
  for (const piece of text.split(/[.!?]+/)) if (/\S/.test(piece)) n++;
  return Math.max(n, 1);
}

function countQuestionMarks(text: string): number {
  let q = 0;
  for (let i = text.indexOf("?"); i !== -1; i = text.indexOf("?", i + 1)) q++;
  return q;
}

export function computeMetrics(text?: string | null): Metrics {
  const raw = text ?? "";
  const tokens = tokenize(raw);
  const wordCount = tokens.length;
  const sentenceCount = countSentences(raw);
  const q = countQuestionMarks(raw);

  const counts = new Array<number>(COUNTED.length).fill(0);
  // A Map, not an object, while counting: tokens such as "constructor" must not meet prototype keys.
  const freq = new Map<string, number>();
  const distinct = new Set<string>();
  let totalLen = 0;
  for (const t of tokens) {
    totalLen += t.length;
    distinct.add(t);
    let mask = MEMBERSHIP.get(t) ?? 0;
    if (!(mask & FUNCTION_BIT) && t.length > 2) freq.set(t, (freq.get(t) ?? 0) + 1);
    for (let bit = 0; mask !== 0; bit++, mask >>>= 1) if (mask & 1) counts[bit]++;
  }
  const c = (name: SetName) => counts[BIT[name]];
  const positive = c("positive");
  const negative = c("negative");
  const pastCount = c("past");
  const futureCount = c("future");
  const per = (n: number) => (wordCount === 0 ? 0 : n / wordCount);

  return {
    wordCount,
    sentenceCount,
    valence: wordCount === 0 ? 0 : (positive - negative) / Math.max(positive + negative, 1),
    selfFocus: per(c("i")),
    intensity: per(c("intensifier")),
    questionDensity: q / sentenceCount,
    futureRatio: futureCount + pastCount === 0 ? 0.5 : futureCount / (futureCount + pastCount),
    pastCount,
    futureCount,
    richness: per(distinct.size),
    avgWordLen: per(totalLen),
    wordFreq: Object.fromEntries(freq),
    positive,
    negative,
    linguistic: {
      i: c("i"),
      we: c("we"),
      you: c("you"),
      they: c("they"),
      insight: c("insight"),
      causal: c("causal"),
      tentative: c("tentative"),
      certainty: c("certainty"),
      discrepancy: c("discrepancy"),
      negation: c("negation"),
      action: c("action"),
      being: c("being"),
      abstract: c("abstract"),
      concrete: c("concrete"),
    },
    emotions: { anxiety: c("anxiety"), anger: c("anger"), sadness: c("sadness"), joy: c("joy") },
  };
}
