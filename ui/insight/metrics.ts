// Local text metrics: a bag-of-words count against fixed word sets. Pure and synchronous; it runs
// on every keystroke of the composer, so each token costs one hash lookup.
import type { Metrics } from "../base/types";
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

// A word char for \b: [A-Za-z0-9_]; a token char: [A-Za-z'].
const WORD_CHAR = (() => {
  const t = new Uint8Array(128);
  for (let c = 48; c <= 57; c++) t[c] = 1;
  for (let c = 65; c <= 90; c++) t[c] = t[c + 32] = 3; // a letter: a word char and a token char
  t[95] = 1;
  t[39] = 2; // the apostrophe: a token char only
  return t;
})();

/**
 * computeMetrics(text).wordCount alone, without a lowered copy or a token kept. On an ASCII text
 * lowering changes no class, so the tokens are counted in the text as it stands: a token lies in a
 * run of letters and apostrophes, and such a run holds one exactly when it holds two word
 * boundaries (the pattern takes the first and, greedily, the last).
 */
export function countWords(text?: string | null): number {
  const t = text ?? "";
  let n = 0;
  let bounds = 0; // in the current run, up to 2
  let inRun = false;
  let prevWord = false;
  for (let i = 0; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (c >= 128) return tokenize(t).length;
    const k = WORD_CHAR[c]!;
    const word = (k & 1) === 1;
    if (k & 2) {
      if (!inRun) {
        inRun = true;
        bounds = 0;
      }
      if (word !== prevWord && bounds < 2) bounds++;
    } else if (inRun) {
      if (word !== prevWord && bounds < 2) bounds++;
      if (bounds === 2) n++;
      inRun = false;
    }
    prevWord = word;
  }
  if (inRun && prevWord && bounds < 2) bounds++;
  if (inRun && bounds === 2) n++;
  return n;
}

// One scan for both: pieces between runs of . ! ? that hold a non-blank, and the "?" count.
function scanSentences(text: string): { sentences: number; questions: number } {
  let sentences = 0;
  let questions = 0;
  let pieceHasText = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 46 || c === 33 || c === 63) {
      if (c === 63) questions++;
      if (pieceHasText) sentences++;
      pieceHasText = false;
    } else if (!pieceHasText && !isWhitespace(c)) {
      pieceHasText = true;
    }
  }
  if (pieceHasText) sentences++;
  return { sentences: Math.max(sentences, 1), questions };
}

// The characters \s matches.
function isWhitespace(c: number): boolean {
  if (c === 32 || (c >= 9 && c <= 13)) return true;
  if (c < 160) return false;
  return (
    c === 160 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

export function computeMetrics(text?: string | null): Metrics {
  const raw = text ?? "";
  const tokens = tokenize(raw);
  const wordCount = tokens.length;
  const { sentences: sentenceCount, questions: q } = scanSentences(raw);

  const counts = new Array<number>(COUNTED.length).fill(0);
  // Occurrences of every distinct token. A Map, not an object: tokens such as "constructor"
  // must not meet prototype keys.
  const seen = new Map<string, number>();
  let totalLen = 0;
  for (const t of tokens) {
    totalLen += t.length;
    seen.set(t, (seen.get(t) ?? 0) + 1);
  }
  const wordFreq: Record<string, number> = {};
  for (const [t, n] of seen) {
    let mask = MEMBERSHIP.get(t) ?? 0;
    if (!(mask & FUNCTION_BIT) && t.length > 2) {
      // Tokens are [a-z']+, so "__proto__" can never arrive here; plain assignment is safe.
      wordFreq[t] = n;
    }
    for (let bit = 0; mask !== 0; bit++, mask >>>= 1) if (mask & 1) counts[bit] = (counts[bit] ?? 0) + n;
  }
  const c = (name: SetName) => counts[BIT[name]] ?? 0;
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
    richness: per(seen.size),
    avgWordLen: per(totalLen),
    wordFreq,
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
