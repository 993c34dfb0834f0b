// Pure rules of the Today page: the day number, the daily choices and the two small lists.
import { ECHO_FRAGMENTS, type EchoFragment } from "../data/todayEchoes";
import { FALLBACK_QUESTIONS, QUESTIONS_BY_THEME } from "../data/todayQuestions";
import { QUOTATIONS, type Quotation, type QuotationRegister } from "../data/quotations";
import { pick } from "../base/helpers";

/** year × 1000 + month (0-based) × 50 + day: changes at local midnight and only then. */
export function dayNumber(now: Date): number {
  return now.getFullYear() * 1000 + now.getMonth() * 50 + now.getDate();
}

export function isRegister(value: unknown): value is QuotationRegister {
  return value === "spiritual" || value === "poetic" || value === "motivational";
}

export function quotationFor(register: string, now: Date): Quotation {
  const list = QUOTATIONS[isRegister(register) ? register : "spiritual"];
  return pick(list, dayNumber(now));
}

export function echoFor(now: Date): EchoFragment {
  return pick(ECHO_FRAGMENTS, dayNumber(now) + 13);
}

interface Tagged {
  date: string;
  tags: string[];
}

/**
 * The `n` newest entries as a stable newest-first sort would put them, in one pass: a long
 * journal is not copied and sorted whole for fourteen of its entries.
 */
function newest<T extends Tagged>(entries: readonly T[], n: number): T[] {
  const top: T[] = [];
  for (const e of entries) {
    const last = top[top.length - 1];
    if (top.length === n && last && !(e.date > last.date)) continue;
    // After every entry of the same date or newer: equal dates keep the order first met.
    let i = top.length;
    while (i > 0 && top[i - 1]!.date < e.date) i--;
    top.splice(i, 0, e);
    if (top.length > n) top.pop();
  }
  return top;
}

/** Tags of the 14 newest entries by count; equal counts keep the order first met. */
export function recentTagOrder(entries: readonly Tagged[]): string[] {
  const recent = newest(entries, 14);
  const counts = new Map<string, number>();
  for (const e of recent) for (const t of e.tags ?? []) counts.set(t, (counts.get(t) ?? 0) + 1);
  // Map keeps insertion order and Array.prototype.sort is stable, so ties stay first-met.
  return [...counts.entries()].sort((a, b) => b[1] - a[1]).map(([t]) => t);
}

interface TodayQuestion {
  question: string;
  source: string | null;
}

export function questionFor(entries: readonly Tagged[], now: Date): TodayQuestion {
  const day = now.getDate();
  for (const tag of recentTagOrder(entries)) {
    // Own keys only: a tag such as "constructor" must not reach Object.prototype.
    if (!Object.hasOwn(QUESTIONS_BY_THEME, tag)) continue;
    const qs = QUESTIONS_BY_THEME[tag];
    if (qs && qs.length > 0) return { question: pick(qs, day), source: tag };
  }
  return { question: pick(FALLBACK_QUESTIONS, day), source: null };
}

export interface ListItem {
  id: string;
  text: string;
  done: boolean;
  created: number;
}

/** The list with a new item at the end, or the same list when the text is blank. */
export function addItem(list: ListItem[], prefix: "t-" | "g-", text: string, now: number): ListItem[] {
  const trimmed = text.trim();
  if (!trimmed) return list;
  let id = prefix + now;
  // Two adds within one millisecond would otherwise share an id and toggle together.
  for (let n = 1; list.some((i) => i.id === id); n++) id = `${prefix}${now}-${n}`;
  return [...list, { id, text: trimmed, done: false, created: now }];
}

export function toggleItem(list: ListItem[], id: string): ListItem[] {
  return list.map((i) => (i.id === id ? { ...i, done: !i.done } : i));
}

export function removeItem(list: ListItem[], id: string): ListItem[] {
  return list.filter((i) => i.id !== id);
}

export function clearCompleted(list: ListItem[]): ListItem[] {
  return list.filter((i) => !i.done);
}

/** A stored list read back: anything that is not a list of well-formed items is dropped. */
export function parseItems(value: unknown): ListItem[] | null {
  let v = value;
  if (typeof v === "string") {
    if (!v.trim()) return [];
    try {
      v = JSON.parse(v);
    } catch {
      return null;
    }
  }
  if (!Array.isArray(v)) return null;
  return v
    .filter((i) => i && typeof i === "object" && typeof i.id === "string" && typeof i.text === "string")
    .map((i) => ({ id: i.id, text: i.text, done: i.done === true, created: Number(i.created) || 0 }));
}
