import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { computeMetrics } from "./metrics";
import {
  computePatterns, dailySeries, datedList, feelingTotals, patternsFor, preparePatterns, PREPARE_CHUNK, readyPatterns,
  scoreTerrain, setRunPool, SUM_IN_PLACE, sumWordFreq, topWords, trend, trendMark, voiceTotals, weatherWord, weekKeyOf,
  weeklySeries,
} from "./patterns";
import { foldChunk } from "./patternsChunk";
import type { Metrics } from "../shell/types";
import type { PatternEntry } from "./patterns";
import { thinForDrawing } from "./charts";

// An entry whose metrics carry just the values a test is about.
const e = (date: string, m: Record<string, unknown> = {}): PatternEntry => ({ date, metrics: m });
const day = (n: number) => `2024-03-${String(n).padStart(2, "0")}`;

describe("daily series", () => {
  it("averages entries of one date into one point", () => {
    const pts = dailySeries(datedList([e(day(2), { valence: 0.5, selfFocus: 0.1 }), e(day(2), { valence: -0.2, selfFocus: 0.05 })]));
    expect(pts).toEqual([
      { fullDate: day(2), date: "03-02", valenceRaw: 0.15, selfFocusRaw: 7.5, valence: 0.15, selfFocus: 7.5 },
    ]);
  });

  it("smooths over a centred window of up to 7 points, cut at the ends", () => {
    // Points 1..10 with valence k/10, on dates with gaps: the window counts points, not days.
    const entries = Array.from({ length: 10 }, (_, k) => e(day(1 + 2 * k), { valence: (k + 1) / 10, selfFocus: 0 }));
    const pts = dailySeries(datedList(entries));
    expect(pts.map((p) => p.valenceRaw)).toEqual([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1]);
    expect(pts[0]!.valence).toBe(0.25); // mean of points 1..4
    expect(pts[4]!.valence).toBe(0.5); // mean of points 2..8
    expect(pts[9]!.valence).toBe(0.85); // mean of points 7..10
  });

  it("sorts by date as text and keeps list order for ties; entries without metrics are left out", () => {
    const a = e("2024-01-02", { valence: 1 });
    const b = e("2024-01-01", { valence: 1 });
    const c = e("2024-01-02", { valence: 0 });
    const none: PatternEntry = { date: "2023-01-01", metrics: null };
    expect(datedList([a, none, b, c])).toEqual([b, a, c]);
  });
});

describe("week keys", () => {
  it.each([
    ["2023-12-31", "2023-W53"], // a Sunday: the year's last days stay in their year
    ["2024-01-01", "2024-W01"],
    ["2024-01-06", "2024-W01"], // Saturday closes week 1
    ["2024-01-07", "2024-W02"], // Sunday opens week 2
    ["2023-01-01", "2023-W01"], // 1 January on a Sunday
    ["2022-12-31", "2022-W53"], // Saturday, 1 January 2022 was a Saturday too
    ["2024-11-02", "2024-W44"], // Saturday just before a daylight-saving change in many zones
    ["2024-11-03", "2024-W45"],
    ["not a date", null],
  ])("%s is %s", (date, key) => {
    expect(weekKeyOf(date)).toBe(key);
  });

  it("weekly words and thinking run in key order across a year end", () => {
    const dated = datedList([
      e("2024-01-01", { wordCount: 100, linguistic: { insight: 3, causal: 1 } }),
      e("2023-12-31", { wordCount: 50, linguistic: { insight: 1, causal: 0 } }),
      e("2024-01-02", { wordCount: 0 }),
      e("2024-01-08", { wordCount: 0 }),
    ]);
    const { words, thinking } = weeklySeries(dated);
    expect(words).toEqual([
      { key: "2023-W53", date: "W53", words: 50 },
      { key: "2024-W01", date: "W01", words: 100 },
      { key: "2024-W02", date: "W02", words: 0 },
    ]);
    expect(thinking.map((t) => t.pct)).toEqual([2, 4, 0]);
  });
});

