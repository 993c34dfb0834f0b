import { describe, expect, it } from "vitest";
import { sealRefusal, strengthScore, strengthVerdict } from "./strength";

describe("strength meter", () => {
  it.each([
    ["", 0, "thin"],
    ["abc", 0, "thin"],
    ["abcdefgh", 25, "thin"],
    ["abcdefg1", 40, "workable"],
    ["Abcdefg1", 55, "workable"],
    ["Abcdefg1!", 75, "strong"],
    ["abcdefghijklmnop", 50, "workable"],
    ["Abcdefghijklmno1", 80, "strong"],
    ["Abcdefghijklmn1!", 100, "fortress"],
    ["a long line from a song", 70, "strong"], // spaces count as symbols
    ["ÄÖÜäöüßé", 45, "workable"], // non-ASCII letters are symbols, not mixed case
    ["12345678", 16, "thin"], // digits alone are guessed first
    // well-known passwords, with digits, symbols or look-alikes added, stay thin
    ["password1", 18, "thin"],
    ["Password123!", 20, "thin"],
    ["p@ssw0rd", 16, "thin"],
    ["qwerty2024", 20, "thin"],
    ["aaaaaaaaaaaaaaaa", 20, "thin"],
    ["password is not my passphrase", 70, "strong"], // a common word inside a longer line is fine
    ["😀😀😀😀😀😀😀😀", 45, "workable"], // eight characters, though sixteen UTF-16 units
  ])("%j scores %i (%s)", (pass, score, verdict) => {
    expect(strengthScore(pass)).toBe(score);
    expect(strengthVerdict(strengthScore(pass))).toBe(verdict);
  });

  it.each([
    [29, "thin"], [30, "workable"], [59, "workable"], [60, "strong"], [84, "strong"], [85, "fortress"],
  ])("verdict boundary %i is %s", (score, verdict) => {
    expect(strengthVerdict(score)).toBe(verdict);
  });

  it("copes with a very long passphrase", () => {
    expect(strengthScore("Aa1!".repeat(100_000))).toBe(100);
  });
});

describe("seal refusal", () => {
  it.each([
    ["abcde", "abcde", "please choose something at least 6 characters long."],
    ["abcdef", "abcdef", null],
    ["abcdef", "abcdeg", "the two passphrases don't match."],
    // a mismatch is reported before the length
    ["abc", "abd", "the two passphrases don't match."],
    ["x".repeat(10_000), "x".repeat(10_000), null],
  ])("%j / %j", (a, b, refusal) => {
    expect(sealRefusal(a, b)).toBe(refusal);
  });
});
