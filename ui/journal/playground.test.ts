import { describe, expect, it } from "vitest";
import { canAct, canClear, draftPayload, editDraft, handOver, holdsUnsavedWords, parseDraftPayload, planSave, saveLabel, toggleTag } from "./playground";
import type { Draft, Metrics } from "../base/types";

const fakeMetrics = (text: string) => ({ wordCount: text.length }) as unknown as Metrics;
const draft = (over: Partial<Draft>): Draft => ({ text: "", mood: 3, tags: [], savedAsId: null, ...over });

describe("saving the draft", () => {
  it("makes a new entry from a never-saved draft", () => {
    const plan = planSave(draft({ text: "  hello  ", mood: 4, tags: ["love"] }), [], "2025-03-04", 1700, fakeMetrics);
    expect(plan).toEqual({
      entry: { id: "e-1700", date: "2025-03-04", text: "hello", mood: 4, tags: ["love"], metrics: fakeMetrics("  hello  ") },
      staleDate: null,
    });
  });

  it.each([
    ["same day updates in place", "2025-03-04", null],
    ["after midnight moves the entry and names the old file", "2025-03-03", "2025-03-03"],
  ])("%s", (_n, storedDate, staleDate) => {
    const entries = [{ id: "e-1", date: storedDate }, { id: "e-2", date: "2025-01-01" }];
    const plan = planSave(draft({ text: "again", savedAsId: "e-1" }), entries, "2025-03-04", 9999, fakeMetrics);
    expect(plan.entry.id).toBe("e-1");
    expect(plan.entry.date).toBe("2025-03-04");
    expect(plan.staleDate).toBe(staleDate);
  });

  it("re-saves a draft whose entry was deleted as that id, with nothing to remove", () => {
    const plan = planSave(draft({ text: "x", savedAsId: "e-1" }), [], "2025-03-04", 1, fakeMetrics);
    expect(plan).toMatchObject({ entry: { id: "e-1" }, staleDate: null });
  });
});

describe("button rules", () => {
  it.each([
    ["spaces only, never saved", draft({ text: "   " }), false, false, false],
    ["spaces only, saved before", draft({ text: "  ", savedAsId: "e-1" }), false, false, true],
    ["text", draft({ text: "a" }), false, true, true],
    ["text while a reading runs", draft({ text: "a" }), true, false, false],
  ])("%s", (_n, d, running, act, clear) => {
    expect([canAct(d, running), canClear(d, running)]).toEqual([act, clear]);
  });

  it("toggles tags in chosen order", () => {
    expect(toggleTag(toggleTag(["love"], "rest"), "love")).toEqual(["rest"]);
    expect(toggleTag(toggleTag(["love"], "rest"), "rest")).toEqual(["love"]);
  });
});

describe("the kept draft", () => {
  const saved = { id: "e-1", date: "2025-01-02", text: "kept", mood: 4, tags: ["a"], metrics: fakeMetrics("kept") };
  it.each([
    ["a new page", draft({ text: "new words", mood: 5, tags: ["x"], date: "2025-01-01" })],
    ["an edit", { ...editDraft(saved), text: "kept, mended" }],
  ])("reads back as written: %s", (_n, d) => {
    expect(parseDraftPayload(draftPayload(d))).toEqual({ ...d, date: d.date ?? null, editing: d.editing ?? null });
  });

  it.each([
    ["nothing", null],
    ["not JSON", "{"],
    ["no text", '{"mood":3}'],
    ["a list", "[]"],
  ])("reads %s as no draft", (_n, text) => {
    expect(parseDraftPayload(text)).toBeNull();
  });

  it.each([
    ["blank", draft({ text: "  " }), false],
    ["never saved", draft({ text: "x" }), true],
    ["as saved", draft({ text: "kept", savedAsId: "e-1" }), false],
    ["changed since saved", draft({ text: "kept more", savedAsId: "e-1" }), true],
  ])("holds unsaved words: %s", (_n, d, want) => {
    expect(holdsUnsavedWords(d, [saved])).toBe(want);
  });

  const other = { ...saved, id: "e-2", text: "another day's page" };
  const quote = draft({ text: '"Quote"\n— A\n\n', tags: ["from-the-river"] });
  it.each([
    ["an empty page gives way", draft({}), quote, "replace"],
    ["a page as it was saved gives way", draft({ text: "kept", savedAsId: "e-1" }), quote, "replace"],
    ["words never saved are asked for", draft({ text: "x" }), quote, "ask"],
    ["words typed since the save are asked for", draft({ text: "kept more", savedAsId: "e-1" }), editDraft(other), "ask"],
    ["an edit as it began gives way to another", editDraft(saved), editDraft(other), "replace"],
    ["an edit written on is asked for before another", { ...editDraft(saved), text: "kept, mended" }, editDraft(other), "ask"],
    ["the same edit again keeps the words typed", { ...editDraft(saved), text: "kept, mended" }, editDraft(saved), "keep"],
  ])("another draft over this one: %s", (_n, current, next, want) => {
    expect(handOver(current, next, [saved, other])).toBe(want);
  });

  it.each([
    ["today", draft({}), "save as today"],
    ["another day", draft({ date: "2025-01-01" }), "save"],
    ["a day to come counts as today", draft({ date: "2999-01-01" }), "save as today"],
    ["an edit", editDraft(saved), "save changes"],
  ])("the save button reads: %s", (_n, d, label) => {
    expect(saveLabel(d, "2025-03-04")).toBe(label);
  });

  it("files a page for the day chosen, never one to come", () => {
    expect(planSave(draft({ text: "x", date: "2025-03-01" }), [], "2025-03-04", 1, fakeMetrics).entry.date).toBe("2025-03-01");
    expect(planSave(draft({ text: "x", date: "2025-03-09" }), [], "2025-03-04", 1, fakeMetrics).entry.date).toBe("2025-03-04");
  });
});
