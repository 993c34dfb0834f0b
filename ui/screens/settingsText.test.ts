// @vitest-environment node
import { describe, expect, it } from "vitest";
import { proxyHost, resetText, windowText } from "./settingsText";

describe("intelligence card texts", () => {
  it.each([
    ["https://proxy.example.org/v1/messages", "proxy.example.org"],
    ["http://127.0.0.1:8910/v1/messages", "127.0.0.1:8910"],
    ["proxy.example.org", "proxy.example.org"],
    ["", ""],
  ])("host of %s is %s", (url, host) => expect(proxyHost(url)).toBe(host));

  it.each([
    [86400, "1-day window"],
    [7 * 86400, "7-day window"],
    [3600, "1h window"],
    [5 * 3600, "5h window"],
    [0, "window"],
    [undefined, "window"],
  ])("window of %s seconds reads %s", (s, text) => expect(windowText({ window_seconds: s })).toBe(text));

  it.each([
    [90000, "~1d 1h"],
    [600, "~1h"],
    [undefined, "~1h"],
    [7200, "~2h"],
    [86400, "~1d 0h"],
  ])("reset in %s seconds reads %s", (s, text) => expect(resetText({ resets_in_seconds: s })).toBe(text));
});
