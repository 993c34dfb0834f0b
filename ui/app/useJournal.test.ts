import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { computePatterns } from "../insight/patterns";
import { installFakeBridge } from "../test/fakeBridge";
import { planImport } from "../import/importRoutine";
import { toScreenEntry } from "../journal/entries";
import { FIRST_ENTRIES, useJournal } from "./useJournal";
import type { Entry, StoredEntry } from "../base/types";

const WORDS = "I we hope will never grief joy river because maybe think feel was".split(" ");

/** A vault's listing, newest first, with a few records the screens clean up. */
function listing(n: number): StoredEntry[] {
  const list: StoredEntry[] = Array.from({ length: n }, (_, i) => ({
    id: `e-${i}`,
    date: `2025-${String(12 - Math.floor((i * 12) / n)).padStart(2, "0")}-01`,
    text: Array.from({ length: 3 + (i % 40) }, (_, k) => WORDS[(i + k * k) % WORDS.length]).join(i % 2 ? " " : ". "),
    mood: 1 + (i % 5),
    tags: i % 3 === 0 ? ["family"] : [],
    metrics: null,
  }));
  list.splice(3, 0, { id: "odd", date: "2025-12-01", text: 7 as never, mood: 9, tags: null as never, metrics: null });
  return list;
}

const plain = (e: Entry) => ({ id: e.id, date: e.date, text: e.text, mood: e.mood, tags: e.tags, metrics: e.metrics });
const row = (e: Entry) => `${e.id}:${e.text}`;
const entry = (id: string, text: string): Entry => toScreenEntry({ id, date: "2025-12-24", text, mood: 3, tags: [] });

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__veyra__;
  vi.restoreAllMocks();
});

async function opened(entries: StoredEntry[], pageSize = 1000) {
  const v = installFakeBridge({ exists: true, passphrase: "pw", entries: entries as unknown as Record<string, unknown>[], pageSize });
  const { result } = renderHook(() => useJournal());
  return { v, result };
}

describe("a listing taken in pieces", () => {
  it("gives the screens the entries and metrics of the whole listing computed afresh", async () => {
    const stored = listing(FIRST_ENTRIES + 57);
    const { v, result } = await opened(stored, 7);
    await act(() => result.current.reload());
    await act(() => result.current.whenListed());
    expect(v.called("entry_list_open")).toEqual([{ first: FIRST_ENTRIES }]);
    expect(result.current.arriving).toBeNull();
    expect(v.called("entry_list_page")).toHaveLength(Math.ceil(58 / 7));
    const straight = stored.map(toScreenEntry);
    expect(result.current.entries.map(plain)).toEqual(straight.map(plain));
    const patterns = (list: Entry[]) => {
      const p = computePatterns(list);
      return { ...p, dated: p.dated.map((e) => (e as Entry).id) };
    };
    expect(patterns(result.current.entries)).toEqual(patterns(straight));
  });

  it("a short journal comes whole in the first answer", async () => {
    const { v, result } = await opened(listing(12));
    await act(() => result.current.reload());
    expect([result.current.entries.length, result.current.arriving]).toEqual([13, null]);
    expect(v.called("entry_list_page")).toEqual([]);
  });
});

describe("changes while the rest of the list arrives", () => {
  async function arriving(n = FIRST_ENTRIES + 20) {
    const stored = listing(n);
    const o = await opened(stored, 10);
    const pages = o.v.hold("entry_list_page");
    await act(() => o.result.current.reload());
    // The backend's held snapshot answers each piece, whatever the vault holds by then.
    const answer = async (from: number, snapshot = stored) => {
      await waitFor(() => expect(pages.pending.length).toBeGreaterThan(0));
      await act(async () =>
        pages.pending.shift()!.resolve({
          next: from + 10 < snapshot.length ? from + 10 : null,
          entries: JSON.parse(JSON.stringify(snapshot.slice(from, from + 10))),
        }),
      );
    };
    return { ...o, stored, pages, answer };
  }

  it("a save, a delete and an import win over what later pieces carry", async () => {
    const { v, result, stored, answer } = await arriving();
    v.on("entry_save_batch", (a) => ({ saved: (a.entries as unknown[]).length }));
    const late = stored[FIRST_ENTRIES + 5]!;
    const gone = stored[FIRST_ENTRIES + 15]!;
    await act(async () => {
      await result.current.save(entry(late.id, "saved while listing"), true);
      await result.current.save(entry("e-new", "a new page"), true);
      await result.current.remove([toScreenEntry(gone)]);
    });
    // An import planned against the part shown waits for the whole list and is planned again, so
    // an entry listed later is not imported twice.
    let imported = false;
    const plan = planImport(result.current.entries, [entry(stored[FIRST_ENTRIES + 1]!.id, "again"), entry("imp-1", "imported")]);
    expect(plan.fresh).toHaveLength(2);
    const importing = result.current.importEntries(plan)
      .then(() => void (imported = true));
    await answer(FIRST_ENTRIES);
    expect(imported).toBe(false);
    for (let from = FIRST_ENTRIES + 10; from < stored.length; from += 10) await answer(from);
    await act(() => importing);
    const list = result.current.entries;
    expect(list.slice(0, 3).map(row)).toEqual(["imp-1:imported", "e-new:a new page", `${late.id}:saved while listing`]);
    expect(list.filter((e) => e.id === late.id)).toHaveLength(1);
    expect(list.some((e) => e.id === gone.id)).toBe(false);
    expect(list).toHaveLength(stored.length + 2 - 1);
    expect(v.called("entry_save_batch").flatMap((a) => (a.entries as { id: string }[]).map((e) => e.id))).toEqual(["imp-1"]);
  });

  it("a lock forgets the pieces; a reload starts over", async () => {
    const { v, result, stored, answer } = await arriving();
    await act(async () => result.current.empty(true));
    await act(() => result.current.whenListed());
    await answer(FIRST_ENTRIES);
    expect([result.current.entries, result.current.arriving]).toEqual([[], null]);
    expect(v.called("entry_list_page")).toHaveLength(1);

    // Unlocked again: the vault changed meanwhile, and a second reload overtakes the first.
    await act(() => result.current.reload());
    v.vault.entries = v.vault.entries.slice(1);
    await act(() => result.current.reload());
    await answer(FIRST_ENTRIES); // the first reload's piece: dropped
    expect(result.current.arriving?.rest).toBe(stored.length - 1 - FIRST_ENTRIES);
    const tokens = v.called("entry_list_page").map((a) => a.token);
    expect(new Set(tokens).size).toBe(3);
    for (let from = FIRST_ENTRIES; from < stored.length - 1; from += 10) await answer(from, stored.slice(1));
    expect(result.current.arriving).toBeNull();
    expect(result.current.entries.map((e) => e.id)).toEqual(stored.slice(1).map((e) => String(e.id)));
  });
});

