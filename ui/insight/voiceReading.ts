// The voice reading's local cache and the rule that reads a reply. No React here.
import { local } from "../base/helpers";

export const VOICE_CACHE_KEY = "veyra:ai_voice_reading";
/** A cached reading is stale once the journal has grown by this many words. */
export const STALE_AFTER_WORDS = 1000;

export interface CachedReading {
  text: string;
  atWords: number;
}

/** The cached reading, or null when there is none or it cannot be read. */
export function readCachedReading(): CachedReading | null {
  const raw = local.get(VOICE_CACHE_KEY);
  if (raw === null) return null;
  try {
    const v: unknown = JSON.parse(raw);
    if (!v || typeof v !== "object") return null;
    const { text, atWords } = v as { text?: unknown; atWords?: unknown };
    if (typeof text !== "string" || text === "") return null;
    return { text, atWords: typeof atWords === "number" && Number.isFinite(atWords) ? atWords : 0 };
  } catch {
    return null;
  }
}

/** Stores the reading; a storage failure is ignored. */
export function writeCachedReading(reading: CachedReading): void {
  local.set(VOICE_CACHE_KEY, JSON.stringify(reading));
}

export function isStale(cached: CachedReading, totalWords: number): boolean {
  return totalWords - cached.atWords >= STALE_AFTER_WORDS;
}

/** The reading in a reply: its `text`, else its `reading`, else the reply when it is text. */
export function readingText(result: unknown): string {
  if (typeof result === "string") return result;
  if (result && typeof result === "object") {
    const { text, reading } = result as { text?: unknown; reading?: unknown };
    if (typeof text === "string" && text) return text;
    if (typeof reading === "string" && reading) return reading;
  }
  return "";
}
