import { describe, expect, it } from "vitest";
import { etymologyTable } from "../data/etymology";
import { etymologyStems, lookupEtymology } from "./etymology";

describe("lookupEtymology", () => {
  it.each([
    ["aching", "ache"], // rule 5, second stem
    ["tears", "tear"],
    ["darker", "dark"],
    ["quietly", "quiet"],
    ["hoped", "hope"], // rule 4, second stem
    ["lonely", "lonely"], // a key itself, before any rule
    ["Hope", "hope"],
    ["worries", null], // worri, worrie, worry: none is a key
    ["cried", null], // cri and crie are not keys, although cry is
    ["constructor", null], // never a member of the object prototype
    ["", null],
  ])("%s finds %s", (word, key) => {
    expect(lookupEtymology(word)).toBe(key === null ? null : etymologyTable[key]);
  });

  it("collects stems from every rule that applies, in rule order", () => {
    expect(etymologyStems("cries")).toEqual(["crie", "cri", "cry"]);
    expect(etymologyStems("walked")).toEqual(["walk", "walke"]);
    expect(etymologyStems("waking")).toEqual(["wak", "wake"]);
    expect(etymologyStems("water")).toEqual(["wat", "wate"]);
    expect(etymologyStems("sky")).toEqual([]);
  });
});

describe("the etymology table", () => {
  it("keeps the given rows as written", () => {
    expect(etymologyTable.ache).toEqual({ root: "Old English acan", meaning: "to suffer pain, hurt" });
    expect(etymologyTable.grief).toEqual({ root: "Old French grief", meaning: "wrong, grievance; from Latin gravis, heavy" });
    expect(etymologyTable.hope).toEqual({ root: "Old English hopa", meaning: "confidence in the future; expectation" });
    expect(etymologyTable.write).toEqual({
      root: "Old English writan",
      meaning: "to score, outline, draw the figure of; the original sense was carving",
    });
  });

  it("has 141 lower-case keys and a root and meaning on every row", () => {
    expect(Object.keys(etymologyTable)).toHaveLength(141);
    for (const [key, row] of Object.entries(etymologyTable)) {
      expect(key).toBe(key.toLowerCase());
      expect(row.root).not.toBe("");
      expect(row.meaning).not.toBe("");
    }
  });
});
