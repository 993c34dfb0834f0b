import { describe, expect, it } from "vitest";
import {
  draftLetters, emptyJournal, entryCount, firstEntry, indexIds, isWhole, journalReducer, ListingShared, parseStoredEntries, pendingCapsules, removeEntries, sampleEntries,
  findById, screenEntries, toScreenEntry, upsertEntry, wipePausedMessage,
} from "./entries";
import { computeMetrics } from "../insight/metrics";
import { computePatterns } from "../insight/patterns";
import { prepareList, weatherWord, wordCountOf } from "../screens/vault/vaultList";
import type { Entry, QueuedLetter, StoredEntry } from "../base/types";
import type { JournalState } from "./entries";

const entry = (id: string, text = id): Entry => ({
  id, date: "2025-01-01", text, mood: 3, tags: [], metrics: computeMetrics(text),
});

describe("entry list routines", () => {
  it("upsert puts the entry first and drops its older copy", () => {
    const list = [entry("a"), entry("b"), entry("c")];
    expect(upsertEntry(list, entry("b", "new")).map((e) => [e.id, e.text])).toEqual([
      ["b", "new"], ["a", "a"], ["c", "c"],
    ]);
    expect(upsertEntry([], entry("x")).map((e) => e.id)).toEqual(["x"]);
  });

  it.each([
    ["a new id", ["a", "b", "c"], "n"],
    ["the newest", ["a", "b", "c"], "a"],
    ["one in the middle", ["a", "b", "c"], "b"],
    ["the oldest", ["a", "b", "c"], "c"],
    ["an id held twice", ["a", "b", "a", "c"], "a"],
    ["an id held twice further down", ["a", "b", "c", "b"], "b"],
    ["an empty list", [], "n"],
  ])("upsert of %s gives what filtering the whole list gives", (_n, ids, id) => {
    const list = ids.map((i, k) => entry(i, `${i}${k}`));
    const saved = entry(id, "saved");
    const before = [...list];
    const got = upsertEntry(list, saved);
    const want = [saved, ...list.filter((e) => e.id !== id)];
    expect(got).toHaveLength(want.length);
    got.forEach((e, i) => expect(e).toBe(want[i]));
    expect(list).toEqual(before);
  });

  it("keeps finding ids right through a chain of saves, deletes and imports", () => {
    // Each list is made from the one before, as the reducer does; every step must equal the
    // straightforward computation on plain arrays.
    const list0 = ["a", "b", "c", "d", "b"].map((i, k) => entry(i, `${i}${k}`));
    indexIds(list0);
    const steps: [string, (l: Entry[]) => Entry[], (l: Entry[]) => Entry[]][] = [
      ["save a new id", (l) => upsertEntry(l, entry("n", "n1")), (l) => [entry("n", "n1"), ...l]],
      ["save one held twice", (l) => upsertEntry(l, entry("b", "b2")), (l) => [entry("b", "b2"), ...l.filter((e) => e.id !== "b")]],
      ["save the oldest", (l) => upsertEntry(l, entry("d", "d2")), (l) => [entry("d", "d2"), ...l.filter((e) => e.id !== "d")]],
      ["delete two", (l) => removeEntries(l, ["a", "n", "zz"]), (l) => l.filter((e) => e.id !== "a" && e.id !== "n")],
      ["import", (l) => journalReducer({ ...emptyJournal(), entries: l }, { type: "imported", entries: [entry("i1"), entry("i2")] }).entries,
        (l) => [entry("i1"), entry("i2"), ...l]],
      ["save an imported one", (l) => upsertEntry(l, entry("i2", "i2b")), (l) => [entry("i2", "i2b"), ...l.filter((e) => e.id !== "i2")]],
      ["save a deleted id again", (l) => upsertEntry(l, entry("a", "back")), (l) => [entry("a", "back"), ...l]],
    ];
    let got = list0;
    let want = [...list0];
    for (const [name, step, plain] of steps) {
      got = step(got);
      want = plain(want);
      expect(got.map((e) => [e.id, e.text]), name).toEqual(want.map((e) => [e.id, e.text]));
    }
  });

  it("removes by id and leaves the input alone", () => {
    const list = [entry("a"), entry("b"), entry("c")];
    expect(removeEntries(list, ["a", "c", "zz"]).map((e) => e.id)).toEqual(["b"]);
    expect(list.length).toBe(3);
  });

  it("recomputes metrics from the text whatever was stored", () => {
    const e = toScreenEntry({ id: "e-1", date: "2025-01-01", text: "I hope", mood: 9, tags: ["x", 3 as never], metrics: { wordCount: 999 } });
    expect(e.metrics.wordCount).toBe(2);
    expect(e.mood).toBe(3);
    expect(e.tags).toEqual(["x"]);
  });

  it.each([
    ["not a list", { a: 1 }, null],
    ["a list with junk", [null, 5, { id: "e-1", text: "kept" }, { text: "no id" }], ["e-1"]],
    ["an empty list", [], []],
  ])("stored preview entries: %s", (_n, value, ids) => {
    const parsed = parseStoredEntries(value);
    expect(parsed === null ? null : parsed.map((e) => e.id)).toEqual(ids);
  });
});

