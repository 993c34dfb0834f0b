import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { computeMetrics } from "./metrics";
import {
  computePatterns, sortByDate, dailySeries, datedList, dateSpan, feelingTotals, GIVE_BACK_FROM, HOLD_FOR_INPUT_MS, noteListing, onPatternsProgress, partReady, patternsFor, POOL_IDLE_MS, preparePatterns, PREPARE_CHUNK, readyPatterns,
  sameFigures, WARM_DELAY_MS,
  scoreTerrain, setMemoryGiveBack, setPatternsWanted, setRecordStore, setRecordWrites, setRunPool, SUM_IN_PLACE, WRITE_DELAY_MS, WRITE_GAP_MS, sumWordFreq, topWords, trend, trendMark, voiceTotals, weatherWord, weekKeyOf,
  weeklySeries,
} from "./patterns";
import { fromBase64, KEY_BYTES, RunCache, toBase64 } from "./patternsCache";
import type { StoredCache } from "./patternsCache";
import { screenEntries } from "../journal/entries";
import type { Entry, Metrics } from "../base/types";
import type { PatternEntry } from "./patterns";
import { placeTicks, thinForDrawing, weekBarPaths } from "./charts";
import { fromSummary, SUMMARY_VERSION, summaryText, withDated } from "./patternsSummary";
import { listenForInput } from "./quiet";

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

