import { describe, expect, it } from "vitest";
import { PROFILE_DIMENSIONS, writerProfiles } from "../data/writerProfiles";
import type { Profile } from "../data/writerProfiles";
import {
  adjectiveScores, computeProfile, cosineNearness, nearestWriters, sharedPhrases, styleAdjectives, styleFingerprint,
  styleProse, voiceSummary,
} from "./fingerprint";
import type { VoiceTotals } from "./patterns";

const ZERO = Object.fromEntries(PROFILE_DIMENSIONS.map((d) => [d, 0])) as Profile;
const profile = (p: Partial<Profile>): Profile => ({ ...ZERO, ...p });
const voice = (v: Partial<VoiceTotals>): VoiceTotals => ({
  i: 0, we: 0, you: 0, they: 0, insight: 0, causal: 0, tentative: 0, certainty: 0, discrepancy: 0,
  negation: 0, action: 0, being: 0, abstract: 0, concrete: 0, words: 0, questionDensityAvg: 0, ...v,
});

describe("computeProfile", () => {
  it("a journal whose only pronouns are we is plural, relational and reaches toward people", () => {
    const p = computeProfile(voice({ we: 12, words: 200 }), [], 200);
    expect(p.self).toBe(0);
    expect(p.plural).toBe(1);
    expect(adjectiveScores(p)).toContainEqual({ word: "Relational", score: 2 });
    expect(styleProse(p)).toContain("reaching toward the people in your life");
  });

  it("without tentative or certainty words it is declarative with score 1", () => {
    const p = computeProfile(voice({ i: 3, words: 200 }), [], 200);
    expect(p.tentative).toBe(0);
    expect(adjectiveScores(p)).toContainEqual({ word: "Declarative", score: 1 });
    expect(styleProse(p)).toContain("writing in declaratives");
  });

  it.each([
    ["discrep", { discrepancy: 10, words: 300 }, 1], // one thirtieth reaches 1
    ["discrep", { discrepancy: 20, words: 300 }, 1], // and stays capped
    ["discrep", { discrepancy: 5, words: 300 }, 0.5],
    ["question", { questionDensityAvg: 0.1 }, 0.4],
    ["question", { questionDensityAvg: 2 }, 1],
    ["cognitive", { insight: 2, causal: 2, words: 200 }, 0.5],
    ["tentative", { tentative: 3, certainty: 1 }, 0.75],
    ["concrete", { concrete: 1, abstract: 3 }, 0.25],
    ["action", { action: 2, being: 2 }, 0.5],
  ] as const)("%s from %o is %s", (dim, v, expected) => {
    const totals = voice(v);
    expect(computeProfile(totals, [], totals.words)[dim]).toBeCloseTo(expected);
  });

  it("category shares come from the terrain counts, times 50, capped at 1", () => {
    const p = computeProfile(voice({ words: 1000 }), [
      { key: "body", count: 10 },
      { key: "spirit", count: 30 },
      { key: "loss", count: 1 },
    ], 1000);
    expect(p).toMatchObject({ bodyShare: 0.5, spiritShare: 1, lossShare: 0.05, craftShare: 0 });
  });

  it("every quotient is 0 when its divisor is 0", () => {
    expect(computeProfile(voice({}), [], 0)).toEqual(ZERO);
  });
});

describe("nearness and shared phrases", () => {
  it("an all-zero profile is 0 near every writer; the matches are the first three rows, sharing nothing", () => {
    for (const w of writerProfiles) expect(cosineNearness(ZERO, w.profile)).toBe(0);
    const m = nearestWriters(ZERO);
    expect(m.map((x) => x.name)).toEqual(writerProfiles.slice(0, 3).map((w) => w.name));
    expect(m.every((x) => x.shared.length === 0)).toBe(true);
  });

  it("nearness is the cosine: 1 for parallel profiles, missing values count as 0", () => {
    expect(cosineNearness(profile({ self: 0.2, action: 0.4 }), profile({ self: 0.4, action: 0.8 }))).toBeCloseTo(1);
    expect(cosineNearness({ self: 1 }, profile({ self: 1, plural: 1 }))).toBeCloseTo(Math.SQRT1_2);
  });

  it.each([
    [0.5, 0.5, ["inward turn"]], // score 0.5
    [0.9, 0.1, []], // score 0.1
    [0.25, 0.25, []], // score 0.25 is not above 0.25
  ])("user %s against writer %s shares %o", (u, a, phrases) => {
    expect(sharedPhrases(profile({ self: u }), profile({ self: a }))).toEqual(phrases);
  });

  it("keeps the three best scores, ties in dimension order", () => {
    const same = profile({ self: 0.6, plural: 0.6, tentative: 0.9, concrete: 0.6, action: 0.6 });
    expect(sharedPhrases(same, same)).toEqual(["way of holding things lightly", "inward turn", "communal voice"]);
  });

  it("matches sort by nearness, best first", () => {
    const hemingway = writerProfiles.find((w) => w.name === "Ernest Hemingway")!;
    const m = nearestWriters(hemingway.profile);
    expect(m[0]!.name).toBe("Ernest Hemingway");
    expect(m[0]!.sim).toBeCloseTo(1);
    expect(m[0]!.sim).toBeGreaterThanOrEqual(m[1]!.sim);
  });
});