describe("the vault's listing in screen form", () => {
  // What every screen got before: each stored entry cleaned up, metrics computed from its text.
  const straightforward = (s: StoredEntry): Entry => {
    const text = typeof s.text === "string" ? s.text : "";
    return {
      id: String(s.id ?? ""),
      date: typeof s.date === "string" ? s.date : "",
      text,
      mood: typeof s.mood === "number" && s.mood >= 1 && s.mood <= 5 ? s.mood : 3,
      tags: Array.isArray(s.tags) ? s.tags.filter((t) => typeof t === "string") : [],
      metrics: computeMetrics(text),
    };
  };
  const plain = (e: Entry) => ({ id: e.id, date: e.date, text: e.text, mood: e.mood, tags: e.tags, metrics: e.metrics });

  const WORDS = "I we you they hope will never always grief joy river because maybe think feel was".split(" ");
  const stored: StoredEntry[] = [
    { id: "odd-1", date: "2024-02-29", text: "", mood: 0, tags: [], metrics: null },
    { id: "odd-2", date: "2024-03-01", text: "Constructor? __proto__ toString! Ça va… 🌊", mood: 7, tags: ["a", 3 as never], metrics: { wordCount: 99 } },
    { id: "odd-3", date: "", text: 42 as never, mood: "4" as never, tags: null as never, metrics: null },
    ...Array.from({ length: 300 }, (_, i): StoredEntry => ({
      id: `e-${i}`,
      date: `20${10 + (i % 15)}-0${1 + (i % 9)}-1${i % 10}`,
      text: Array.from({ length: 5 + ((i * 37) % 90) }, (_, k) => WORDS[(i * 7 + k * k) % WORDS.length]).join(k3(i)),
      mood: 1 + (i % 5),
      tags: i % 4 === 0 ? ["family", "rest"] : [],
      metrics: { wordCount: i, valence: 0.5, selfFocus: 0, intensity: 0, futureRatio: 0.5, richness: 1, extra: null },
    })),
  ];
  function k3(i: number) {
    return i % 3 === 0 ? ". " : i % 3 === 1 ? " " : "? ";
  }

  it("holds the same entries and metrics as computing them afresh", () => {
    const listed = screenEntries(stored);
    const expected = stored.map(straightforward);
    expect(listed.map(plain)).toEqual(expected);
    expect(listed.map(plain)).toEqual(stored.map(toScreenEntry).map(plain));
    // Copies made with JSON carry the metrics too.
    expect(JSON.parse(JSON.stringify(listed))).toEqual(JSON.parse(JSON.stringify(expected)));
    // Readers that keep results by identity see one metrics object per entry.
    expect(listed[5]!.metrics).toBe(listed[5]!.metrics);
  });

  it("keeps each list of tags once across a listing's pieces, frozen, and the entries unchanged", () => {
    const shared = new ListingShared();
    const listed = [...screenEntries(stored.slice(0, 41), shared), ...screenEntries(stored.slice(41), shared)];
    expect(listed.map(plain)).toEqual(stored.map(straightforward));
    const byTags = new Map<string, Set<string[]>>();
    for (const e of listed) {
      const key = JSON.stringify(e.tags);
      byTags.set(key, (byTags.get(key) ?? new Set()).add(e.tags));
      expect(Object.isFrozen(e.tags)).toBe(true);
    }
    // One array per distinct list: [], ["a"] (a number dropped) and ["family","rest"].
    expect([...byTags.entries()].map(([k, arrays]) => [k, arrays.size])).toEqual([["[]", 1], ['["a"]', 1], ['["family","rest"]', 1]]);
    // Lists that only look alike stay apart.
    const tricky = screenEntries([
      { id: "t1", date: "2024-01-01", text: "", mood: 3, tags: ['["x","y"]'], metrics: null },
      { id: "t2", date: "2024-01-01", text: "", mood: 3, tags: ["x", "y"], metrics: null },
      { id: "t3", date: "2024-01-01", text: "", mood: 3, tags: ["x,y"], metrics: null },
    ]);
    expect(tricky.map((e) => e.tags)).toEqual([['["x","y"]'], ["x", "y"], ["x,y"]]);
  });

  it("gives the screens' aggregates exactly what they gave before", () => {
    const listed = screenEntries(stored);
    const expected = stored.map(straightforward);
    const patterns = (list: Entry[]) => {
      const p = computePatterns(list);
      return { ...p, dated: p.dated.map((e) => (e as Entry).id) };
    };
    expect(patterns(listed)).toEqual(patterns(expected));
    const vault = (list: Entry[]) => {
      return prepareList(list).search("hope", null).map((e) => [e.id, wordCountOf(e), weatherWord(e.metrics.valence)]);
    };
    expect(vault(listed)).toEqual(vault(expected));
  });
});