describe("sortByDate", () => {
  const at = (s: string) => s.split(" ").map((d, i) => ({ date: d, id: i }));
  it.each([
    ["newest first, with ties", "2025-03-02 2025-03-02 2025-03-01 2025-02-28 2025-02-28 2025-02-28"],
    ["oldest first", "2025-01-01 2025-01-01 2025-01-02"],
    ["mixed", "2025-01-02 2025-01-01 2025-01-03 2025-01-01"],
    ["one day", "2025-01-01 2025-01-01 2025-01-01"],
    ["one entry", "2025-01-01"],
  ])("%s: as a stable sort", (_n, dates) => {
    const list = at(dates);
    const want = [...list].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)).map((e) => e.id);
    expect(sortByDate(list).map((e) => e.id)).toEqual(want);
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
  let computed = 0;
  // Pools made, and those not closed yet.
  let made = 0;
  let open = 0;
  beforeEach(() => {
    sent = [];
    computed = 0;
    made = 0;
    open = 0;
    setRunPool(() => {
      const cache = new RunCache("test");
      made++;
      open++;
      return {
        load: (stored) => cache.load(stored),
        run: async (items) => {
          sent.push(items.length);
          const answer = cache.fold(structuredClone(items));
          computed += answer.computed;
          return answer;
        },
        close() {
          open--;
        },
      };
    });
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
      // Imported metrics may hold numbers no text gives: a fractional count, a huge one.
      if (i % 101 === 0) return { date, metrics: { ...m, wordCount: m.wordCount + 0.5 } };
      if (i % 103 === 0) return { date, metrics: { ...m, emotions: { ...m.emotions, joy: 2 ** 33 } } };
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

  it("lets the workers go once the sums are ready and the window is quiet; a later change starts new ones", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const list = journal(PREPARE_CHUNK * 2);
      await ready(list);
      expect(open).toBe(1);
      await vi.advanceTimersByTimeAsync(POOL_IDLE_MS);
      expect(open).toBe(0);
      sent = [];
      const next = [new Listed("2031-01-01", "a new morning by the river"), ...list];
      expect(await ready(next)).toEqual(computePatterns([...next]));
      expect(sent).toEqual([1]);
      expect([made, open]).toEqual([2, 1]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("asks the engine for its memory back once the workers of a long journal are let go and the user is away", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    listenForInput();
    let asked = 0;
    setMemoryGiveBack(() => asked++);
    try {
      // Every entry is sent as text: just under the mark, then a list at it.
      const short = Array.from({ length: GIVE_BACK_FROM - 1 }, (_, i) => new Listed("2020-01-01", `river ${i}`));
      await ready(short);
      await vi.advanceTimersByTimeAsync(POOL_IDLE_MS + 2000);
      expect([open, asked]).toEqual([0, 0]);
      const long = short.map((e) => new Listed(e.date, e.text));
      long.unshift(new Listed("2020-01-02", "river again"));
      await ready(long);
      expect(asked).toBe(0);
      // The user at the keys holds it back until they stop.
      for (let t = 0; t < POOL_IDLE_MS + 1000; t += 500) {
        window.dispatchEvent(new KeyboardEvent("keydown"));
        await vi.advanceTimersByTimeAsync(500);
      }
      expect([open, asked]).toEqual([0, 0]);
      await vi.advanceTimersByTimeAsync(2000);
      expect(asked).toBe(1);
      // Saves later send a run each, however many: not asked again.
      let list: PatternEntry[] = long;
      for (let k = 0; k < 6; k++) {
        list = [new Listed("2020-01-03", `a short note ${k}`), ...list];
        await ready(list);
        await vi.advanceTimersByTimeAsync(POOL_IDLE_MS + 2000);
      }
      expect(asked).toBe(1);
    } finally {
      setMemoryGiveBack(() => {});
      vi.useRealTimers();
    }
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

  it("the figures of runs already done are not made while the user types either", async () => {
    vi.useFakeTimers();
    try {
      listenForInput();
      const first = journal(PREPARE_CHUNK * 2).filter((e) => !(e instanceof Listed));
      preparePatterns(first);
      await vi.advanceTimersByTimeAsync(2 * HOLD_FOR_INPUT_MS);
      expect(readyPatterns(first).patterns).not.toBeNull();
      // The same entries in a new list: every run is known, only the figures are left to make.
      const list = [...first];
      const key = () => window.dispatchEvent(new KeyboardEvent("keydown"));
      key();
      preparePatterns(list);
      for (let t = 0; t < 12; t++) {
        await vi.advanceTimersByTimeAsync(HOLD_FOR_INPUT_MS / 4);
        key();
      }
      expect(readyPatterns(list).patterns).toBeNull();
      await vi.advanceTimersByTimeAsync(2 * HOLD_FOR_INPUT_MS);
      expect(readyPatterns(list).patterns).toEqual(computePatterns([...list]));
    } finally {
      vi.useRealTimers();
    }
  });

  it("adding up known runs, begun in a pause, waits again once the user types", async () => {
    vi.useFakeTimers();
    const key = () => window.dispatchEvent(new KeyboardEvent("keydown"));
    let off = () => {};
    try {
      listenForInput();
      const first = journal(PREPARE_CHUNK * 6).filter((e) => !(e instanceof Listed));
      preparePatterns(first);
      await vi.advanceTimersByTimeAsync(2 * HOLD_FOR_INPUT_MS);
      expect(readyPatterns(first).patterns).not.toBeNull();
      const list = [...first];
      // The keys are taken up again once two runs are added.
      let typedAt = -1;
      off = onPatternsProgress(() => {
        const { done } = readyPatterns(list);
        if (typedAt < 0 && done >= 2 * PREPARE_CHUNK) {
          typedAt = done;
          key();
        }
      });
      preparePatterns(list);
      await vi.advanceTimersByTimeAsync(HOLD_FOR_INPUT_MS / 4);
      expect(typedAt).toBeGreaterThan(0);
      for (let t = 0; t < 8; t++) {
        key();
        await vi.advanceTimersByTimeAsync(HOLD_FOR_INPUT_MS / 4);
        expect(readyPatterns(list).done).toBe(typedAt);
      }
      expect(readyPatterns(list).patterns).toBeNull();
      await vi.advanceTimersByTimeAsync(2 * HOLD_FOR_INPUT_MS);
      expect(readyPatterns(list).patterns).toEqual(computePatterns([...list]));
    } finally {
      off();
      vi.useRealTimers();
    }
  });

  it.each([
    { name: "new runs wait while the user types, until keys are left alone", wanted: false, then: "leave" },
    { name: "new runs wait while the user types, until the screen is shown", wanted: false, then: "show" },
    { name: "while the screen waits for them, they go on", wanted: true, then: "leave" },
  ])("$name; the sums are the same", async ({ wanted, then }) => {
    vi.useFakeTimers();
    try {
      listenForInput();
      setPatternsWanted(wanted);
      const list = journal(PREPARE_CHUNK * 3);
      const key = () => window.dispatchEvent(new KeyboardEvent("keydown"));
      key();
      preparePatterns(list);
      for (let t = 0; t < 12; t++) {
        await vi.advanceTimersByTimeAsync(HOLD_FOR_INPUT_MS / 4);
        key();
      }
      expect(sent).toEqual(wanted ? [PREPARE_CHUNK, PREPARE_CHUNK, PREPARE_CHUNK] : []);
      if (then === "show") setPatternsWanted(true);
      await vi.advanceTimersByTimeAsync(then === "show" ? HOLD_FOR_INPUT_MS / 4 : 2 * HOLD_FOR_INPUT_MS);
      expect(sent).toEqual([PREPARE_CHUNK, PREPARE_CHUNK, PREPARE_CHUNK]);
      expect(readyPatterns(list).patterns).toEqual(computePatterns([...list]));
    } finally {
      setPatternsWanted(false);
      vi.useRealTimers();
    }
  });

  it("a short list is summed at once", () => {
    const list = journal(SUM_IN_PLACE);
    expect(readyPatterns(list).patterns).toEqual(computePatterns([...list]));
    expect(sent).toEqual([]);
  });

  describe("with the records kept on this machine", () => {
    // The store as the backend keeps it after a write that added every record: what a test needs
    // of it is what the next session reads.
    let stored: StoredCache = { version: "", records: "" };
    let writes: { version: string; keep: Uint8Array; add: Uint8Array }[] = [];
    let reads = 0;
    // Finished figures by digest and code, as the backend keeps them.
    let summaries = new Map<string, string>();
    beforeEach(() => {
      stored = { version: "", records: "" };
      writes = [];
      reads = 0;
      summaries = new Map();
      setRecordStore({
        read: async () => {
          reads++;
          return stored;
        },
        write: async (version, keep, add) => {
          writes.push({ version, keep: fromBase64(keep), add: fromBase64(add) });
        },
        readSummary: async (digest, version) => summaries.get(`${digest}|${version}`) ?? "",
        writeSummary: async (digest, version, text) => {
          summaries.set(`${digest}|${version}`, text);
        },
      });
      vi.useFakeTimers({ shouldAdvanceTime: true });
    });
    afterEach(() => {
      setRecordStore(null);
      vi.useRealTimers();
    });

    // Listed entries as unlock makes them; texts with ties, apostrophes, letters outside a-z,
    // questions, an empty text and entries without metrics.
    const TEXTS2 = [
      "I can't stop thinking about the river; the river knows why?",
      "Café naïve — the garden, the garden, the light.",
      "",
      "we walked and walked because maybe grief is love with nowhere to go",
      "Morning. Quiet. Prayer? Doubt!",
    ];
    const listed = (n: number, change: (i: number, text: string) => string = (_, t) => t) =>
      screenEntries(
        Array.from({ length: n }, (_, i) => ({
          id: `e-${i}`,
          date: `20${10 + (i % 9)}-0${1 + (i % 9)}-1${i % 10}`,
          text: change(i, `${TEXTS2[i % TEXTS2.length]} word${i % 211} ${i % 7 === 0 ? `only${i}` : ""}`),
          mood: 3,
          tags: [],
          metrics: null,
        })),
      );
    // A list's sums with every entry's metrics computed here; entries shown by id.
    const idOf = (e: PatternEntry) => (e as Entry).id;
    const afresh = (list: readonly Entry[]) => {
      const p = computePatterns(list.map((e) => ({ id: e.id, date: e.date, metrics: computeMetrics(e.text) })));
      return { ...p, dated: p.dated.map(idOf) };
    };
    const ready2 = async (list: Entry[]) => {
      const p = await ready(list);
      return { ...p, dated: p.dated.map(idOf) };
    };
    const written = async () => {
      await vi.advanceTimersByTimeAsync(WRITE_GAP_MS + WRITE_DELAY_MS);
      return writes.at(-1)!;
    };
    const N2 = PREPARE_CHUNK * 2 + 37;

    it("give the sums computed afresh, an entry whose text changed and a new one included, computing only those", async () => {
      const first = listed(N2);
      const p1 = await ready2(first);
      expect(computed).toBe(N2);
      expect(p1).toEqual(afresh(first));
      const w1 = await written();
      expect(writes).toHaveLength(1);
      expect(w1.keep.length).toBe(N2 * KEY_BYTES);

      // Locked and unlocked again: the store holds every record written.
      preparePatterns([]);
      stored = { version: w1.version, records: toBase64(w1.add) };
      computed = 0;
      const changed = 500;
      const second = [
        ...screenEntries([{ id: "e-new", date: "2030-01-01", text: "a new morning by the river", mood: 3, tags: [], metrics: null }]),
        ...listed(N2, (i, t) => (i === changed ? `${t} and then the river froze` : t)),
      ];
      const p2 = await ready2(second);
      expect(computed).toBe(2);
      expect(p2).toEqual(afresh(second));
      // The changed text counts: a stale record would have left its five words out.
      expect(p2.voice.words).toBe(afresh([second[0]!, ...listed(N2)]).voice.words + 5);

      // The next write adds those two and keeps every key of the list, in list order.
      const w2 = await written();
      expect(writes).toHaveLength(2);
      expect(w2.keep.length).toBe((N2 + 1) * KEY_BYTES);
      expect(w2.keep.subarray(KEY_BYTES)).not.toEqual(w1.keep);
      expect(w2.keep.subarray(KEY_BYTES, KEY_BYTES * (changed + 1))).toEqual(w1.keep.subarray(0, KEY_BYTES * changed));
      const added = new RunCache(w2.version);
      added.load({ version: w2.version, records: toBase64(w2.add) });
      expect(added.size).toBe(2);
    });

    it("are read again by workers started after the last were let go only when many entries are to be computed", async () => {
      const first = listed(N2);
      await ready(first);
      const w = await written();
      expect(open).toBe(0);
      stored = { version: w.version, records: toBase64(w.add) };
      // A new entry: its run alone, computed from the texts, no records read.
      computed = 0;
      const second = [...screenEntries([{ id: "e-new", date: "2030-01-01", text: "a new morning", mood: 3, tags: [], metrics: null }]), ...first];
      expect(await ready2(second)).toEqual(afresh(second));
      expect([reads, computed]).toEqual([1, (N2 % PREPARE_CHUNK) + 1]);
      // The same texts listed again: every run is new, and the records spare computing them.
      await vi.advanceTimersByTimeAsync(POOL_IDLE_MS);
      computed = 0;
      const third = listed(N2);
      expect(await ready2(third)).toEqual(afresh(third));
      expect([reads, computed]).toEqual([2, 0]);
    });

    it("are not read when made by other code, or where they do not read whole", async () => {
      const list = listed(N2);
      await ready(list);
      const w = await written();
      const cases: [string, StoredCache, number][] = [
        ["another version", { version: `${w.version}-other`, records: toBase64(w.add) }, N2],
        // The last record cut short: that entry alone is computed again.
        ["cut short", { version: w.version, records: toBase64(w.add.subarray(0, w.add.length - 3)) }, 1],
        ["nothing stored", { version: "", records: "" }, N2],
      ];
      for (const [what, s, expected] of cases) {
        preparePatterns([]);
        stored = s;
        computed = 0;
        const again = listed(N2);
        expect(await ready2(again), what).toEqual(afresh(again));
        expect(computed, what).toBe(expected);
      }
    });

    it("a listing's figures kept under its digest draw its part and its whole list with nothing computed, and equal the sums afresh", async () => {
      const first = listed(N2);
      noteListing(first, "d1", N2);
      expect(await ready2(first)).toEqual(afresh(first));
      await vi.advanceTimersByTimeAsync(WRITE_DELAY_MS + 10);
      expect([...summaries.keys()]).toEqual([`d1|${SUMMARY_VERSION}`]);

      // Unlocked again: the same listing, its newest entries first.
      preparePatterns([]);
      sent = [];
      computed = 0;
      const again = listed(N2);
      const part = again.slice(0, 200);
      noteListing(part, "d1", N2);
      await vi.waitFor(() => expect(partReady(part)).toBe(true));
      const early = readyPatterns(part).patterns!;
      const fresh = afresh(again);
      const { dated: _a, ...earlyFigures } = { ...early };
      const { dated: datedIds, ...freshFigures } = fresh;
      expect(earlyFigures).toEqual(freshFigures);
      expect(dateSpan(early)).toEqual([again.find((e) => e.id === datedIds[0])!.date, again.find((e) => e.id === datedIds.at(-1))!.date]);
      // The whole list: the same figures at once, its own entries dated.
      noteListing(again, "d1", N2);
      expect(sameFigures(part, again)).toBe(true);
      preparePatterns(again);
      const whole = readyPatterns(again).patterns!;
      expect({ ...whole, dated: whole.dated.map(idOf) }).toEqual(fresh);
      expect(whole.dated.every((e) => again.includes(e as Entry))).toBe(true);
      expect(sent).toEqual([]);

      // Once quiet, its runs are worked out for the next change; the figures stay as they are.
      await vi.advanceTimersByTimeAsync(WARM_DELAY_MS + 1000);
      await vi.waitFor(() => expect(sent.length).toBe(3));
      expect(readyPatterns(again).patterns).toBe(whole);
      sent = [];
      const next = [...screenEntries([{ id: "e-new", date: "2031-01-01", text: "snow on the river", mood: 3, tags: [], metrics: null }]), ...again];
      expect(await ready2(next)).toEqual(afresh(next));
      // Only the run at the front, the one the new entry joined.
      expect(sent).toEqual([(N2 % PREPARE_CHUNK) + 1]);

      // Another listing, or figures made by other code: nothing kept is read, the sums are computed.
      const kept = summaries.get(`d1|${SUMMARY_VERSION}`)!;
      for (const [digest, store] of [["d2", `d1|${SUMMARY_VERSION}`], ["d1", "d1|other code"]] as const) {
        preparePatterns([]);
        summaries = new Map([[store, kept]]);
        const other = listed(N2);
        const otherPart = other.slice(0, 200);
        noteListing(otherPart, digest, N2);
        await vi.advanceTimersByTimeAsync(50);
        expect(partReady(otherPart)).toBe(false);
        noteListing(other, digest, N2);
        sent = [];
        expect(await ready2(other)).toEqual(afresh(other));
        expect(sent.length).toBe(3);
      }
    });

    it.each([
      ["an empty journal", () => [] as PatternEntry[]],
      // Rounded means of small negative values are negative zero.
      ["negative zeros and a shared date", () => [e(day(1), { valence: -0.0001, selfFocus: -0.00001 }), e(day(1), { valence: 0 }), e(day(3), {})]],
      ["a journal with a trend and a fingerprint", () => listed(300)],
    ])("figures read back from their text are the ones they were made from: %s", (_, make) => {
      const list = make();
      const p = computePatterns(list);
      const text = summaryText(p)!;
      expect(text).not.toBeNull();
      const back = fromSummary(text, list.length)!;
      const again = withDated(back.figures, () => p.dated);
      expect(again).toEqual(p);
      expect(back.datedCount).toBe(p.dated.length);
      if (list.length === 3) expect(Object.is(again.daily[0]!.valenceRaw, -0)).toBe(true);
      // Another count of entries, or text that does not read whole: nothing.
      expect(fromSummary(text, list.length + 1)).toBeNull();
      expect(fromSummary(text.slice(0, -1), list.length)).toBeNull();
    });

    it("are written only when quiet, and never while writes are held back", async () => {
      setRecordWrites(false);
      const list = listed(N2);
      await ready(list);
      await vi.advanceTimersByTimeAsync(3 * WRITE_GAP_MS);
      expect(writes).toHaveLength(0);
      setRecordWrites(true);
      await written();
      expect(writes).toHaveLength(1);
    });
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

describe("x-axis labels", () => {
  const tens = Array.from({ length: 11 }, (_, i) => i * 10);
  it.each([
    { name: "nothing to label", coords: [], widths: [], gap: 10, placed: [] },
    { name: "a single point", coords: [50], widths: [20], gap: 10, placed: [[0, 50]] },
    {
      name: "the first pushed in, the last pulled in, each with its gap",
      coords: tens,
      widths: tens.map(() => 20),
      gap: 10,
      placed: [[0, 10], [4, 40], [10, 90]],
    },
    {
      name: "a wide last label keeps its neighbours away",
      coords: tens,
      widths: tens.map((_, i) => (i === 10 ? 40 : 10)),
      gap: 5,
      placed: [[0, 5], [2, 20], [4, 40], [10, 80]],
    },
    { name: "labels wider than the axis", coords: [0, 50, 100], widths: [200, 200, 200], gap: 0, placed: [] },
  ])("$name", ({ coords, widths, gap, placed }) => {
    const got = placeTicks(coords, (i) => widths[i]!, 0, 100, gap);
    expect(got.map((t) => [t.index, t.at])).toEqual(placed);
  });

  it("spaces a dense axis by the labels' room, not by the points", () => {
    const coords = Array.from({ length: 3650 }, (_, i) => i / 10);
    const got = placeTicks(coords, () => 20, 0, 365, 40);
    expect(got.map((t) => t.index)).toEqual([0, 700, 1300, 1900, 2500, 3649]);
  });
});


describe("the weeks' bars", () => {
  // Bands of 20 px from x = 100; 100 words to the chart's full 100 px, from y = 150 up.
  const keys = ["2024-W01", "2024-W02", "2024-W03", "2024-W04"];
  const x = (k: unknown, o?: { position?: "start" | "middle" | "end" }) => {
    const i = keys.indexOf(String(k));
    if (i < 0) return undefined;
    return 100 + 20 * i + (o?.position === "end" ? 20 : o?.position === "middle" ? 10 : 0);
  };
  const y = (v: unknown) => 150 - Number(v);
  const week = (key: string, words: number) => ({ key, date: key, words });

  it("places each bar as the chart library does: a tenth of its band clear each side, top corners rounded", () => {
    const got = weekBarPaths([week("2024-W01", 40), week("2024-W02", 0), week("2024-W03", 0.5), week("2024-W09", 10)], x, y);
    expect(got).toEqual([
      // Where the library drew this bar: from x = 102, 16 px wide, 40 px high.
      "M102,111A1,1,0,0,1,103,110L117,110A1,1,0,0,1,118,111L118,150L102,150Z",
      // No words, no bar; a bar lower than its corners rounds them by its height.
      "M142,150A0.5,0.5,0,0,1,142.5,149.5L157.5,149.5A0.5,0.5,0,0,1,158,150L158,150L142,150Z",
    ]);
  });
});

describe("records as base64", () => {
  // Built here; the engine's own base64 (used where the engine has one) must give the same text.
  it.each([0, 1, 2, 3, 70_000])("%i bytes: unpadded, as the backend reads them, and back", (n) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 131 + 7) & 255);
    const text = toBase64(bytes, null);
    expect(text).toBe(Buffer.from(bytes).toString("base64").replace(/=+$/, ""));
    expect([...fromBase64(text, null)]).toEqual([...bytes]);
  });
});
