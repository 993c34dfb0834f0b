// What the Patterns sums read of an entry, kept on this machine between sessions: per entry,
// keyed by a hash of its text, the row `foldEntry` writes and the word counts it adds, in their
// order. A record gives back exactly those numbers, so sums from records equal sums computed
// afresh; only entries written or changed since are computed again. The backend seals the records
// and keeps them per machine; it sees keys and payloads only as bytes.
import { computeMetrics } from "./metrics";
import { addCount, chunkResult, foldEntry, R } from "./patternsChunk";
import type { ChunkItem, ChunkResult } from "./patternsChunk";

/** Changes whenever the payload's layout does; the stored records of another layout are unread. */
export const CACHE_FORMAT = "p1";
export const KEY_BYTES = 16;
const HEAD = KEY_BYTES + 4;
/** The backend's limit on one payload. */
export const MAX_PAYLOAD = 1 << 20;

const fmix = (h: number): number => {
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  return (h ^ (h >>> 16)) >>> 0;
};

/**
 * A text's key at out[at..at+16): three 32-bit hashes of different construction over its UTF-16
 * units, and its length. Unlike entries sharing one key is then negligible even at 100,000.
 */
export function textKey(text: string, out: Uint8Array, at: number): void {
  const len = text.length;
  let a = 0x811c9dc5;
  let b = 0x2545f491 ^ len;
  let c = 0x9e3779b9;
  for (let i = 0; i < len; i++) {
    const ch = text.charCodeAt(i);
    a = Math.imul(a ^ ch, 0x01000193);
    b = Math.imul(b ^ ch, 0x5bd1e995);
    b ^= b >>> 15;
    c = Math.imul(((c << 5) | (c >>> 27)) + ch, 0x27d4eb2f);
  }
  const v = [fmix(a), fmix(b), fmix(c ^ Math.imul(a, 0x165667b1)), len >>> 0];
  for (let k = 0; k < 4; k++) {
    const x = v[k]!;
    out[at + 4 * k] = x & 0xff;
    out[at + 4 * k + 1] = (x >>> 8) & 0xff;
    out[at + 4 * k + 2] = (x >>> 16) & 0xff;
    out[at + 4 * k + 3] = x >>> 24;
  }
}

/** The key's bytes as a map key: eight 16-bit units. */
function keyString(b: Uint8Array, at: number): string {
  return String.fromCharCode(
    b[at]! | (b[at + 1]! << 8), b[at + 2]! | (b[at + 3]! << 8), b[at + 4]! | (b[at + 5]! << 8), b[at + 6]! | (b[at + 7]! << 8),
    b[at + 8]! | (b[at + 9]! << 8), b[at + 10]! | (b[at + 11]! << 8), b[at + 12]! | (b[at + 13]! << 8), b[at + 14]! | (b[at + 15]! << 8),
  );
}

class Writer {
  buf = new Uint8Array(4096);
  n = 0;
  private room(k: number): void {
    if (this.n + k <= this.buf.length) return;
    const next = new Uint8Array(Math.max(this.buf.length * 2, this.n + k));
    next.set(this.buf.subarray(0, this.n));
    this.buf = next;
  }
  byte(v: number): void {
    this.room(1);
    this.buf[this.n++] = v;
  }
  varint(v: number): void {
    this.room(5);
    while (v > 0x7f) {
      this.buf[this.n++] = (v & 0x7f) | 0x80;
      v >>>= 7;
    }
    this.buf[this.n++] = v;
  }
  f64(v: number): void {
    this.room(8);
    new DataView(this.buf.buffer, this.buf.byteOffset + this.n, 8).setFloat64(0, v, true);
    this.n += 8;
  }
  bytes(b: Uint8Array): void {
    this.room(b.length);
    this.buf.set(b, this.n);
    this.n += b.length;
  }
  u32(v: number): void {
    this.room(4);
    for (let k = 0; k < 4; k++) this.buf[this.n++] = (v >>> (8 * k)) & 0xff;
  }
  take(): Uint8Array {
    return this.buf.slice(0, this.n);
  }
}

const isCount = (v: number) => Number.isInteger(v) && v > 0 && v <= 0x7fffffff;

// Payload: each row value as a tag (0 zero, 1 positive integer, 2 any other double) and its
// bytes; then the number of words, their text joined by spaces, and their counts. Words are
// [a-z']+ tokens; an entry with anything else is simply not kept.
function encode(row: Float64Array, o: number, words: string[], counts: number[], w: Writer): boolean {
  for (let k = 0; k < R.width; k++) {
    const v = row[o + k]!;
    if (Object.is(v, 0)) w.byte(0);
    else if (isCount(v)) {
      w.byte(1);
      w.varint(v);
    } else {
      w.byte(2);
      w.f64(v);
    }
  }
  const text = words.join(" ");
  w.varint(words.length);
  w.varint(text.length);
  for (const word of words) {
    if (word.length === 0) return false;
    for (let i = 0; i < word.length; i++) {
      const ch = word.charCodeAt(i);
      if (ch <= 0x20 || ch > 0x7e) return false;
    }
  }
  for (let i = 0; i < text.length; i++) w.byte(text.charCodeAt(i));
  for (const n of counts) {
    if (!isCount(n)) return false;
    w.varint(n);
  }
  return true;
}

