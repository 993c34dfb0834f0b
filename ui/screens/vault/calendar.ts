// The Vault's month view: which days hold entries, how much was written, and the streaks.

/** Day keys of one month laid out in weeks from Monday; null pads the first and last week. */
export function monthGrid(year: number, month: number): (string | null)[][] {
  const first = new Date(year, month - 1, 1);
  const days = new Date(year, month, 0).getDate();
  const lead = (first.getDay() + 6) % 7;
  const cells: (string | null)[] = Array.from({ length: lead }, () => null);
  for (let d = 1; d <= days; d++)
    cells.push(`${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(d).padStart(2, "0")}`);
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (string | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

export interface DayTotal {
  entries: number;
  words: number;
}

/** Entries and words per day. */
export function dayTotals(entries: { date: string; metrics?: { wordCount?: number } | null }[]): Map<string, DayTotal> {
  const out = new Map<string, DayTotal>();
  for (const e of entries) {
    const day = (e.date ?? "").slice(0, 10);
    const t = out.get(day);
    const words = e.metrics?.wordCount ?? 0;
    if (t) {
      t.entries++;
      t.words += words;
    } else out.set(day, { entries: 1, words });
  }
  return out;
}

/** How dark a day is drawn: 0 for none, then 1 to 4 by the words written. */
export function shade(t: DayTotal | undefined): number {
  if (!t || t.entries === 0) return 0;
  if (t.words < 100) return 1;
  if (t.words < 300) return 2;
  if (t.words < 700) return 3;
  return 4;
}

function nextDay(key: string, by: number): string {
  const [y, m, d] = key.split("-").map(Number);
  const t = new Date(y!, m! - 1, d! + by);
  return `${String(t.getFullYear()).padStart(4, "0")}-${String(t.getMonth() + 1).padStart(2, "0")}-${String(t.getDate()).padStart(2, "0")}`;
}

/**
 * Days in a row with entries: the current run ends today, or yesterday while today is still
 * unwritten; the longest is the longest run anywhere.
 */
export function streaks(days: Iterable<string>, today: string): { current: number; longest: number } {
  const set = new Set<string>();
  for (const d of days) if (/^\d{4}-\d{2}-\d{2}$/.test(d)) set.add(d);
  let longest = 0;
  for (const d of set) {
    if (set.has(nextDay(d, -1))) continue; // not the start of a run
    let n = 1;
    for (let k = nextDay(d, 1); set.has(k); k = nextDay(k, 1)) n++;
    longest = Math.max(longest, n);
  }
  let current = 0;
  for (let k = set.has(today) ? today : nextDay(today, -1); set.has(k); k = nextDay(k, -1)) current++;
  return { current, longest };
}

/** The month before or after (month 1 to 12). */
export function shiftMonth(year: number, month: number, by: number): { year: number; month: number } {
  const t = new Date(year, month - 1 + by, 1);
  return { year: t.getFullYear(), month: t.getMonth() + 1 };
}
