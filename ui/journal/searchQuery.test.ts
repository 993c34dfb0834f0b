import { describe, expect, it } from "vitest";
import { fold, highlightPieces, metaMatches, narrows, parseQuery, textMatches } from "./searchQuery";

const entry = (text: string, date: string, mood: number, ...tags: string[]) => ({ text, date, mood, tags });
const journal = {
  a: entry("The move to Lisbon, finally. Café at dawn.", "2025-03-14", 4, "home", "work"),
  b: entry("Work again. the move is off", "2024-03-14", 2, "work"),
  c: entry("Ein schöner Tag am See", "2025-06-01", 5, "Reise"),
  d: entry("Nothing moved today", "2025-01-02", 3),
};
type Id = keyof typeof journal;
const ids = Object.keys(journal) as Id[];
const find = (q: string) =>
  ids.filter((id) => {
    const query = parseQuery(q);
    const e = journal[id];
    return metaMatches(query, e) && textMatches(query, fold(e.text));
  });

describe("search grammar", () => {
  it.each([
    ["blank finds all", "", ["a", "b", "c", "d"]],
    ["words in any order, all must match", "dawn lisbon", ["a"]],
    ["case and diacritics aside", "CAFE", ["a"]],
    ["a diacritic in the needle", "schöner", ["c"]],
    ["diacritics aside both ways", "schoner", ["c"]],
    ["exact phrase", '"the move is"', ["b"]],
    ["a phrase holds its order", '"move the"', []],
    ["an unclosed quote runs to the end", '"move is off', ["b"]],
    ["must not", "move -lisbon", ["b", "d"]],
    ["must not, a phrase", 'move -"the move"', ["d"]],
    ["tag", "tag:work", ["a", "b"]],
    ["tags all must match, case aside", "tag:WORK tag:home", ["a"]],
    ["not a tag", "-tag:work", ["c", "d"]],
    ["mood", "mood:5", ["c"]],
    ["moods: any of them", "mood:2 mood:4", ["a", "b"]],
    ["from and to", "from:2025-01-01 to:2025-03-31", ["a", "d"]],
    ["on: any year", "on:03-14", ["a", "b"]],
    ["operators with words", "tag:work on:03-14 move -off", ["a"]],
    ["an unknown operator is a word", "color:blue", []],
    ["punctuation is part of a word", "lisbon,", ["a"]],
    ["a bad mood is a word", "mood:9", []],
    ["an impossible date is a word", "from:2025-02-30", []],
    ["a lone dash is a word", "-", []],
    ["an empty tag is a word", "tag:", []],
  ])("%s: %s", (_n, q, want) => {
    expect(find(q)).toEqual(want);
  });

  it("keeps the words of unknown operators as typed", () => {
    expect(parseQuery("color:Blue -Dawn").words).toEqual(["color:blue"]);
    expect(parseQuery("color:Blue -Dawn").without).toEqual(["dawn"]);
  });
});

describe("narrowing", () => {
  it.each([
    ["a longer word", "mov", "move", true],
    ["one more word", "move", "move lisbon", true],
    ["a word shortened", "move", "mov", false],
    ["a tag added", "move", "move tag:work", true],
    ["a negation grows", "-mov", "-move", false],
    ["a tag half typed", "tag:wo", "tag:work", false],
  ])("%s", (_n, a, b, want) => {
    expect(narrows(parseQuery(a), parseQuery(b))).toBe(want);
  });
});

describe("highlighting", () => {
  const marked = (text: string, q: string) =>
    highlightPieces(text, parseQuery(q).words).filter((p) => p.mark).map((p) => p.text);
  it.each([
    ["each match, case kept", "Move and move", "move", ["Move", "move"]],
    ["diacritics aside", "Café", "cafe", ["Café"]],
    ["a combining accent stays with its letter", "Cafe\u0301 noir", "café", ["Cafe\u0301"]],
    ["overlapping words marked once", "lisbon", "lis bon", ["lisbon"]],
    ["operators are not marked", "work", "tag:work", []],
    ["characters beyond the basic plane", "😀 move", "move", ["move"]],
  ])("%s", (_n, text, q, want) => {
    expect(marked(text, q)).toEqual(want);
  });

  it("gives the text back whole", () => {
    const text = "The move to Lisbon";
    expect(highlightPieces(text, ["lisbon", "move"]).map((p) => p.text).join("")).toBe(text);
  });
});
