import { afterEach, describe, expect, it } from "vitest";
import {
  VOICE_CACHE_KEY, isStale, readCachedReading, readingText, writeCachedReading,
} from "./voiceReading";

afterEach(() => localStorage.clear());

describe("the voice reading cache", () => {
  it("round-trips a reading", () => {
    writeCachedReading({ text: "You write close to things.", atWords: 1200 });
    expect(readCachedReading()).toEqual({ text: "You write close to things.", atWords: 1200 });
  });

  it.each(["not json", "null", "[]", '{"atWords":3}', '{"text":""}', '"a string"'])("ignores an unreadable cache: %s", (raw) => {
    localStorage.setItem(VOICE_CACHE_KEY, raw);
    expect(readCachedReading()).toBeNull();
  });

  it("a reading made at 1,200 words is stale at 2,200, not at 2,199", () => {
    expect(isStale({ text: "x", atWords: 1200 }, 2199)).toBe(false);
    expect(isStale({ text: "x", atWords: 1200 }, 2200)).toBe(true);
  });
});

describe("replies", () => {
  it.each([
    [{ text: "t" }, "t"],
    [{ reading: "r" }, "r"],
    [{ text: "", reading: "r" }, "r"],
    ["plain", "plain"],
    [{ other: 1 }, ""],
    [null, ""],
  ])("reply %o reads %o", (reply, text) => {
    expect(readingText(reply)).toBe(text);
  });
});