describe("a save the vault refuses", () => {
  it.each([
    ["a first save leaves the list and the draft as if it had not been tried", null, []],
    ["a re-save keeps the listed copy and the draft's id for the retry", "e-1", ["e-1:again"]],
  ] as const)("%s", async (_n, savedAs, listed) => {
    const before = savedAs ? [{ id: "e-1", date: "2025-12-24", text: "first", mood: 3, tags: [], metrics: null }] : [];
    const { v, result } = await opened(before);
    await act(() => result.current.reload());
    act(() => result.current.setDraft({ text: "again", mood: 3, tags: [], savedAsId: savedAs }));
    v.fail("entry_save", "io: No space left on device", "io");
    let outcome: unknown;
    await act(async () => {
      outcome = await result.current.save(entry(savedAs ?? "e-2", "again"), true);
    });
    expect(String(outcome)).toBe("io: No space left on device");
    expect(result.current.entries.map(row)).toEqual(listed);
    expect(result.current.draft).toMatchObject({ text: "again", savedAsId: savedAs });
  });

  it("a reading it does not keep leaves the reflections as they were", async () => {
    const { v, result } = await opened([]);
    await act(() => result.current.reload());
    v.fail("reflection_save", "io: No space left on device", "io");
    const reading = { id: "r-1", date: "2025-12-24", kind: "mirror" as const, entryText: "x", entryId: null, reflection: {} };
    let outcome: unknown;
    await act(async () => {
      outcome = await result.current.keep(reading);
    });
    expect([String(outcome), result.current.reflections]).toEqual(["io: No space left on device", []]);
  });
});

describe("taking an import back", () => {
  it("trashes exactly what the import added, from where each entry is now, once", async () => {
    const stored = listing(5);
    const { v, result } = await opened(stored);
    v.on("entry_save_batch", () => null).on("entry_trash", (a) => (a.entries as unknown[]).length);
    await act(() => result.current.reload());
    const reports: { batch?: string; finished: boolean }[] = [];
    // e-1 is in the vault already: the import leaves it alone, and so does its undo.
    // Planned against the list as it stands, the plan is what is written.
    const plan = planImport(result.current.entries, [entry("e-1", "again"), entry("imp-a", "one"), entry("imp-b", "two")]);
    await act(() => result.current.importEntries(plan, (p) => reports.push(p), "old.txt"));
    const batch = reports.at(-1)!.batch!;
    expect(reports.at(-1)).toMatchObject({ finished: true, saved: 2, skipped: 1 });
    expect(v.called("entry_save_batch").flatMap((a) => (a.entries as { id: string }[]).map((e) => e.id))).toEqual(["imp-a", "imp-b"]);
    // imp-b was moved to another day since.
    await act(async () => void (await result.current.save({ ...result.current.entries.find((e) => e.id === "imp-b")!, date: "2026-01-02" })));
    const undone = await act(() => result.current.undoImport(batch));
    expect(undone).toEqual({ removed: 2 });
    expect(v.called("entry_trash")).toEqual([
      { entries: [{ id: "imp-a", date: "2025-12-24" }, { id: "imp-b", date: "2026-01-02" }] },
    ]);
    expect(result.current.entries.map((e) => e.id).sort()).toEqual(stored.map((e) => String(e.id)).sort());
    expect(await act(() => result.current.undoImport(batch))).toEqual({ removed: 0 });
    expect(v.called("entry_trash")).toHaveLength(1);
  });
});