describe("sample entries", () => {
  it("are ten, dated back from the start day across month ends", () => {
    const samples = sampleEntries(new Date(2025, 2, 5, 23, 30));
    expect(samples.map((s) => s.id)).toEqual(["s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10"]);
    expect(samples.map((s) => s.date)).toEqual([
      "2025-02-13", "2025-02-14", "2025-02-15", "2025-02-16", "2025-02-18", "2025-02-19",
      "2025-02-22", "2025-02-26", "2025-03-02", "2025-03-05",
    ]);
    expect(samples[0]).toMatchObject({ mood: 2, tags: ["dream", "family"] });
    for (const s of samples) {
      expect(s.metrics).toEqual(computeMetrics(s.text));
      const sentences = s.text.split(/(?<=[.!?])\s+/).length;
      expect(sentences).toBeGreaterThanOrEqual(2);
      expect(sentences).toBeLessThanOrEqual(6);
    }
  });
});

describe("first entry", () => {
  it.each(["", "   \n\t "])("is not made from blank text %j", (text) => {
    expect(firstEntry(text)).toBeNull();
  });

  it("is trimmed, dated today and stamped in UTC", () => {
    const now = new Date(2025, 6, 9, 8, 15);
    const e = firstEntry("  one true thing \n", now)!;
    expect(e.id).toMatch(new RegExp(`^e-${now.getTime()}-[0-9a-z]{3}$`));
    expect(e).toMatchObject({ date: "2025-07-09", text: "one true thing", mood: 3, tags: [], created: now.toISOString() });
  });
});

