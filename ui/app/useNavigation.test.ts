import { describe, expect, it } from "vitest";
import { computeMetrics } from "../insight/metrics";
import type { Entry } from "../base/types";
import { navReducer, startNav } from "./useNavigation";
import type { NavAction } from "./useNavigation";

const entry = (id: string, text = id): Entry => ({
  id, date: "2025-01-01", text, mood: 3, tags: [], metrics: computeMetrics(text),
});

describe("navigation", () => {
  const e = entry("a");
  const run = (...actions: NavAction[]) => actions.reduce(navReducer, startNav());

  it.each([
    ["an entry opened from the Vault list returns to the list's place", [{ type: "go", screen: "vault" }, { type: "open", entry: e, scrolledTo: 840 }], 840],
    ["an entry opened elsewhere returns to the list's top", [{ type: "go", screen: "reflections" }, { type: "open", entry: e, scrolledTo: 300 }], 0],
  ] as [string, NavAction[], number][])("%s", (_n, actions, top) => {
    const opened = run(...actions);
    expect([opened.screen, opened.scrollTop]).toEqual(["entry", 0]);
    const back = navReducer(opened, { type: "back" });
    expect([back.screen, back.scrollTop, back.openEntry]).toEqual(["vault", top, null]);
  });

  it("every navigation starts a new scroll, and a reading closes back to its entry", () => {
    const reading = run({ type: "go", screen: "vault" }, { type: "open", entry: e, scrolledTo: 0 }, { type: "read", kind: "mirror", entry: e });
    expect([reading.screen, reading.passage?.id, reading.scrollTop, reading.seq]).toEqual(["mirror", "a", 0, 3]);
    const closed = navReducer(reading, { type: "closeReading" });
    expect([closed.screen, closed.openEntry?.id, closed.passage]).toEqual(["entry", "a", null]);
    expect(navReducer(closed, { type: "go", screen: "today" })).toMatchObject({ screen: "today", openEntry: null, seq: 5 });
  });
});
