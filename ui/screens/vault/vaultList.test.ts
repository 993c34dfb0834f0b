import { describe, expect, it, vi } from "vitest";
import { computeMetrics } from "../../insight/metrics";
import { dayTotals } from "./calendar";
import { filterEntries, moodWord, offerSelectAll, prepareList, rowExcerpt, sortEntries, tagChips, tagCounts, toggleId, weatherWord } from "./vaultList";

const e = (id: string, date: string, text: string, ...tags: string[]) => ({ id, date, text, tags });
const entries = sortEntries([
  e("a", "2025-03-01", "grief came back", "grief"),
  e("b", "2025-03-04", "A bright morning with Grief and love", "love", "grief"),
  e("c", "2025-02-20", "Work again", "work"),
  e("d", "2025-03-02", "nothing here"),
]);

describe("visible list", () => {
  it.each([
    ["blank search", "", null, ["b", "d", "a", "c"]],
    ["spaces only shows all", "   ", null, ["b", "d", "a", "c"]],
    ["case-insensitive", "Grief", null, ["b", "a"]],
    ["words in any order", "morning bright", null, ["b"]],
    ["a phrase keeps its order", '"morning bright"', null, []],
    ["tag", "", "grief", ["b", "a"]],
    ["tag and search narrow together", "bright", "grief", ["b"]],
    ["no match", "zebra", null, []],
  ])("%s", (_n, search, tag, ids) => {
    expect(filterEntries(entries, search, tag).map((x) => x.id)).toEqual(ids);
  });

  it("counts tags in use, the most used first", () => {
    expect(tagCounts(entries)).toEqual([{ tag: "grief", count: 2 }, { tag: "love", count: 1 }, { tag: "work", count: 1 }]);
  });

  it("combines tag chips: all must match", () => {
    expect(filterEntries(entries, "", ["grief", "love"]).map((x) => x.id)).toEqual(["b"]);
    expect(filterEntries(entries, "tag:love", ["grief"]).map((x) => x.id)).toEqual(["b"]);
  });

  it("lists tag chips in first-met order", () => {
    expect(tagChips(entries)).toEqual(["love", "grief", "work"]);
    // A listing shares one array among entries with the same tags; met again, it adds nothing.
    const shared = Object.freeze(["b", "a"]) as unknown as string[];
    const list = [[], ["c"], shared, ["a", "d"], shared, [], ["e", "b"]].map((tags) => ({ tags }));
    expect(tagChips(list)).toEqual(["c", "b", "a", "d", "e"]);
  });
});

describe("sorting by date", () => {
  const plain = <T extends { date: string }>(list: T[]) =>
    [...list].sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  it.each([
    ["in order, equal dates kept as met", ["2025-03-02", "2025-03-02", "2025-03-01", "2025-03-01"]],
    ["a newer entry last", ["2025-03-02", "2025-03-01", "2025-03-04"]],
    ["an older entry first (an import)", ["2024-01-01", "2025-03-02", "2025-03-01"]],
    ["one out of place in the middle", ["2025-03-04", "2025-03-01", "2025-03-02", "2025-02-01"]],
    ["a date that is a prefix of another", ["2025-03", "2025-03-01"]],
    ["one entry", ["2025-03-01"]],
    ["none", []],
  ])("%s", (_n, dates) => {
    const list = dates.map((date, i) => ({ id: `x${i}`, date }));
    const sorted = sortEntries(list);
    expect(sorted).toEqual(plain(list));
    expect(sorted).not.toBe(list);
  });
});

describe("a day's entries", () => {
  it("list by when their id was made, later first, wherever a save put them", () => {
    const list = [
      { id: "e-1700000000500", date: "2025-03-02" }, // edited: moved to the front by the save
      { id: "e-1700000000900", date: "2025-03-02" },
      { id: "imp-1700000000700-3", date: "2025-03-02" },
      { id: "plain", date: "2025-03-02" },
      { id: "e-1", date: "2025-03-01" },
    ];
    expect(sortEntries(list).map((e) => e.id)).toEqual(["e-1700000000900", "imp-1700000000700-3", "e-1700000000500", "plain", "e-1"]);
  });
});

describe("selection", () => {
  it("toggles ids without touching the old set", () => {
    const s = new Set(["a"]);
    expect([...toggleId(s, "b")]).toEqual(["a", "b"]);
    expect([...toggleId(s, "a")]).toEqual([]);
    expect([...s]).toEqual(["a"]);
  });

  it.each([
    ["nothing visible", [], [], false],
    ["some visible unselected", ["a", "b"], ["a"], true],
    ["all visible selected, hidden rows aside", ["a"], ["a", "z"], false],
  ])("offer select all: %s", (_n, visible, selected, offer) => {
    expect(offerSelectAll(visible.map((id) => ({ id })), new Set(selected))).toBe(offer);
  });
});