describe("letters a wipe must consider", () => {
  const queue = [
    { id: "1", mode: "capsule", status: "queued", serverId: "s1" },
    { id: "2", mode: "capsule", status: "held", serverId: "s2" },
    { id: "3", mode: "capsule", status: "delivered", serverId: "s3" },
    { id: "4", mode: "capsule", status: "cancelled", serverId: "s4" },
    { id: "5", mode: "capsule", status: "queued" },
    { id: "6", mode: "draft", status: "draft" },
    { id: "7", mode: "draft", status: "delivered" },
    null,
    "junk",
  ];

  it("pending capsules are live capsules with a server id; drafts are the live rest", () => {
    expect(pendingCapsules(queue).map((l) => l.id)).toEqual(["1", "2"]);
    expect(draftLetters(queue).map((l) => l.id)).toEqual(["6"]);
  });

  it("the pause message lists each letter with its fallbacks", () => {
    const failed = [
      { id: "1", mode: "capsule", status: "queued", serverId: "s1", recipients: [{ name: "A", email: "a@x.org" }], releaseDate: "2031-02-03" },
      { id: "2", mode: "capsule", status: "held", serverId: "s2", recipients: [], releaseDate: null },
    ] as QueuedLetter[];
    expect(wipePausedMessage(failed)).toBe(
      "Wipe paused: 2 scheduled letter(s) couldn't be cancelled on the server.\n\n" +
        "• a@x.org (release 2031-02-03)\n• recipient (release unknown)\n\n" +
        "These letters would still be sent on their release date. Restore your connection and try wipe " +
        'again — or choose "keep capsule letters alive" instead.',
    );
  });
});

