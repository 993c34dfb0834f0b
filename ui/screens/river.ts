// The river's rules, apart from React: the daily draw, pages and their arrangements, the saved
// progress, swipes, and the reflection a kept quotation becomes.
import { RIVER } from "../data/river";
import type { RiverQuote } from "../data/river";
import { riverQuoteText, yearDisplay } from "../journal/reflections";
import { hashString, local, seededShuffle } from "../base/helpers";
import type { Reflection } from "../base/types";
import { formatCount } from "../base/numbers";

export const DRAW_SIZE = 99;
export const PAGE_SIZE = 3;
export const PROGRESS_KEY = "vr-river-progress";
export const SAVED_KEY = "vr-river-saved";

/** Today's draw for this installation: the same order all day, a new one at midnight. */
export function dailyDraw(install: string, dayKey: string, table: readonly RiverQuote[] = RIVER): RiverQuote[] {
  return seededShuffle(table, hashString(`${install}:${dayKey}`)).slice(0, DRAW_SIZE);
}

export const pageCount = (drawLength: number) => Math.ceil(drawLength / PAGE_SIZE);

export const pageOf = <T>(draw: readonly T[], page: number): T[] =>
  draw.slice(page * PAGE_SIZE, page * PAGE_SIZE + PAGE_SIZE);

/** Grid placement of the three cards: [first column, end line] and row, by arrangement. */
export const ARRANGEMENTS: readonly (readonly { col: [number, number]; row: number }[])[] = [
  [{ col: [2, 8], row: 1 }, { col: [7, 12], row: 2 }, { col: [4, 9], row: 3 }],
  [{ col: [6, 12], row: 1 }, { col: [2, 8], row: 2 }, { col: [5, 11], row: 3 }],
  [{ col: [8, 12], row: 1 }, { col: [1, 7], row: 2 }, { col: [3, 11], row: 3 }],
  [{ col: [2, 7], row: 1 }, { col: [3, 11], row: 2 }, { col: [7, 12], row: 3 }],
  [{ col: [4, 11], row: 1 }, { col: [1, 6], row: 2 }, { col: [6, 12], row: 3 }],
];

/** The CSS grid placement of card `slot` on `page`. */
export function placement(page: number, slot: number): { gridColumn: string; gridRow: string } {
  const cell = ARRANGEMENTS[page % ARRANGEMENTS.length]?.[slot];
  if (!cell) return { gridColumn: "1 / -1", gridRow: "auto" };
  return { gridColumn: `${cell.col[0]} / ${cell.col[1]}`, gridRow: String(cell.row) };
}

/** The page to show on arrival: the saved one only when it was saved today. */
export function arrivalPage(stored: string | null, dayKey: string, pages: number): number {
  if (!stored) return 0;
  try {
    const p = JSON.parse(stored) as { dateKey?: unknown; chunkIndex?: unknown };
    if (p?.dateKey !== dayKey) return 0;
    const n = typeof p.chunkIndex === "number" && Number.isInteger(p.chunkIndex) ? p.chunkIndex : 0;
    return Math.min(Math.max(n, 0), Math.max(pages - 1, 0));
  } catch {
    return 0;
  }
}

export function writeProgress(dayKey: string, page: number): void {
  local.set(PROGRESS_KEY, JSON.stringify({ dateKey: dayKey, chunkIndex: page }));
}

export function readSaved(): Set<string> {
  try {
    const list: unknown = JSON.parse(local.get(SAVED_KEY) ?? "[]");
    return new Set(Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : []);
  } catch {
    return new Set();
  }
}

export const SWIPE_GAP_MS = 600;

/**
 * Whether a wheel event turns the page: +1 next, -1 previous, 0 nothing. A swipe is mostly
 * horizontal (more than 1.5 times the vertical) and longer than 30 pixels, and not within
 * 600 ms of the last one accepted.
 */
export function swipeTurn(dx: number, dy: number, now: number, lastAccepted: number | null): -1 | 0 | 1 {
  if (lastAccepted !== null && now - lastAccepted < SWIPE_GAP_MS) return 0;
  if (Math.abs(dx) <= 1.5 * Math.abs(dy) || Math.abs(dx) <= 30) return 0;
  return dx > 0 ? 1 : -1;
}

/** The caption under the spread. */
export function pageCaption(page: number, pages: number): string {
  return page >= pages - 1 ? "today's river" : `${formatCount(page + 1)} of ${formatCount(pages)}`;
}

/** A kept quotation as a reflection of kind "river". */
export function riverReflection(quote: RiverQuote, dayKey: string, now: number): Reflection {
  return {
    id: `r-river-${quote.id}-${now}`,
    date: dayKey,
    kind: "river",
    entryText: riverQuoteText(quote).replace(/\n\n$/, ""),
    entryId: null,
    reflection: {
      quote: { id: quote.id, text: quote.text, author: quote.author, source: quote.source, year: quote.year },
    },
  };
}

export { riverQuoteText, yearDisplay };