describe("adjectives and prose", () => {
  it("keep the four best scores, ties in rule order", () => {
    // Embodied 0.9, Sensory 0.81, Reflective 1, Declarative 1, Contemplative 1, Inward 0.9
    const p = profile({ bodyShare: 0.9, self: 0.9 });
    expect(styleAdjectives(p)).toEqual(["Reflective", "Declarative", "Contemplative", "Embodied"]);
  });

  it.each([
    [profile({ concrete: 0.5, tentative: 0.5, action: 0.5 }), "A voice still finding its dominant register."],
    [profile({ concrete: 0.5, tentative: 0.5, bodyShare: 0.6 }), "Alive in your senses."],
    [
      profile({ concrete: 0.7, self: 0.7, tentative: 0.7, cognitive: 0.6, discrep: 0.6, lossShare: 0.4 }),
      "Grounded in what you can see and touch, turned mostly inward, willing to hold things in question, working things out as you write.",
    ],
    [profile({ concrete: 0.2, tentative: 0.5, spiritShare: 0.3 }), "Drawn to ideas and abstractions, open to a register beyond the ordinary."],
  ])("prose %#", (p, sentence) => {
    expect(styleProse(p)).toBe(sentence);
  });
});

describe("voiceSummary", () => {
  const fp = styleFingerprint(voice({ i: 8, we: 2, tentative: 1, certainty: 4, concrete: 6, abstract: 1, words: 1234 }), [{ key: "body", count: 20 }])!;
  const terrain = [
    { label: "The Body", top: ["hand", "heart", "skin", "eyes"] },
    { label: "Time", top: ["year"] },
  ];

  it("has one line per part, in order, with nearness as whole percentages", () => {
    const lines = voiceSummary(fp, terrain, [{ word: "hand" }, { word: "river" }], 1234).split("\n");
    expect(lines[0]).toBe("STYLE ADJECTIVES: " + fp.adjectives.join(", "));
    expect(lines[1]).toMatch(/^NEAREST AUTHOR NEIGHBORS: [^,]+ \(\d+%\), [^,]+ \(\d+%\), [^,]+ \(\d+%\)$/);
    expect(lines[1]).toContain(`${fp.matches[0]!.name} (${(fp.matches[0]!.sim * 100).toFixed(0)}%)`);
    expect(lines[2]).toBe("DOMINANT LEXICAL TERRITORIES (top 5): The Body [hand, heart, skin]; Time [year]");
    expect(lines[3]).toBe("MOST RECURRING WORDS (top 12): hand, river");
    expect(lines[4]).toBe("PROFILE TENDENCIES: inward, declarative, concrete, body-aware");
    expect(lines[5]).toBe("TOTAL WORDS WRITTEN: 1234");
    expect(lines).toHaveLength(6);
  });

  it("leaves out what has no data but always ends with the total", () => {
    const text = voiceSummary(fp, [], [], 1234);
    expect(text).not.toContain("TERRITORIES");
    expect(text).not.toContain("RECURRING");
    expect(text.endsWith("\nTOTAL WORDS WRITTEN: 1234")).toBe(true);
    expect(voiceSummary(null, [], [], 0)).toBe("TOTAL WORDS WRITTEN: 0");
  });
});

describe("the writer table", () => {
  it("holds fifteen distinct writers, three-trait bios and values in 0..1 with two decimals at most", () => {
    expect(writerProfiles).toHaveLength(15);
    expect(new Set(writerProfiles.map((w) => w.name)).size).toBe(15);
    for (const w of writerProfiles) {
      expect(w.bio.split(", ")).toHaveLength(3);
      for (const d of PROFILE_DIMENSIONS) {
        const v = w.profile[d];
        expect(v).toBeGreaterThanOrEqual(0);
        expect(v).toBeLessThanOrEqual(1);
        expect(Math.round(v * 100) / 100).toBe(v);
      }
    }
  });
});