describe("row captions", () => {
  it.each([[5, "luminous"], [1, "heavy"], [undefined, "steady"], [0, "steady"], [9, "steady"]])("mood %s", (m, w) =>
    expect(moodWord(m)).toBe(w));
  it.each([[0.11, "bright"], [0.1, "steady"], [-0.1, "steady"], [-0.2, "heavy"], [undefined, "steady"]])("valence %s", (v, w) =>
    expect(weatherWord(v)).toBe(w));
  it("cuts rows after 240 characters", () => {
    expect(rowExcerpt("x".repeat(240))).toHaveLength(240);
    expect(rowExcerpt("x".repeat(241))).toBe("x".repeat(240) + "…");
  });
});

describe("prepared list", () => {
  it("is kept per list and follows a new list", () => {
    const list = [e("a", "2025-01-01", "Alpha", "x"), e("b", "2025-02-01", "Beta", "y")];
    const p = prepareList(list);
    expect(prepareList(list)).toBe(p);
    expect(p.sorted.map((x) => x.id)).toEqual(["b", "a"]);
    expect(p.chips).toEqual(["y", "x"]);
    const next = [...list, e("c", "2025-03-01", "Gamma")];
    expect(prepareList(next).sorted.map((x) => x.id)).toEqual(["c", "b", "a"]);
  });

  it("searches alike part-way through its background work, after it, and for a list that follows", () => {
    vi.useFakeTimers();
    try {
      const many = Array.from({ length: 3000 }, (_, i) => e(`m${i}`, `2025-01-${String(1 + (i % 28)).padStart(2, "0")}`, i % 2 ? `Text ${i} ÄÖ İ ΣΑΣ` : `Text ${i} plain`));
      const p = prepareList(many);
      vi.advanceTimersToNextTimer();
      // A search part-way through finishes what it needs itself.
      expect(p.search("XT 12", null)).toEqual(filterEntries(p.sorted, "XT 12", null));
      expect(p.search("äö i̇", null)).toEqual(filterEntries(p.sorted, "äö i̇", null));
      const after = [e("new", "2026-01-01", "NEW TEXT 12"), ...many.slice(1)];
      const q = prepareList(after);
      vi.runAllTimers();
      expect(q.search("xt 12", null)).toEqual(filterEntries(q.sorted, "xt 12", null));
      expect(q.search("xt 12", null)[0]!.id).toBe("new");
    } finally {
      vi.useRealTimers();
    }
  });

  it("gives the month the day totals of the entries' own word counts, part-way and after its background work", () => {
    vi.useFakeTimers();
    try {
      const many = Array.from({ length: 2000 }, (_, i) =>
        e(`m${i}`, `2025-0${1 + (i % 3)}-${String(1 + (i % 28)).padStart(2, "0")}`, i % 5 ? `Word ${i} and don't 'stop' x1y` : `Ça va, İyi ${i}`));
      const want = (list: typeof many) => dayTotals(list.map((x) => ({ ...x, metrics: computeMetrics(x.text) })));
      const p = prepareList(many);
      vi.advanceTimersToNextTimer();
      expect(p.days()).toEqual(want(many));
      const after = [e("new", "2025-01-01", "three more words"), ...many.slice(1)];
      const q = prepareList(after);
      vi.runAllTimers();
      expect(q.days()).toEqual(want(after));
      expect(q.days()).toBe(q.days());
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("a list that follows a prepared one", () => {
  const base = Array.from({ length: 400 }, (_, i) =>
    e(`r${i}`, `2025-02-${String(1 + (i % 28)).padStart(2, "0")}`, i % 7 ? `plain words ${i} here` : `Ça va ${i}`, ...(i % 3 ? [] : ["t"])));
  const fresh = (id: string, date: string, text: string) => e(id, date, text, "t");
  // Each change as a save, a delete or an import would make it, of a list prepared to the end.
  it.each([
    ["an entry edited in its place", (l: typeof base) => l.map((x, i) => (i === 10 ? fresh(x.id, x.date, "a needle now") : x))],
    ["one added first", (l: typeof base) => [fresh("new", "2025-03-01", "a needle first"), ...l]],
    ["one gone", (l: typeof base) => l.filter((_, i) => i !== 5)],
    ["the first and the last gone", (l: typeof base) => l.slice(1, -1)],
    ["an edit, an addition and a delete", (l: typeof base) =>
      [fresh("new", "2025-03-01", "needle"), ...l.filter((_, i) => i !== 40).map((x, i) => (i === 90 ? fresh(x.id, x.date, "needle ÇA") : x))]],
    ["another journal altogether", (l: typeof base) => l.map((x) => fresh(x.id, x.date, x.text + " needle"))],
  ])("%s: the same rows and days as its own work would give", (_n, change) => {
    vi.useFakeTimers();
    try {
      const first = [...base];
      prepareList(first);
      vi.runAllTimers();
      const next = change(first);
      const p = prepareList(next);
      for (const q of ["needle", "ça va", "words 1", "tag:t needle", "plain -here"])
        expect(p.search(q, null).map((x) => x.id), q).toEqual(filterEntries(p.sorted, q, null).map((x) => x.id));
      expect(p.days()).toEqual(dayTotals(next.map((x) => ({ ...x, metrics: computeMetrics(x.text) }))));
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("a stretch of days over repeated days and dated times", () => {
  const list = sortEntries(["2025-01-03", "2025-01-02T22:00", "2025-01-02", "2025-01-02", "2025-01-01T07:00", "2025-01-01", "", "2024-12-31"]
    .map((d, i) => e(`d${i}`, d, `day ${i}`, ...(i % 2 ? ["Work"] : ["work", "WORK"]))));
  it.each(["from:2025-01-02", "to:2025-01-02", "from:2025-01-01 to:2025-01-02", "to:2024-12-31", "from:2025-01-04", "tag:work from:2025-01-02 day",
    "tag:work to:2025-01-01", "to:2025-01-01 -tag:work"])("%s", (q) => {
    expect(prepareList([...list]).search(q, null).map((x) => x.id)).toEqual(filterEntries(list, q, null).map((x) => x.id));
  });
});

describe("search while typing", () => {
  const texts = [
    "Grief came back in the morning", "A bright morning, then grief", "bright evening in İstanbul",
    "ΣΑΣ έγραψα", "σας είδα", "Straße und STRASSE", "the sea 🌊 again", "nothing here", "brace yourself",
    "brave day", "GRIEF", "i̇ dotted", "\u212Aingdom come", "KINGDOM", "costs $5 (a.b) [x] ^B * \\ done",
  ];
  const list = texts.map((t, i) => e(`t${i}`, `2025-01-${String(10 + i)}`, t, ...(i % 3 === 0 ? ["grief"] : [])));
  // Each typing step as [search, tag]; every step must give exactly the straightforward scan.
  it.each([
    ["typing, backspacing, retyping", ["g", "gr", "gri", "grie", "grief", "grie", "g", "", "grief", "griefs"]],
    ["a change in the middle", ["bra", "brav", "brave", "brace", "bright morning", "bright evening", "bright"]],
    ["case", ["GRIEF", "grief", "Grief", "gRIEF c", "G"]],
    ["untrimmed and blank", [" ", "  ", " g", " gr", "  gr", " gr"]],
    ["non-ASCII", ["İ", "i", "i̇s", "İst", "σ", "σα", "σας", "ς", "Σ", "straß", "strasse", "🌊", "\ud83c", "a \ud83c", "kingdom", "\u212Aing", "gdom c"]],
    ["characters a pattern would read", ["a.b", "a.", "(a", "[x]", "\\", "$5", "^b", "^B *", "*", "a?b", "a|b"]],
    ["tags", [["gr", null], ["gri", "grief"], ["grie", "grief"], ["grie", null], ["grief", "grief"], ["", "grief"], ["g", null]]],
    ["operators while typing", ["tag:g", "tag:grief", "tag:grief m", "tag:grief mo", "tag:grief mo -c", "tag:grief mo -came",
      '"grief', '"grief c', '"grief came"', 'on:01-1', "on:01-10", "from:2025-01-20", "from:2025-01-20 to:2025-01-22", "mood:3 b"]],
    ["a stretch of days and a tag's rows", ["tag:grief from:2025-01-13", "tag:grief from:2025-01-13 to:2025-01-19", "to:2025-01-12",
      "from:2025-01-24", "from:2025-01-25", "to:2025-01-09", "tag:GRIEF to:2025-01-16", "tag:nothing", ["tag:grief b", "grief"],
      "-tag:grief from:2025-01-20", "from:2025-01-20 to:2025-01-12"]],
  ] as [string, (string | [string, string | null])[]][])("%s", (_n, steps) => {
    const p = prepareList([...list]);
    for (const step of steps) {
      const [q, tag] = typeof step === "string" ? [step, null] : step;
      expect(p.search(q, tag).map((x) => x.id), JSON.stringify([q, tag])).toEqual(
        filterEntries(p.sorted, q, tag).map((x) => x.id));
    }
  });
});
