import { act, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ReadingStopped, StageDisplay, useReadingRunner } from "../base/ReadingRunner";
import { dropAllReadings, keepReading, keptReading } from "../base/readingKeep";
import { mirrorStages, previewFloatReading, previewMirrorReading } from "./readings";
import { errorText } from "../base/backend";
import { installFakeBridge, shellError } from "../test/fakeBridge";

/** The fake shell holding every reading until the test settles it. */
function deferredBridge() {
  const bridge = installFakeBridge();
  const held = ["mirror_reflect", "dream_interpret", "float_anonymize"].map((cmd) => bridge.hold(cmd));
  const settle = () => {
    const last = held.flatMap((h) => h.pending).at(-1);
    if (!last) throw new Error("no reading asked");
    return last;
  };
  return { calls: bridge.calls, settle };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete window.__veyra__;
});

describe("reading runner", () => {
  it("advances a stage every 700 ms, stops at the last, and keeps it after success", async () => {
    const bridge = deferredBridge();
    const { result } = renderHook(() => useReadingRunner());
    let done!: Promise<unknown>;
    act(() => {
      done = result.current.call("mirror", "a passage");
    });
    expect(bridge.calls).toEqual([["mirror_reflect", { passage: "a passage", id: expect.stringMatching(/^reading-/) }]]);
    expect([result.current.working, result.current.stage]).toEqual([true, 0]);
    for (const [ms, stage] of [[699, 0], [1, 1], [700, 2], [700, 3], [5000, 3]] as const) {
      act(() => void vi.advanceTimersByTime(ms));
      expect(result.current.stage).toBe(stage);
    }
    await act(async () => bridge.settle().resolve({ pattern: "p" }));
    await expect(done).resolves.toEqual({ pattern: "p" });
    expect([result.current.working, result.current.stage, result.current.error]).toEqual([false, 3, null]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["the shell's failure", shellError("echo: rate limited, try again later", "model"), "echo: rate limited, try again later"],
    ["a plain backend string", "echo: rate limited, try again later", "echo: rate limited, try again later"],
    ["something else", { code: 7 }, "something went wrong"],
  ])("turns %s into the error text and fails again", async (_n, failure, text) => {
    const bridge = deferredBridge();
    const { result } = renderHook(() => useReadingRunner());
    let done!: Promise<unknown>;
    act(() => {
      done = result.current.call("dream", "d");
    });
    const caught = done.catch((e) => e);
    await act(async () => bridge.settle().reject(failure));
    expect(errorText(await caught)).toBe(text === "something went wrong" ? "" : text);
    expect([result.current.working, result.current.stage, result.current.error]).toEqual([false, 0, text]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("in preview mode yields the preview reading, or refuses without one", async () => {
    const { result } = renderHook(() => useReadingRunner());
    const preview = previewMirrorReading("x");
    let r: unknown;
    await act(async () => {
      r = await result.current.call("mirror", "x", preview);
    });
    expect(r).toBe(preview);
    await act(async () => {
      await result.current.call("float", "x").catch(() => {});
    });
    expect(result.current.error).toBe("Desktop app required for this action.");
    act(() => result.current.setError(null));
    expect(result.current.error).toBeNull();
  });

  it("stop ends the request behind the reading, also when a later runner follows it, and stays quiet", async () => {
    const bridge = installFakeBridge();
    const held = bridge.hold("dream_interpret");
    const first = renderHook(() => useReadingRunner());
    let asked!: Promise<unknown>;
    act(() => {
      asked = first.result.current.call("dream", "a house of water");
      asked.catch(() => {});
    });
    const id = bridge.called("dream_interpret")[0]!.id;
    // The screen went away and came back: a fresh runner follows the same reading, and stops it.
    first.unmount();
    const { result } = renderHook(() => useReadingRunner());
    let followed!: Promise<unknown>;
    act(() => {
      followed = result.current.follow(asked);
    });
    const outcome = followed.catch((e: unknown) => e);
    act(() => result.current.stop());
    expect(bridge.called("reading_cancel")).toEqual([{ id }]);
    // The backend answers the stopped request as cancelled; nothing of it shows.
    await act(async () => held.last().reject(shellError("the reading was stopped", "cancelled")));
    expect(await outcome).toBeInstanceOf(ReadingStopped);
    expect([result.current.working, result.current.error]).toEqual([false, null]);
    // A reading over has nothing to stop.
    act(() => result.current.stop());
    expect(bridge.called("reading_cancel")).toHaveLength(1);
  });

  it("a lock stops the kept readings still running, and only those", async () => {
    const bridge = installFakeBridge();
    const mirror = bridge.hold("mirror_reflect");
    bridge.hold("dream_interpret");
    const { result } = renderHook(() => [useReadingRunner(), useReadingRunner()] as const);
    act(() => {
      keepReading("playground", "mirror", "p", result.current[0].call("mirror", "p"));
    });
    act(() => {
      keepReading("dream", "dream", "d", result.current[1].call("dream", "d"));
    });
    await act(async () => mirror.last().resolve({ pattern: "p" }));
    dropAllReadings();
    expect(bridge.called("reading_cancel")).toEqual([{ id: bridge.called("dream_interpret")[0]!.id }]);
    expect(keptReading("dream", "d")).toBeNull();
  });

  it("stops its ticker when the screen goes away mid-call", () => {
    deferredBridge();
    const { result, unmount } = renderHook(() => useReadingRunner());
    act(() => void result.current.call("mirror", "p").catch(() => {}));
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("StageDisplay", () => {
  it("marks earlier stages done, the current one and later ones pending", () => {
    const { container } = render(<StageDisplay stages={mirrorStages} stage={2} />);
    const items = [...container.querySelectorAll("li")].map((li) => [li.dataset.state, li.textContent]);
    expect(items).toEqual([
      ["done", "✓decrypting passage in memory…"],
      ["done", "✓opening private channel…"],
      ["current", "·sending only this passage…"],
      ["later", "·mirroring…"],
    ]);
    expect(container.textContent).toContain("private channel open");
  });
});

describe("preview readings", () => {
  it("mirror quotes at most 80 characters of the passage", () => {
    expect(previewMirrorReading("short").what_i_hear[0]).toBe('"short"');
    const long = "x".repeat(81);
    expect(previewMirrorReading(long).what_i_hear[0]).toBe(`"${"x".repeat(80)}…"`);
    expect(previewMirrorReading("x".repeat(80)).what_i_hear[0]).toBe(`"${"x".repeat(80)}"`);
  });

  it.each([
    ["Anna and I drove to Berlin on Monday in 2019.", "someone and I drove to someone on Monday in a year."],
    ["My sister said The end. But Today 12345 stays", "My sister said The end. But Today 12345 stays"],
    ["McDonald ANNA Ola", "McDonald ANNA someone"],
  ])("float redacts names and years: %j", (passage, full) => {
    expect(previewFloatReading(`  ${passage} `).full).toBe(full);
  });

  it.each([
    [60, "A quiet noticing. Nothing more, but also nothing less."],
    [61, "There is a small wanting that hasn't yet found its name."],
    [141, "Something in me keeps returning to this same threshold. I am still learning what to do with it."],
  ])("float essence for %i characters", (n, essence) => {
    expect(previewFloatReading("a".repeat(n)).essence).toBe(essence);
  });
});
