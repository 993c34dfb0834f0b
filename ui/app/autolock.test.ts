import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseAutoLockMode, startAutoLock } from "./autolock";

let visibility: DocumentVisibilityState = "visible";
function setVisibility(v: DocumentVisibilityState) {
  visibility = v;
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const MIN = 60_000;

describe("auto-lock", () => {
  it("manual never locks", () => {
    const onLock = vi.fn();
    const stop = startAutoLock("manual", onLock);
    setVisibility("hidden");
    vi.advanceTimersByTime(10 * 60 * MIN);
    expect(onLock).not.toHaveBeenCalled();
    stop();
  });

  it("sleep locks after five hidden minutes, not after four", () => {
    const onLock = vi.fn();
    const stop = startAutoLock("sleep", onLock);
    vi.advanceTimersByTime(30 * MIN); // visible: nothing counts
    setVisibility("hidden");
    vi.advanceTimersByTime(4 * MIN);
    setVisibility("visible");
    vi.advanceTimersByTime(30 * MIN);
    expect(onLock).not.toHaveBeenCalled();
    setVisibility("hidden");
    vi.advanceTimersByTime(5 * MIN - 1);
    expect(onLock).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onLock).toHaveBeenCalledTimes(1);
    stop();
  });

  it.each([
    ["15min", 15],
    ["1hour", 60],
  ] as const)("%s restarts on every kind of activity", (mode, minutes) => {
    const onLock = vi.fn();
    const stop = startAutoLock(mode, onLock);
    for (const ev of ["keydown", "pointermove", "scroll", "click", "touchstart"]) {
      vi.advanceTimersByTime(minutes * MIN - 1);
      window.dispatchEvent(new Event(ev));
    }
    expect(onLock).not.toHaveBeenCalled();
    vi.advanceTimersByTime(minutes * MIN);
    expect(onLock).toHaveBeenCalledTimes(1);
    // locking once does not re-arm by itself
    vi.advanceTimersByTime(10 * minutes * MIN);
    expect(onLock).toHaveBeenCalledTimes(1);
    stop();
  });

  it("activity inside the page reaches the idle timer even when a handler stops propagation", () => {
    const onLock = vi.fn();
    const stop = startAutoLock("15min", onLock);
    const field = document.createElement("input");
    document.body.append(field);
    field.addEventListener("keydown", (e) => e.stopPropagation());
    vi.advanceTimersByTime(14 * MIN);
    field.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true }));
    vi.advanceTimersByTime(14 * MIN);
    expect(onLock).not.toHaveBeenCalled();
    field.remove();
    stop();
  });

  it("stopping disarms every timer and listener", () => {
    const onLock = vi.fn();
    startAutoLock("15min", onLock)();
    startAutoLock("sleep", onLock)();
    setVisibility("hidden");
    window.dispatchEvent(new Event("keydown"));
    vi.advanceTimersByTime(120 * MIN);
    expect(onLock).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("stored auto-lock mode", () => {
  it.each([
    ["manual", "manual"], ["sleep", "sleep"], ["15min", "15min"], ["1hour", "1hour"],
    ["30min", null], ["", null], [null, null], [15, null], ["MANUAL", null],
  ])("%j reads as %j", (stored, mode) => {
    expect(parseAutoLockMode(stored)).toBe(mode);
  });
});
