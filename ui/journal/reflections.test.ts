import { describe, expect, it } from "vitest";
import {
  excerpt, fromStoredReflection, newReflectionId, riverCitation, riverQuoteText, sectionsFor, toStoredReflection, visibleReflections, yearDisplay,
} from "./reflections";
import type { KeptReading, Reflection, StoredReflection } from "../base/types";

const mirror = { what_i_hear: ["a"], pattern: "p", tension: "t", question: "q", reflection: "r" };
const dream = { image: "i", lenses: [], shadow: "s", waking_thread: "w", question: "q" };
const refl = (id: string, date: string, kind: Reflection["kind"], reading: KeptReading = mirror): Reflection => ({
  id, date, kind, entryText: "text", entryId: null, reflection: reading,
});

describe("stored and screen forms", () => {
  it("moves kind and entry id into the reading and back", () => {
    const screen: Reflection = { id: "r-1", date: "2025-03-04", kind: "dream", entryText: "x", entryId: "e-9", reflection: dream };
    const stored = toStoredReflection(screen);
    expect(stored).toEqual({ id: "r-1", date: "2025-03-04", entryText: "x", reflection: { ...dream, _kind: "dream", _entryId: "e-9" } });
    expect(screen.reflection).not.toHaveProperty("_kind");
    const back = fromStoredReflection(stored);
    expect(back).toMatchObject({ id: "r-1", kind: "dream", entryId: "e-9", entryText: "x" });
    expect(back.reflection).toBe(stored.reflection);
  });

  it.each([
    ["no _kind counts as mirror", { id: "a", date: "d", entryText: "t", reflection: { pattern: "p" } }, "mirror", null],
    ["null reading", { id: "a", date: "d", entryText: "t", reflection: null }, "mirror", null],
    ["unknown kind", { id: "a", date: "d", entryText: "t", reflection: { _kind: "weird", _entryId: "e-1" } }, "mirror", "e-1"],
    ["river", { id: "a", date: "d", entryText: "t", reflection: { _kind: "river", quote: {} } }, "river", null],
  ])("%s", (_n, stored, kind, entryId) => {
    expect(fromStoredReflection(stored as StoredReflection)).toMatchObject({ kind, entryId });
  });

  it("stores an absent passage as the empty text and no entry id as no field", () => {
    const s = toStoredReflection({ ...refl("r-2", "d", "mirror"), entryText: undefined as unknown as string });
    expect(s.entryText).toBe("");
    expect(s.reflection).not.toHaveProperty("_entryId");
    expect(s.reflection).toHaveProperty("_kind", "mirror");
  });
});

describe("reflections list", () => {
  const list = [
    refl("m1", "2025-03-01", "mirror"),
    refl("d1", "2025-03-05", "dream", dream),
    refl("v1", "2025-03-03", "river", { quote: {} }),
    { ...refl("old", "", "mirror"), kind: undefined as unknown as "mirror", date: undefined as unknown as string },
  ];

  it.each([
    ["all", ["d1", "v1", "m1", "old"]],
    ["mirror", ["m1", "old"]],
    ["dream", ["d1"]],
  ] as const)("kind %s, newest first", (kind, ids) => {
    expect(visibleReflections(list, kind).map((r) => r.id)).toEqual(ids);
  });

  it.each([
    ["mirror, all sections", mirror, "mirror", "all", ["what i heard", "pattern emerging", "tension", "deeper question", "gentle reflection"]],
    ["mirror under dream images shows only its header", mirror, "mirror", "image", []],
    ["mirror, closing reflections", mirror, "mirror", "reflection", ["gentle reflection"]],
    ["mirror missing fields", { pattern: "p", what_i_hear: "not a list" } as unknown as KeptReading, "mirror", "all", ["pattern emerging"]],
    ["dream, all sections", dream, "dream", "all", ["the image", "shadow", "a question to carry", "waking thread"]],
    ["dream, closing reflections is its waking thread", dream, "dream", "reflection", ["waking thread"]],
    ["dream, deeper questions", dream, "dream", "question", ["a question to carry"]],
  ] as const)("%s", (_n, reading, kind, section, labels) => {
    expect(sectionsFor(refl("x", "d", kind, reading), section).map((s) => s.label)).toEqual(labels);
  });

  it("cuts the excerpt after 200 characters only", () => {
    expect(excerpt("a".repeat(200), 200)).toBe("a".repeat(200));
    expect(excerpt("a".repeat(201), 200)).toBe("a".repeat(200) + "…");
  });

  it.each([[-600, "600 BCE"], [850, "c. 850"], [1926, "1926"]])("year %d", (y, s) => expect(yearDisplay(y)).toBe(s));

  it("gives a fresh id when the millisecond repeats", () => {
    const taken = new Set<string>();
    const a = newReflectionId("mirror", 5, (id) => taken.has(id));
    taken.add(a);
    const b = newReflectionId("mirror", 5, (id) => taken.has(id));
    expect([a, b]).toEqual(["r-5", "r-5-1"]);
    expect(newReflectionId("dream", 7, () => false)).toBe("d-7");
  });
});

describe("river quotation to the Playground", () => {
  it.each([
    [{ text: "Know thyself.", author: "A", source: "B", year: -400 }, '"Know thyself."\n— A, B · 400 BCE\n\n'],
    [{ text: "T", author: "A", source: "", year: 1850 }, '"T"\n— A · 1850\n\n'],
    [{ text: "T", author: "A" }, '"T"\n— A\n\n'],
  ])("%j", (q, text) => expect(riverQuoteText(q)).toBe(text));
});

describe("river citation", () => {
  it.each([
    ["all parts", { author: "A", source: "Work", year: -600 }, "A · Work · 600 BCE"],
    ["no source, no year", { author: "Anonymous" }, "Anonymous"],
    ["blank source", { author: "A", source: "  ", year: 1855 }, "A · 1855"],
    ["only a year", { year: 850 }, "c. 850"],
    ["nothing", {}, ""],
  ])("%s", (_n, quote, shown) => {
    expect(riverCitation(quote).map((p) => p.text).join(" · ")).toBe(shown);
  });
});
