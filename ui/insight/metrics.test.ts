import { describe, expect, it } from "vitest";
import { computeMetrics, countWords, tokenize } from "./metrics";
import * as W from "../data/wordSets";

describe("tokenize", () => {
  it.each([
    ["I was sad yesterday.", ["i", "was", "sad", "yesterday"]],
    ["Don't stop... ?!", ["don't", "stop"]],
    ["It’s fine", ["it", "s", "fine"]],
    ["'hello'", ["hello"]],
    ["abc123 def_ghi ok", ["ok"]],
    ["café au lait", ["caf", "au", "lait"]],
    ["HOPE", ["hope"]],
    ["", []],
    ["1'abc x'' ''", ["'abc", "x"]],
    ["1''2 _abc_ 9a a9 a'b'c it''s' x_y 'tis", ["''", "a'b'c", "it''s", "tis"]],
    ["rock'n'roll, don't-stop; end", ["rock'n'roll", "don't", "stop", "end"]],
    ["\u0130K \u212Aelvin", ["i", "k", "kelvin"]],
  ])("%j", (text, tokens) => {
    expect(tokenize(text)).toEqual(tokens);
    // The month view counts words without the tokens; the figure must be the same.
    expect(countWords(text)).toBe(tokens.length);
  });

  it("counts as many words as it finds tokens in short texts of every mix of the characters that matter", () => {
    const alphabet = "aZ'1_ .-é";
    let seed = 7;
    for (let k = 0; k < 3000; k++) {
      let t = "";
      for (let len = k % 11; len > 0; len--) {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        t += alphabet[(seed >>> 16) % alphabet.length];
      }
      expect(countWords(t), JSON.stringify(t)).toBe(tokenize(t).length);
    }
  });

  it("treats a missing text as empty", () => {
    expect(tokenize(undefined)).toEqual([]);
    expect(tokenize(null)).toEqual([]);
  });
});

describe("computeMetrics worked examples", () => {
  const cases: [string, Record<string, unknown>][] = [
    [
      "I was sad yesterday. Will I be happy tomorrow? Maybe!",
      {
        wordCount: 10, sentenceCount: 3, positive: 1, negative: 1, valence: 0, selfFocus: 0.2,
        questionDensity: 1 / 3, pastCount: 2, futureCount: 2, futureRatio: 0.5, richness: 0.9,
        avgWordLen: 4.1,
      },
    ],
    ["Don't stop... ?!", { wordCount: 2, sentenceCount: 1, questionDensity: 1 }],
    ["It’s fine", { wordCount: 3, wordFreq: { fine: 1 } }],
    ["?? ??", { sentenceCount: 1, questionDensity: 4 }],
    ["joy and calm", { valence: 1 }],
    ["sad and tired", { valence: -1 }],
    ["a table", { valence: 0 }],
    ["HOPE", { positive: 1, futureCount: 1, futureRatio: 1 }],
  ];
  it.each(cases)("%j", (text, expected) => {
    const m = computeMetrics(text) as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === "number") expect(m[key], key).toBeCloseTo(value, 12);
      else expect(m[key], key).toEqual(value);
    }
  });

  it("counts a token in every set it belongs to", () => {
    const hope = computeMetrics("hope");
    expect(hope.linguistic.discrepancy).toBe(1);
    const never = computeMetrics("never");
    expect([never.intensity, never.linguistic.certainty, never.linguistic.negation]).toEqual([1, 1, 1]);
    // garden is in two concrete categories but counts once for concrete
    expect(computeMetrics("garden").linguistic.concrete).toBe(1);
  });
});

describe("computeMetrics shape", () => {
  it("yields a complete zero object for empty or missing text", () => {
    for (const text of ["", undefined, null]) {
      expect(computeMetrics(text)).toEqual({
        wordCount: 0, sentenceCount: 1, valence: 0, selfFocus: 0, intensity: 0, questionDensity: 0,
        futureRatio: 0.5, pastCount: 0, futureCount: 0, richness: 0, avgWordLen: 0, wordFreq: {},
        positive: 0, negative: 0,
        linguistic: {
          i: 0, we: 0, you: 0, they: 0, insight: 0, causal: 0, tentative: 0, certainty: 0,
          discrepancy: 0, negation: 0, action: 0, being: 0, abstract: 0, concrete: 0,
        },
        emotions: { anxiety: 0, anger: 0, sadness: 0, joy: 0 },
      });
    }
  });

  it("keeps the documented key order", () => {
    expect(Object.keys(computeMetrics("x"))).toEqual([
      "wordCount", "sentenceCount", "valence", "selfFocus", "intensity", "questionDensity",
      "futureRatio", "pastCount", "futureCount", "richness", "avgWordLen", "wordFreq", "positive",
      "negative", "linguistic", "emotions",
    ]);
  });

  it("counts words that collide with object prototype names", () => {
    const m = computeMetrics("constructor constructor tostring");
    expect(m.wordFreq).toEqual({ constructor: 2, tostring: 1 });
  });

  it("leaves function words and short tokens out of wordFreq", () => {
    expect(computeMetrics("The river, the river: an ox ran").wordFreq).toEqual({ river: 2, ran: 1 });
  });
});

describe("word sets", () => {
  it.each([
    ["positiveWords", W.positiveWords, 58], ["negativeWords", W.negativeWords, 63],
    ["futureWords", W.futureWords, 28], ["pastWords", W.pastWords, 27],
    ["intensifierWords", W.intensifierWords, 25], ["insightWords", W.insightWords, 49],
    ["actionWords", W.actionWords, 133], ["beingWords", W.beingWords, 51],
    ["abstractWords", W.abstractWords, 60], ["functionWords", W.functionWords, 121],
  ] as const)("%s has %i distinct lower-case members", (_n, set, size) => {
    expect(new Set(set).size).toBe(size);
    for (const w of set) expect(w).toMatch(/^[a-z']+$/);
  });

  it("has twelve categories and a concrete union of four", () => {
    expect(W.wordCategories.map((c) => c.key)).toEqual([
      "body", "senses", "light", "time", "place", "love", "spirit", "craft", "loss", "threshold",
      "mind", "nature",
    ]);
    const four = W.wordCategories.filter((c) => ["body", "senses", "place", "nature"].includes(c.key));
    expect(new Set(W.concreteWords)).toEqual(new Set(four.flatMap((c) => c.words)));
  });
});