const ascii = new TextDecoder("latin1");

/** An entry's row and words, read from a payload; null when it does not read whole. */
function decode(p: Uint8Array): { row: Float64Array; words: string[]; counts: number[] } | null {
  const view = new DataView(p.buffer, p.byteOffset, p.byteLength);
  let at = 0;
  const varint = (): number => {
    let v = 0;
    for (let shift = 0; shift < 35; shift += 7) {
      if (at >= p.length) return -1;
      const b = p[at++]!;
      v += (b & 0x7f) * 2 ** shift;
      if (b < 0x80) return v;
    }
    return -1;
  };
  const row = new Float64Array(R.width);
  for (let k = 0; k < R.width; k++) {
    const tag = p[at++];
    if (tag === 0) continue;
    if (tag === 1) {
      const v = varint();
      if (v < 1) return null;
      row[k] = v;
    } else if (tag === 2 && at + 8 <= p.length) {
      row[k] = view.getFloat64(at, true);
      at += 8;
    } else return null;
  }
  const count = varint();
  const chars = varint();
  if (count < 0 || chars < 0 || at + chars > p.length) return null;
  const words = count === 0 ? [] : ascii.decode(p.subarray(at, at + chars)).split(" ");
  at += chars;
  if (words.length !== count) return null;
  const counts = new Array<number>(count);
  for (let i = 0; i < count; i++) {
    const n = varint();
    if (n < 1) return null;
    counts[i] = n;
  }
  return at === p.length ? { row, words, counts } : null;
}

/** What a run gives back: its part of the sums, the keys of its texts in order, the records of
 *  entries computed here, and how many were. */
export interface RunAnswer {
  result: ChunkResult;
  keys: Uint8Array;
  fresh: Uint8Array;
  computed: number;
  version: string;
}

/** Stored records as the backend answers them. */
export interface StoredCache {
  version: string;
  records: string;
}

// The engine's own base64, where it has one: for a long journal's records (tens of MB) it takes
// ~20 ms against ~300 ms for building a binary string first, all of it on the window's thread.
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
const nativeToBase64 = (Uint8Array.prototype as unknown as {
  toBase64?: (this: Uint8Array, options: { omitPadding: boolean }) => string;
}).toBase64;

/** Bytes of base64 text, padded or not; `native` null builds them here. */
export function fromBase64(text: string, native: typeof nativeFromBase64 | null = nativeFromBase64): Uint8Array {
  if (native) return native(text);
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** Base64 text of bytes, without padding; `native` null builds it here. */
export function toBase64(bytes: Uint8Array, native: typeof nativeToBase64 | null = nativeToBase64): string {
  if (native) return native.call(bytes, { omitPadding: true });
  let bin = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000) as unknown as number[]);
  return btoa(bin).replace(/=+$/, "");
}

/** The records one computing place holds: those stored, then those it computed. */
export class RunCache {
  private records = new Map<string, Uint8Array>();

  constructor(readonly version: string) {}

  get size(): number {
    return this.records.size;
  }

  /** Takes in the stored records when they were made by this same code. */
  load(stored: StoredCache): void {
    if (stored.version !== this.version || !stored.records) return;
    const b = fromBase64(stored.records);
    for (let at = 0; at + HEAD <= b.length; ) {
      const len = b[at + 16]! | (b[at + 17]! << 8) | (b[at + 18]! << 16) | (b[at + 19]! * 2 ** 24);
      if (at + HEAD + len > b.length) break;
      this.records.set(keyString(b, at), b.subarray(at + HEAD, at + HEAD + len));
      at += HEAD + len;
    }
  }

  /** `foldChunk`, taking each text's numbers from its record when there is one. */
  fold(items: readonly ChunkItem[]): RunAnswer {
    const rows = new Float64Array(items.length * R.width);
    const cells = new Map<string, { n: number }>();
    let texts = 0;
    for (const item of items) if ("text" in item) texts++;
    const keys = new Uint8Array(texts * KEY_BYTES);
    const fresh = new Writer();
    const payload = new Writer();
    let computed = 0;
    let at = 0;
    for (let i = 0; i < items.length; i++) {
      const item = items[i]!;
      const o = i * R.width;
      if (!("text" in item)) {
        foldEntry(item.metrics, rows, o, cells);
        continue;
      }
      textKey(item.text, keys, at);
      const key = keyString(keys, at);
      const keyAt = at;
      at += KEY_BYTES;
      const known = this.records.get(key);
      const got = known && decode(known);
      if (got) {
        rows.set(got.row, o);
        for (let k = 0; k < got.words.length; k++) addCount(cells, got.words[k]!, got.counts[k]!);
        continue;
      }
      computed++;
      const words: string[] = [];
      const counts: number[] = [];
      foldEntry(computeMetrics(item.text), rows, o, cells, words, counts);
      payload.n = 0;
      if (!encode(rows, o, words, counts, payload) || payload.n > MAX_PAYLOAD) continue;
      const p = payload.take();
      this.records.set(key, p);
      fresh.bytes(keys.subarray(keyAt, keyAt + KEY_BYTES));
      fresh.u32(p.length);
      fresh.bytes(p);
    }
    return { result: chunkResult(rows, cells), keys, fresh: fresh.take(), computed, version: this.version };
  }
}
