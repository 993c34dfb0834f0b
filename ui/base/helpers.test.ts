import { afterEach, describe, expect, it, vi } from "vitest";
import {
  bytesToBase64,
  bytesToBase64Url,
  hashString,
  installId,
  parseDayKey,
  seededShuffle,
  toDayKey,
  todayKey,
  weekKey,
  formatShortDate,
  formatLongDate,
  formatMonthDay,
} from "./helpers";

describe("hashString", () => {
  it.each([
    ["", 0],
    ["a", 97],
    ["ab", 97 * 31 + 98],
    ["hello", 99162322],
    // wraps to a signed 32-bit value
    ["veyra journal", -138381968],
  ])("%j → %i", (text, hash) => {
    expect(hashString(text)).toBe(hash);
  });

  it("hashes UTF-16 code units, not code points", () => {
    expect(hashString("😀")).toBe(0xd83d * 31 + 0xde00);
  });
});

describe("seededShuffle", () => {
  const list = Array.from({ length: 20 }, (_, i) => i);

  it("is a permutation that depends only on the seed", () => {
    const a = seededShuffle(list, 42);
    expect(seededShuffle(list, 42)).toEqual(a);
    expect([...a].sort((x, y) => x - y)).toEqual(list);
    expect(seededShuffle(list, 43)).not.toEqual(a);
  });

  it("leaves its input alone and handles short lists and negative seeds", () => {
    const input = ["x", "y", "z"];
    seededShuffle(input, -7);
    expect(input).toEqual(["x", "y", "z"]);
    expect(seededShuffle(["only"], 5)).toEqual(["only"]);
    expect(seededShuffle([], 5)).toEqual([]);
    expect(seededShuffle(list, hashString("2024-01-01")).length).toBe(20);
  });

  it("follows the linear congruential steps", () => {
    // r = 1*1664525+1013904223 = 1015568748; j = r mod 2 = 0 → swap 1 and 0
    expect(seededShuffle(["a", "b"], 1)).toEqual(["b", "a"]);
    // r = 1013904223 → odd → j = 1, no swap
    expect(seededShuffle(["a", "b"], 0)).toEqual(["a", "b"]);
  });
});

describe("day keys", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["2025-03-04", [2025, 2, 4]],
    ["2024-12-31", [2024, 11, 31]],
    ["0099-01-02", [99, 0, 2]],
  ])("parseDayKey %s round-trips", (key, [y, m, d]) => {
    const date = parseDayKey(key)!;
    expect([date.getFullYear(), date.getMonth(), date.getDate(), date.getHours()]).toEqual([y, m, d, 0]);
    expect(toDayKey(date)).toBe(key);
  });

  it.each(["", "2025", "2025-03", "2025-00-04", "2025-03-00", "0-03-04", "a-b-c"])(
    "parseDayKey rejects %j",
    (key) => {
      expect(parseDayKey(key)).toBeUndefined();
    },
  );

  it("toDayKey rejects absent and invalid dates", () => {
    expect(toDayKey(undefined)).toBeUndefined();
    expect(toDayKey(new Date("nonsense"))).toBeUndefined();
  });

  it("todayKey is the local date, not the UTC one", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 4, 23, 59));
    expect(todayKey()).toBe("2025-03-04");
  });

  it("formats in US English", () => {
    expect(formatShortDate("2025-03-04")).toBe("Mar 4, 2025");
    expect(formatLongDate("2025-03-04")).toBe("Tuesday, March 4, 2025");
    expect(formatMonthDay("2025-03-04")).toBe("Mar 4");
    expect(formatShortDate("")).toBe("");
  });
});

describe("weekKey", () => {
  it.each([
    // 2024-01-01 is a Monday: week 1 runs Sun 31 Dec … Sat 6 Jan
    ["2024-01-01", "2024-W01"],
    ["2024-01-06", "2024-W01"],
    ["2024-01-07", "2024-W02"],
    // 2023-01-01 is a Sunday
    ["2023-01-01", "2023-W01"],
    ["2023-01-07", "2023-W01"],
    ["2023-01-08", "2023-W02"],
    // the last days of a year never join the next year's week 1
    ["2024-12-31", "2024-W53"],
    ["2022-12-31", "2022-W53"],
    // across a daylight-saving change the fractional day must not shift the week
    ["2024-03-31", "2024-W14"],
    ["2024-11-03", "2024-W45"],
  ])("%s → %s", (key, week) => {
    expect(weekKey(parseDayKey(key)!)).toBe(week);
  });
});

describe("installId", () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it("is made once and then kept", () => {
    const a = installId();
    expect(a).toMatch(/^vr_[0-9a-z]+$/);
    expect(installId()).toBe(a);
    expect(localStorage.getItem("vr-install-id")).toBe(a);
  });

  it("is vr_anonymous when local storage cannot be used", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(installId()).toBe("vr_anonymous");
    expect(installId()).toBe("vr_anonymous");
  });
});

describe("base64 encoders", () => {
  const bytes = (s: string) => new TextEncoder().encode(s);

  it.each([
    ["", "", ""],
    ["f", "Zg==", "Zg"],
    ["fo", "Zm8=", "Zm8"],
    ["foo", "Zm9v", "Zm9v"],
  ])("%j", (text, std, url) => {
    expect(bytesToBase64(bytes(text))).toBe(std);
    expect(bytesToBase64Url(bytes(text))).toBe(url);
  });

  it("uses the URL-safe alphabet", () => {
    const b = new Uint8Array([0xfb, 0xff, 0xbf]);
    expect(bytesToBase64(b)).toBe("+/+/");
    expect(bytesToBase64Url(b)).toBe("-_-_");
  });

  it("encodes inputs larger than one slice", () => {
    const big = new Uint8Array(100_000).map((_, i) => i & 0xff);
    const decoded = Uint8Array.from(atob(bytesToBase64(big)), (c) => c.charCodeAt(0));
    expect(decoded).toEqual(big);
  });

  it.each([1, 2, 3, 4, 5, 255, 256, 257, 49_151, 49_152, 49_153])("agrees with Node's encoder on %i bytes", (n) => {
    const b = new Uint8Array(n).map((_, i) => (i * 2654435761) >>> 24);
    expect(bytesToBase64(b)).toBe(Buffer.from(b).toString("base64"));
    expect(bytesToBase64Url(b)).toBe(Buffer.from(b).toString("base64url"));
  });
});
