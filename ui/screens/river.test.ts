import { beforeEach, describe, expect, it } from "vitest";
import { RIVER } from "../data/river";
import {
  PROGRESS_KEY, arrivalPage, dailyDraw, pageCaption, pageCount, placement, readSaved, riverReflection, swipeTurn,
  writeProgress, yearDisplay,
} from "./river";

describe("river table", () => {
  it("holds 206 quotations by 65 authors, 600 BCE to 1926, every field present", () => {
    expect(RIVER).toHaveLength(206);
    const authors = new Map<string, string>();
    const numbers = new Map<string, number[]>();
    for (const q of RIVER) {
      expect(q.id).toMatch(/^[a-z]{2}-\d{2}$/);
      const code = q.id.slice(0, 2);
      if (authors.has(code)) expect(authors.get(code), q.id).toBe(q.author);
      authors.set(code, q.author);
      numbers.set(code, [...(numbers.get(code) ?? []), Number(q.id.slice(3))]);
      expect(q.text.length, q.id).toBeGreaterThanOrEqual(16);
      expect(q.text.length, q.id).toBeLessThanOrEqual(181);
      expect(q.text).toBe(q.text.trim());
      expect(q.source, q.id).not.toBe("");
      expect(Number.isInteger(q.year)).toBe(true);
    }
    expect(authors.size).toBe(65);
    expect(new Set(authors.values()).size).toBe(65);
    expect(new Set(RIVER.map((q) => q.id)).size).toBe(206);
    // each author's rows numbered 01, 02, … without gaps
    for (const [code, ns] of numbers) expect(ns, code).toEqual(ns.map((_, i) => i + 1));
    const years = RIVER.map((q) => q.year);
    expect(Math.min(...years)).toBe(-600);
    expect(Math.max(...years)).toBe(1926);
  });
});

describe("daily draw", () => {
  it("is fixed for an installation all day and changes at midnight", () => {
    const a = dailyDraw("vr_abc", "2026-03-04").map((q) => q.id);
    expect(dailyDraw("vr_abc", "2026-03-04").map((q) => q.id)).toEqual(a);
    expect(dailyDraw("vr_abc", "2026-03-05").map((q) => q.id)).not.toEqual(a);
  });

  it("differs between installations on the same day", () => {
    const orders = new Set(
      Array.from({ length: 20 }, (_, i) => dailyDraw(`vr_install${i}`, "2026-03-04").map((q) => q.id).join()),
    );
    expect(orders.size).toBe(20);
  });

  it("draws 99 distinct quotations in 33 pages, fewer from a shorter table", () => {
    const draw = dailyDraw("vr_abc", "2026-03-04");
    expect(draw).toHaveLength(99);
    expect(new Set(draw.map((q) => q.id)).size).toBe(99);
    expect(pageCount(draw.length)).toBe(33);
    expect(dailyDraw("vr_abc", "2026-03-04", RIVER.slice(0, 7))).toHaveLength(7);
    expect(pageCount(7)).toBe(3);
  });
});

describe("pages", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["today's page", JSON.stringify({ dateKey: "2026-03-04", chunkIndex: 5 }), 5],
    ["yesterday's page", JSON.stringify({ dateKey: "2026-03-03", chunkIndex: 5 }), 0],
    ["no page stored", JSON.stringify({ dateKey: "2026-03-04" }), 0],
    ["a page past the end", JSON.stringify({ dateKey: "2026-03-04", chunkIndex: 90 }), 32],
    ["malformed text", "{not json", 0],
    ["nothing", null, 0],
  ])("arrives on %s", (_name, stored, page) => {
    expect(arrivalPage(stored, "2026-03-04", 33)).toBe(page);
  });

  it("writes the day and page back", () => {
    writeProgress("2026-03-04", 7);
    expect(arrivalPage(localStorage.getItem(PROGRESS_KEY), "2026-03-04", 33)).toBe(7);
  });

  it.each([
    [0, "1 of 33"],
    [31, "32 of 33"],
    [32, "today's river"],
  ])("captions page %i as %s", (page, caption) => {
    expect(pageCaption(page, 33)).toBe(caption);
  });

  it.each([
    [0, 0, "2 / 8", "1"],
    [1, 2, "5 / 11", "3"],
    [7, 1, "1 / 7", "2"], // page 7 uses arrangement 2
    [9, 2, "6 / 12", "3"],
  ])("places card %i/%i on the grid", (page, slot, col, row) => {
    expect(placement(page, slot)).toEqual({ gridColumn: col, gridRow: row });
  });

  it("reads the kept set, ignoring what is not a list of ids", () => {
    localStorage.setItem("vr-river-saved", JSON.stringify(["wh-01", 3, "ae-02"]));
    expect([...readSaved()]).toEqual(["wh-01", "ae-02"]);
    localStorage.setItem("vr-river-saved", "{");
    expect(readSaved().size).toBe(0);
  });
});

describe("swipes", () => {
  it.each([
    ["a vertical scroll", 0, 120, 1000, null, 0],
    ["a 20-pixel horizontal swipe", 20, 0, 1000, null, 0],
    ["a rightward swipe", 40, 5, 1000, null, 1],
    ["a leftward swipe", -40, 5, 1000, null, -1],
    ["a diagonal movement", 40, 30, 1000, null, 0],
    ["a swipe 500 ms after the last", 80, 0, 1500, 1000, 0],
    ["a swipe 600 ms after the last", 80, 0, 1600, 1000, 1],
  ] as const)("%s", (_name, dx, dy, now, last, turn) => {
    expect(swipeTurn(dx, dy, now, last)).toBe(turn);
  });
});

describe("keeping a quotation", () => {
  it.each([
    [-600, "600 BCE"],
    [121, "c. 121"],
    [999, "c. 999"],
    [1000, "1000"],
    [1926, "1926"],
  ])("shows the year %i as %s", (year, shown) => {
    expect(yearDisplay(year)).toBe(shown);
  });

  it("becomes a river reflection with the quotation inside", () => {
    const quote = RIVER.find((q) => q.id === "ae-01")!;
    const r = riverReflection(quote, "2026-03-04", 1700000000000);
    expect(r).toEqual({
      id: "r-river-ae-01-1700000000000",
      date: "2026-03-04",
      kind: "river",
      entryText: '"Little friends may prove great friends."\n— Aesop, Fables · 600 BCE',
      entryId: null,
      reflection: {
        quote: { id: "ae-01", text: quote.text, author: "Aesop", source: "Fables", year: -600 },
      },
    });
  });
});