describe("trend and the weather word", () => {
  const valences = (vs: number[]) => datedList(vs.map((v, k) => e(day(k + 1), { valence: v })));

  it("needs 8 dated entries; with 8 the prior is the first alone", () => {
    expect(trend(valences([0, 0, 0, 0, 0, 0, 0]))).toBeNull();
    const t = trend(valences([-0.7, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1]))!;
    expect(t.prior).toBeCloseTo(-0.7);
    expect(t.recent).toBeCloseTo(0.1);
    expect(t.delta).toBeCloseTo(0.8);
  });

  it("compares the last 7 with at most the 7 before", () => {
    const t = trend(valences([9, ...Array(7).fill(0), ...Array(7).fill(1)]))!;
    expect(t.prior).toBe(0);
    expect(t.recent).toBe(1);
  });

  it.each([
    [0.15, "mixed"], [0.151, "bright"], [-0.15, "mixed"], [-0.151, "heavy"], [null, "—"],
  ] as const)("average valence %s reads %s", (v, word) => {
    expect(weatherWord(v)).toBe(word);
  });

  it.each([
    [0.051, "lifting"], [0.05, "steady"], [-0.05, "steady"], [-0.051, "darkening"],
  ] as const)("a delta of %s is %s", (d, mark) => {
    expect(trendMark(d)).toBe(mark);
  });
});

describe("words and terrain", () => {
  it("top words keep first-seen order among equal totals", () => {
    const freq = new Map([["river", 2], ["stone", 3], ["light", 2], ["moon", 3]]);
    expect(topWords(freq).map((w) => w.word)).toEqual(["stone", "moon", "river", "light"]);
    expect(topWords(freq, 2)).toHaveLength(2);
  });

  it("scores categories, ties keep table order, top words tie in the category's word order", () => {
    // body: hand 2 + heart 2 = 4; senses: see 4; nature: sky 1
    const freq = new Map([["hand", 2], ["heart", 2], ["see", 4], ["sky", 1], ["unrelated", 13]]);
    const t = scoreTerrain(freq);
    expect(t.map((r) => [r.key, r.count])).toEqual([["body", 4], ["senses", 4], ["nature", 1]]);
    expect(t[0]!.top).toEqual(["heart", "hand"]); // "heart" comes first in the body list
    expect(t[0]!.share).toBeCloseTo(4 / 22);
    expect(t[0]).toMatchObject({ label: "The Body", desc: "physical presence, sensation" });
  });

  it("an empty map has no terrain", () => {
    expect(scoreTerrain(new Map())).toEqual([]);
  });
});

describe("computePatterns", () => {
  const real = (date: string, text: string) => ({ date, metrics: computeMetrics(text) });

  it("an empty journal has no averages, trend or fingerprint", () => {
    const p = computePatterns([]);
    expect(p).toMatchObject({ entryCount: 0, averages: null, trend: null, fingerprint: null, daily: [], terrain: [] });
    expect(p.voice.questionDensityAvg).toBe(0);
  });

  it("sums word classes over entries with metrics and averages over the dated list", () => {
    const p = computePatterns([
      real("2024-05-01", "I think we were happy. Why?"),
      { date: "2024-05-02", metrics: null },
      real("2024-05-03", "They said you were afraid and angry."),
    ]);
    expect(p.entryCount).toBe(3);
    expect(p.voice).toMatchObject({ i: 1, we: 1, you: 1, they: 1, insight: 1, words: 13 });
    expect(p.voice.questionDensityAvg).toBeCloseTo(0.5 / 2);
    expect(p.feelings).toEqual({ anxiety: 1, anger: 1, sadness: 0, joy: 1 });
    expect(p.datedWords).toBe(13);
    expect(p.averages!.wordCount).toBe(6.5);
  });

  it("the fingerprint appears at 100 words, not at 99", () => {
    const words = (n: number) => Array.from({ length: n }, () => "river").join(" ");
    expect(computePatterns([real("2024-01-01", words(99))]).fingerprint).toBeNull();
    expect(computePatterns([real("2024-01-01", words(100))]).fingerprint).not.toBeNull();
  });

  it("is computed once per entry list", () => {
    const list = [real("2024-01-01", "a quiet morning")];
    expect(patternsFor(list)).toBe(patternsFor(list));
    expect(patternsFor([...list])).not.toBe(patternsFor(list));
  });
});

