import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { screenEntries } from "../journal/entries";
import type { Entry } from "../base/types";
import { CHART_PAUSE_MS, DRAW_AHEAD_MS, INPUT_QUIET_MS, KeptPatterns } from "./KeptPatterns";
import { preparePatterns, SUM_IN_PLACE } from "./patterns";

// A journal long enough that its sums are prepared rather than taken at once.
const journal = (n: number, from = 0): Entry[] =>
  screenEntries(
    Array.from({ length: n }, (_, i) => ({
      id: `e-${from + i}`,
      date: `2024-0${1 + ((from + i) % 9)}-1${(from + i) % 10}`,
      text: `the river and the light, entry ${from + i}; I think we walk because the morning is quiet`,
      mood: 3,
      tags: [],
      metrics: null,
    })),
  );
const N = SUM_IN_PLACE + 100;
const later = (ms = DRAW_AHEAD_MS + 2000) => act(() => vi.advanceTimersByTimeAsync(ms));
const subline = () => screen.getByTestId("patterns-subline").textContent;
const chartsDrawn = () => document.querySelectorAll(".recharts-responsive-container").length;
const hidden = (el: HTMLElement) => el.closest(".kept-hidden") !== null && el.closest("[inert]") !== null;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  preparePatterns([]);
  vi.useRealTimers();
});

describe("KeptPatterns", () => {
  it("is drawn ahead, hidden, once the sums are ready and the window and the user are quiet, a chart per task; showing it draws nothing new", async () => {
    const list = journal(N);
    const { rerender } = render(<KeptPatterns entries={list} shown={false} quiet={false} />);
    await later();
    expect(screen.queryByTestId("screen-patterns")).toBeNull();

    // Keys pressed every half second hold it back; left alone, it is drawn.
    rerender(<KeptPatterns entries={list} shown={false} />);
    for (let i = 0; i < 8; i++) {
      fireEvent.keyDown(document.body, { key: "a" });
      await later(500);
    }
    expect(screen.queryByTestId("screen-patterns")).toBeNull();
    await later(INPUT_QUIET_MS);
    const drawn = screen.getByTestId("screen-patterns");
    expect(hidden(drawn)).toBe(true);
    expect(subline()).toContain(`${N} entries`);
    const counts = [chartsDrawn()];
    for (let i = 0; i < 3; i++) {
      await later(CHART_PAUSE_MS);
      counts.push(chartsDrawn());
    }
    expect(counts).toEqual([0, 1, 2, 3]);

    rerender(<KeptPatterns entries={list} shown={true} />);
    expect(screen.getByTestId("screen-patterns")).toBe(drawn);
    expect(hidden(drawn)).toBe(false);
    rerender(<KeptPatterns entries={list} shown={false} />);
    expect(screen.getByTestId("screen-patterns")).toBe(drawn);
    expect(hidden(drawn)).toBe(true);
  });

  it("hidden, it follows a new list once that list's sums are ready; shown, at once", async () => {
    const list = journal(N);
    const { rerender } = render(<KeptPatterns entries={list} shown={false} />);
    await later();
    const drawn = screen.getByTestId("screen-patterns");

    const next = [...journal(1, N), ...list];
    rerender(<KeptPatterns entries={next} shown={false} />);
    expect(subline()).toContain(`${N} entries`);
    await later();
    expect(subline()).toContain(`${N + 1} entries`);
    expect(screen.getByTestId("screen-patterns")).toBe(drawn);

    const third = [...journal(1, N + 1), ...next];
    rerender(<KeptPatterns entries={third} shown={true} />);
    expect(screen.getByTestId("patterns-reading").textContent).toContain(`Reading ${N + 2} entries`);
    await later();
    expect(subline()).toContain(`${N + 2} entries`);
    expect(hidden(screen.getByTestId("screen-patterns"))).toBe(false);
    expect(chartsDrawn()).toBe(3);
  });
});