describe("journal state", () => {
  const full = (): JournalState => ({
    entries: [entry("a"), entry("b")],
    reflections: [{ id: "r-1", date: "2025-01-01", kind: "mirror", entryText: "a", entryId: "a", reflection: {} }],
    draft: { text: "half a thought", mood: 2, tags: ["rest"], savedAsId: null },
    unreadable: [{ name: "x.vrj", reason: "damaged" }],
    arriving: null,
  });

  it.each([
    ["a lock keeps only the unsaved draft", true, "half a thought"],
    ["a wipe keeps nothing", false, ""],
  ])("%s", (_n, keepDraft, draftText) => {
    const next = journalReducer(full(), { type: "emptied", keepDraft });
    expect([next.entries, next.reflections, next.unreadable, next.draft.text]).toEqual([[], [], [], draftText]);
  });

  it("a save from the draft marks the draft; other saves leave it", () => {
    const fromDraft = journalReducer(full(), { type: "saved", entry: entry("c"), fromDraft: true });
    const other = journalReducer(full(), { type: "saved", entry: entry("b", "new"), fromDraft: false });
    expect([fromDraft.draft.savedAsId, fromDraft.entries.map((e) => e.id)]).toEqual(["c", ["c", "a", "b"]]);
    expect([other.draft.savedAsId, other.entries.map((e) => e.text)]).toEqual([null, ["new", "a"]]);
  });

  describe("while the rest of a listing arrives", () => {
    // The whole listing; its first two entries are shown first.
    const whole = () => ["n1", "n2", "o1", "o2", "o3"].map((id) => entry(id, `listed ${id}`));
    const opened = (id = 1, keepShown = false, from = full()): JournalState => {
      const s = journalReducer(from, { type: "opening", id });
      return journalReducer(s, { type: "listing", id, entries: keepShown ? null : whole().slice(0, 2), rest: 3, reflections: [], unreadable: [] });
    };
    const ids = (s: JournalState) => s.entries.map((e) => `${e.id}:${e.text}`);
    type Change = Parameters<typeof journalReducer>[1];

    const cases: [string, Change[]][] = [
      ["nothing changes", []],
      ["an entry not in yet is saved", [{ type: "saved", entry: entry("o2", "saved"), fromDraft: true }]],
      ["a shown entry is saved", [{ type: "saved", entry: entry("n2", "saved"), fromDraft: false }]],
      ["a new entry is saved, then saved again", [
        { type: "saved", entry: entry("new", "v1"), fromDraft: true },
        { type: "saved", entry: entry("new", "v2"), fromDraft: true }]],
      ["entries are deleted, one not in yet", [{ type: "removed", ids: ["n1", "o3"] }]],
      ["an entry is saved and then deleted", [
        { type: "saved", entry: entry("o1", "saved"), fromDraft: false }, { type: "removed", ids: ["o1"] }]],
      ["an import comes first", [
        { type: "imported", entries: [entry("i1"), entry("i2")] }, { type: "saved", entry: entry("o3", "saved"), fromDraft: false }]],
    ];
    it.each(cases.flatMap(([n, c]) => [
      [n, c, "the newest are shown", "listing"],
      [n, c, "a refresh keeps the earlier list shown", "refresh"],
      [n, c, "the changes come before the first answer", "opening"],
    ] as const))("the whole list is what the changes make of it when %s and %s", (_n, changes, _m, mode) => {
      let s = mode === "opening" ? journalReducer(full(), { type: "opening", id: 1 }) : opened(1, mode === "refresh");
      for (const c of changes) s = journalReducer(s, c);
      if (mode === "opening")
        s = journalReducer(s, { type: "listing", id: 1, entries: whole().slice(0, 2), rest: 3, reflections: [], unreadable: [] });
      // The screens that read the list see it only once it is whole, as if it had been all along.
      expect(isWhole(s)).toBe(mode === "refresh");
      if (mode === "refresh") expect(ids(s)).toEqual(ids(changes.reduce(journalReducer, full())));
      const done = journalReducer(s, { type: "listed", id: 1, entries: whole() });
      let straight: JournalState = { ...full(), entries: whole() };
      for (const c of changes) straight = journalReducer(straight, c);
      expect(done.arriving).toBeNull();
      expect(ids(done)).toEqual(ids(straight));
      expect(done.draft).toEqual(straight.draft);
    });

    it("counts what is shown and what is still arriving", () => {
      let s = opened();
      expect(entryCount(s)).toBe(5);
      s = journalReducer(s, { type: "saved", entry: entry("new"), fromDraft: true });
      s = journalReducer(s, { type: "removed", ids: ["n1"] });
      expect(entryCount(s)).toBe(5);
      expect(entryCount(journalReducer(s, { type: "listed", id: 1, entries: whole() }))).toBe(5);
    });

    it.each<[string, (s: JournalState) => JournalState]>([
      ["a lock", (s) => journalReducer(s, { type: "emptied", keepDraft: true })],
      ["a newer listing", () => opened(2)],
      ["entries shown from elsewhere", (s) => journalReducer(s, { type: "loaded", entries: [entry("x")] })],
    ])("pieces of a listing that %s replaced are dropped", (_n, replace) => {
      const after = replace(opened(1));
      expect(journalReducer(after, { type: "listed", id: 1, entries: whole() })).toBe(after);
    });
  });

  it("a draft update sees the latest draft", () => {
    let s = full();
    for (const t of ["x", "y"]) s = journalReducer(s, { type: "draft", next: (d) => ({ ...d, tags: [...d.tags, t] }) });
    expect(s.draft.tags).toEqual(["rest", "x", "y"]);
  });
});

describe("findById", () => {
  it("finds what find finds, in a list and in those a save and a delete make of it", () => {
    const mk = (id: string, text = id) => ({ id, date: "2025-01-01", text, mood: 3, tags: [], metrics: computeMetrics(text) });
    const list = ["e-1", "e-2", "e-3", "imp-9"].map((id) => mk(id));
    const saved = upsertEntry(list, mk("e-2", "changed"));
    const added = upsertEntry(saved, mk("e-10"));
    const removed = removeEntries(added, ["e-1"]);
    for (const l of [list, saved, added, removed])
      for (const id of ["e-1", "e-2", "e-10", "imp-9", "e-", ""]) expect(findById(l, id)).toBe(l.find((e) => e.id === id));
    expect(findById(saved, "e-2")!.text).toBe("changed");
  });
});