describe("aggregates worked out ahead, in runs off the window's thread", () => {
  // Runs go through a structured clone, as they do to a worker, and are counted.
  let sent: number[] = [];
  beforeEach(() => {
    sent = [];
    setRunPool(() => ({
      run: async (items) => {
        sent.push(items.length);
        return foldChunk(structuredClone(items));
      },
      close() {},
    }));
  });
  afterEach(() => preparePatterns([]));

  // An entry as the journal lists it: metrics computed from the text when first read.
  class Listed {
    reads = 0;
    constructor(
      readonly date: string,
      readonly text: string,
    ) {}
    get metrics(): Metrics {
      this.reads++;
      return computeMetrics(this.text);
    }
  }

  // A journal with repeated and unique words, entries without metrics or word counts, dates out of
  // order and shared dates: everything whose order or presence could change a total.
  const TEXTS = ["river light and the morning", "I think we should walk because the river", "why? maybe never", "grief, then light"];
  const journal = (n: number): PatternEntry[] =>
    Array.from({ length: n }, (_, i) => {
      const date = `20${String(10 + (i % 7)).padStart(2, "0")}-${String(1 + (i % 12)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}`;
      const text = `${TEXTS[i % TEXTS.length]} word${i % 331} ${i % 5 === 0 ? "unique" + i : ""}`;
      if (i % 97 === 0) return { date, metrics: null };
      if (i % 3 === 0) return new Listed(date, text);
      const m = computeMetrics(text);
      return { date, metrics: i % 89 === 0 ? { ...m, wordFreq: undefined, linguistic: undefined } : m };
    });
  const ready = async (list: PatternEntry[]) => {
    preparePatterns(list);
    await vi.waitFor(() => expect(readyPatterns(list).patterns).not.toBeNull());
    return readyPatterns(list).patterns!;
  };

  it("equals the straightforward sums, and reads no listed entry's metrics here", async () => {
    const list = journal(PREPARE_CHUNK * 2 + 123);
    const p = await ready(list);
    expect(list.filter((e) => e instanceof Listed).every((e) => (e as Listed).reads === 0)).toBe(true);
    expect(sent).toEqual([123, PREPARE_CHUNK, PREPARE_CHUNK]);

    const copy = [...list];
    expect(p).toEqual(computePatterns(copy));
    // The plain sums, written out without the running cells the fold keeps.
    const freq = new Map<string, number>();
    for (const e of list)
      for (const [w, n] of Object.entries(e.metrics?.wordFreq ?? {})) if (n) freq.set(w, (freq.get(w) ?? 0) + n);
    expect([...sumWordFreq(list).keys()]).toEqual([...freq.keys()]);
    expect(p.topWords).toEqual(topWords(freq));
    expect(p.terrain).toEqual(scoreTerrain(freq));
    expect(p.voice).toEqual(voiceTotals(list));
    expect(p.feelings).toEqual(feelingTotals(list));
    const dated = datedList(list);
    expect(p.dated).toHaveLength(dated.length);
    expect(p.dated.every((e, k) => e === dated[k])).toBe(true);
    expect(p.daily).toEqual(dailySeries(dated));
    expect(patternsFor(list)).toBe(p);
  });

  it("a new entry at the front sends only the first run again", async () => {
    const list = journal(PREPARE_CHUNK * 3);
    await ready(list);
    sent = [];
    const next = [new Listed("2031-01-01", "a new morning by the river"), ...list];
    expect(await ready(next)).toEqual(computePatterns([...next]));
    expect(sent).toEqual([1]);
  });

  it("a newer list replaces the one being prepared", async () => {
    const first = journal(PREPARE_CHUNK * 3);
    const second = first.slice(1);
    preparePatterns(first);
    const p = await ready(second);
    expect(p).toEqual(computePatterns([...second]));
    expect(readyPatterns(first).patterns).toBeNull();
  });

  it("runs whose entries all hold their metrics are added here, not sent", async () => {
    const list = journal(PREPARE_CHUNK * 2).filter((e) => !(e instanceof Listed));
    expect(await ready(list)).toEqual(computePatterns([...list]));
    expect(sent).toEqual([]);
  });

  it("a short list is summed at once", () => {
    const list = journal(SUM_IN_PLACE);
    expect(readyPatterns(list).patterns).toEqual(computePatterns([...list]));
    expect(sent).toEqual([]);
  });
});

describe("thinning for drawing", () => {
  it("keeps short series whole and long ones to at most the limit, ends included", () => {
    const short = [1, 2, 3];
    expect(thinForDrawing(short, 5)).toBe(short);
    const long = Array.from({ length: 3650 }, (_, i) => i);
    const drawn = thinForDrawing(long, 400);
    expect(drawn.length).toBeLessThanOrEqual(400);
    expect(drawn[0]).toBe(0);
    expect(drawn[drawn.length - 1]).toBe(3649);
    expect(long).toHaveLength(3650);
  });
});
