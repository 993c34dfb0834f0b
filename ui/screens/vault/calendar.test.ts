import { describe, expect, it } from "vitest";
import { dayTotals, monthGrid, shade, shiftMonth, stepDay, streaks } from "./calendar";

describe("month grid", () => {
  it.each([
    ["a month starting on a Monday", 2025, 9, ["2025-09-01", null], 5],
    ["one starting on a Sunday, six rows", 2025, 6, [null, "2025-06-01"], 6],
    ["a leap February, from a Thursday", 2024, 2, [null, "2024-02-04"], 5],
  ] as const)("%s", (_n, year, month, [first, atSunday], rows) => {
    const weeks = monthGrid(year, month);
    expect(weeks).toHaveLength(rows);
    expect(weeks.every((w) => w.length === 7)).toBe(true);
    const flat = weeks.flat();
    expect(flat[0]).toBe(first ?? null);
    if (atSunday) expect(weeks[0]![6]).toBe(atSunday);
    expect(flat.filter(Boolean)).toHaveLength(new Date(year, month, 0).getDate());
  });

  it("moves across the year", () => {
    expect(shiftMonth(2025, 1, -1)).toEqual({ year: 2024, month: 12 });
    expect(shiftMonth(2025, 12, 1)).toEqual({ year: 2026, month: 1 });
  });
});

describe("keys in the month", () => {
  // 2025-03-31 is a Monday; 2024 is a leap year.
  it.each([
    ["ArrowLeft", "2025-03-01", false, "2025-02-28"],
    ["ArrowRight", "2024-12-31", false, "2025-01-01"],
    ["ArrowUp", "2025-03-03", false, "2025-02-24"],
    ["ArrowDown", "2025-03-31", false, "2025-04-07"],
    ["Home", "2025-04-06", false, "2025-03-31"],
    ["End", "2025-03-31", false, "2025-04-06"],
    ["Home", "2025-03-31", false, "2025-03-31"],
    ["PageUp", "2025-03-31", false, "2025-02-28"],
    ["PageDown", "2024-01-30", false, "2024-02-29"],
    ["PageDown", "2025-12-15", false, "2026-01-15"],
    ["PageUp", "2024-02-29", true, "2023-02-28"],
    ["Enter", "2025-03-01", false, null],
    ["a", "2025-03-01", false, null],
  ] as const)("%s from %s (shift %s)", (key, from, shift, to) => {
    expect(stepDay(from, key, shift)).toBe(to);
  });
});

describe("days and streaks", () => {
  it("sums a day's entries and words, and shades by words", () => {
    const t = dayTotals([
      { date: "2025-03-04", metrics: { wordCount: 80 } },
      { date: "2025-03-04", metrics: { wordCount: 40 } },
      { date: "2025-03-05", metrics: null },
    ]);
    expect(t.get("2025-03-04")).toEqual({ entries: 2, words: 120 });
    expect([shade(undefined), shade(t.get("2025-03-05")), shade(t.get("2025-03-04")), shade({ entries: 1, words: 900 })]).toEqual([0, 1, 2, 4]);
  });

  it("adds up a day met again further down the list, and a dated time on its day", () => {
    const t = dayTotals(
      [{ date: "2025-03-04" }, { date: "2025-03-05" }, { date: "2025-03-04" }, { date: "2025-03-04T21:30" }],
      (_e, i) => 10 ** i,
    );
    expect(Object.fromEntries(t)).toEqual({ "2025-03-04": { entries: 3, words: 1101 }, "2025-03-05": { entries: 1, words: 10 } });
  });

  it.each([
    ["none", [], { current: 0, longest: 0 }],
    ["today and the two before", ["2025-03-02", "2025-03-03", "2025-03-04"], { current: 3, longest: 3 }],
    ["today still unwritten keeps yesterday's run", ["2025-03-02", "2025-03-03"], { current: 2, longest: 2 }],
    ["a gap ends the run", ["2025-02-01", "2025-02-02", "2025-02-03", "2025-02-04", "2025-03-04"], { current: 1, longest: 4 }],
    ["across a month's end", ["2025-02-27", "2025-02-28", "2025-03-01"], { current: 0, longest: 3 }],
    ["a day twice, unordered, and keys that are no day", ["2025-03-04", "x", "2025-03-03", "2025-03-04", "2025-3-2"], { current: 2, longest: 2 }],
    ["across a year's end", ["2024-12-31", "2025-01-01", "2024-12-30"], { current: 0, longest: 3 }],
  ])("%s", (_n, days, want) => {
    expect(streaks(days, "2025-03-04")).toEqual(want);
  });
});
