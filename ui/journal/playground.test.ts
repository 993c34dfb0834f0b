import { describe, expect, it } from "vitest";
import { canAct, canClear, planSave, toggleTag } from "./playground";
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
