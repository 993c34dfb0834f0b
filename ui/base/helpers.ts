// Small helpers shared by the screens: day keys, week keys, hashing, the per-installation id and
// base64 encoders. No React here.

const pad2 = (n: number) => String(n).padStart(2, "0");

/** A local calendar date as YYYY-MM-DD; nothing for an absent or invalid date. */
export function toDayKey(d?: Date | null): string | undefined {
  if (!d || Number.isNaN(d.getTime())) return undefined;
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** Today's local calendar date as a day key. */
export function todayKey(): string {
  return toDayKey(new Date())!;
}

/** The local midnight of a day key; nothing for an empty key or a missing or zero part. */
export function parseDayKey(key?: string | null): Date | undefined {
  if (!key) return undefined;
  const [y, m, d] = key.split("-").map((p) => Number(p));
  if (!y || !m || !d) return undefined;
  const date = new Date(y, m - 1, d);
  // Two-digit years would otherwise land in the 1900s.
  if (y < 100) date.setFullYear(y);
  return date;
}

function formatKey(key: string, opts: Intl.DateTimeFormatOptions): string {
  const d = parseDayKey(key);
  return d ? d.toLocaleDateString("en-US", opts) : "";
}

/** Mar 4, 2025 */
export const formatShortDate = (key: string) =>
  formatKey(key, { month: "short", day: "numeric", year: "numeric" });
/** Tuesday, March 4, 2025 */
export const formatLongDate = (key: string) =>
  formatKey(key, { weekday: "long", month: "long", day: "numeric", year: "numeric" });
/** Mar 4 */
export const formatMonthDay = (key: string) => formatKey(key, { month: "short", day: "numeric" });

/**
 * Week key YYYY-Www: weeks start on Sunday and the week holding 1 January is week 1; the last days
 * of a year stay in that year (week 53 at most).
 */
export function weekKey(date: Date): string {
  const day = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  const jan1 = new Date(day.getFullYear(), 0, 1);
  const elapsed = (day.getTime() - jan1.getTime()) / 86_400_000;
  const week = Math.ceil((elapsed + jan1.getDay() + 1) / 7);
  return `${String(day.getFullYear()).padStart(4, "0")}-W${pad2(week)}`;
}

/** 32-bit string hash over UTF-16 code units (h*31 + c); may be negative. */
export function hashString(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return h;
}

/** A shuffled copy of a list, always the same order for the same seed. */
export function seededShuffle<T>(list: readonly T[], seed: number): T[] {
  const out = list.slice();
  let r = seed | 0;
  for (let i = out.length - 1; i >= 1; i--) {
    r = (Math.imul(r, 1664525) + 1013904223) | 0;
    const j = Math.abs(r) % (i + 1);
    [out[i], out[j]] = [out[j] as T, out[i] as T];
  }
  return out;
}

const randomBase36 = () => Math.random().toString(36).slice(2);

/** The installation identifier, made once and kept in local storage. */
export function installId(): string {
  try {
    const stored = localStorage.getItem("vr-install-id");
    if (stored) return stored;
    const id = `vr_${randomBase36()}${randomBase36()}`;
    localStorage.setItem("vr-install-id", id);
    return id;
  } catch {
    return "vr_anonymous";
  }
}

/** Local storage access that never throws. */
export const local = {
  get(key: string): string | null {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  set(key: string, value: string): void {
    try {
      localStorage.setItem(key, value);
    } catch {
      /* storage unavailable: nothing kept */
    }
  },
  remove(key: string): void {
    try {
      localStorage.removeItem(key);
    } catch {
      /* storage unavailable */
    }
  },
};

/** An id made of a prefix, the current time in ms, and optionally some random base-36 characters. */
export function makeId(prefix: string, randomChars = 0): string {
  const base = `${prefix}${Date.now()}`;
  if (randomChars <= 0) return base;
  let tail = "";
  while (tail.length < randomChars) tail += randomBase36();
  return `${base}-${tail.slice(0, randomChars)}`;
}

const STANDARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const URL_SAFE = STANDARD.slice(0, 62) + "-_";
const ascii = new TextDecoder();

// Characters go into a byte array that the native decoder turns into one string: a five-minute
// recording (~3 MB) takes milliseconds this way, where building the text char by char froze the
// window for about a second.
function encode(bytes: Uint8Array, alphabet: string, pad: boolean): string {
  const codes = new Uint8Array(64);
  for (let i = 0; i < 64; i++) codes[i] = alphabet.charCodeAt(i);
  const whole = bytes.length - (bytes.length % 3);
  const rest = bytes.length - whole;
  const out = new Uint8Array((whole / 3) * 4 + (rest === 0 ? 0 : pad ? 4 : rest + 1));
  let o = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[o++] = codes[n >>> 18]!;
    out[o++] = codes[(n >>> 12) & 63]!;
    out[o++] = codes[(n >>> 6) & 63]!;
    out[o++] = codes[n & 63]!;
  }
  if (rest > 0) {
    const n = (bytes[whole]! << 16) | (rest === 2 ? bytes[whole + 1]! << 8 : 0);
    out[o] = codes[n >>> 18]!;
    out[o + 1] = codes[(n >>> 12) & 63]!;
    if (rest === 2) out[o + 2] = codes[(n >>> 6) & 63]!;
    // "=" pads to a whole group of four.
    if (pad) out.fill(61, o + rest + 1);
  }
  return ascii.decode(out);
}

/** Standard base64 with padding. */
export function bytesToBase64(bytes: Uint8Array): string {
  return encode(bytes, STANDARD, true);
}

/** base64url without padding. */
export function bytesToBase64Url(bytes: Uint8Array): string {
  return encode(bytes, URL_SAFE, false);
}

/** The item at n, counted round a list that is never empty. */
export function pick<T>(list: readonly T[], n: number): T {
  const item = list[((n % list.length) + list.length) % list.length];
  if (item === undefined) throw new Error("pick from an empty list");
  return item;
}
