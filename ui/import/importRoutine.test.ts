// @vitest-environment node
import { describe, expect, it } from "vitest";
import { computeMetrics } from "../insight/metrics";
import type { Entry } from "../base/types";
import { BATCH, IN_FLIGHT, newEntries, progressText, saveInBatches, toStoredEntry } from "./importRoutine";
import { ImportedEntry } from "./importedEntry";
import { spanLine } from "./pipeline";

const entry = (id: string, date = "2024-01-01"): Entry => ({
  id, date, text: `text ${id}`, mood: 3, tags: ["imported"], metrics: computeMetrics(`text ${id}`),
});

describe("the root's import routine", () => {
  it("keeps only entries the list does not hold, in order", () => {
    const had = [entry("a"), entry("b")];
    expect(newEntries(had, [entry("c"), entry("a"), entry("d"), entry("c")]).map((e) => e.id)).toEqual(["c", "d"]);
  });

  it("sends the stored form: the record's fields and the stored metrics only", () => {
    const stored = toStoredEntry(entry("x"));
    expect(Object.keys(stored)).toEqual(["id", "date", "text", "mood", "tags", "metrics"]);
    expect(Object.keys(stored.metrics!)).toEqual([
      "wordCount", "valence", "selfFocus", "intensity", "futureRatio", "richness", "extra",
    ]);
  });

  it("saves batch by batch and stops at a failed batch, keeping what went in", async () => {
    const fresh = Array.from({ length: BATCH * 2 + 5 }, (_, i) => entry(`e${i}`));
    const sent: number[] = [];
    const reports: [number, string | undefined][] = [];
    const unsaved = await saveInBatches(
      fresh,
      async (batch) => {
        if (sent.length === 2) throw { message: "io: No space left on device", kind: "io" };
        sent.push(batch.length);
      },
      (saved, error) => reports.push([saved, error]),
    );
    expect(sent).toEqual([BATCH, BATCH]);
    expect(reports).toEqual([[BATCH], [BATCH * 2], [BATCH * 2, "io: No space left on device"]].map(([n, e]) => [n, e]));
    expect([...unsaved]).toEqual(fresh.slice(BATCH * 2).map((e) => e.id));
  });

  it("keeps a batch under way when the one before it fails, and counts it if it went in", async () => {
    expect(IN_FLIGHT).toBeGreaterThan(1);
    const fresh = Array.from({ length: BATCH * 3 }, (_, i) => entry(`e${i}`));
    let calls = 0;
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const reports: [number, string | undefined][] = [];
    const unsaved = await saveInBatches(
      fresh,
      async () => {
        const call = ++calls;
        if (call === 1) {
          // The second batch is sent before the first answers; the first then fails.
          await held;
          throw { message: "io: disk full", kind: "io" };
        }
        if (call === 2) release();
      },
      (saved, error) => reports.push([saved, error]),
    );
    expect(calls).toBe(2);
    expect(reports).toEqual([[BATCH, "io: disk full"]]);
    expect([...unsaved]).toEqual([...fresh.slice(0, BATCH), ...fresh.slice(BATCH * 2)].map((e) => e.id));
  });

  it.each([
    [{ total: 10000, saved: 1200, skipped: 0, finished: false }, "saving 1,200 of 10,000"],
    [{ total: 1, saved: 1, skipped: 0, finished: true }, "1 entry went into your vault."],
    [{ total: 3, saved: 3, skipped: 2, finished: true }, "3 entries went into your vault. 2 entries were already there."],
    [
      { total: 500, saved: 200, skipped: 0, finished: true, error: "io: disk full" },
      "Import stopped: 200 of 500 entries went into your vault and stay there. Import the same file again to bring in the rest — nothing is saved twice.",
    ],
  ])("progress %j reads %s", (p, text) => expect(progressText(p)).toBe(text));
});

describe("the confirmation's span line", () => {
  it.each([
    [["2024-03-02", "2024-01-05", "2024-03-02"], "Spanning 2024-01-05 → 2024-03-02 (2 distinct dates)"],
    [["2024-01-05", "2024-01-05"], null],
    [["2024-01-05"], null],
    [["2024-01-05", ""], null],
  ])("%j → %s", (dates, line) => expect(spanLine(dates.map((date) => ({ date })))).toBe(line));
});

describe("an entry the backend read", () => {
  it("is stored with the backend's placeholders until a screen reads its metrics", () => {
    const placeholder = { wordCount: 3, valence: 0, selfFocus: 0, intensity: 0, futureRatio: 0.5, richness: 1, extra: null };
    const e = new ImportedEntry({ date: "2021-03-05", text: "rain all morning", tags: ["imported"], metrics: placeholder }, "imp-1");
    expect(toStoredEntry(e)).toEqual({ id: "imp-1", date: "2021-03-05", text: "rain all morning", mood: 3, tags: ["imported"], metrics: placeholder });
    expect(e.metrics.wordCount).toBe(3);
    expect(toStoredEntry(e).metrics).toMatchObject({ wordCount: 3, futureRatio: e.metrics.futureRatio, extra: null });
    expect(JSON.parse(JSON.stringify(e)).metrics.wordCount).toBe(3);
  });
});
