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

/**
 * Entries and words per day; `words` says how many words entry i holds (its metrics' count unless
 * told). A list sorted by date holds each day's entries side by side: a run of one day is summed
 * without looking the day up again.
 */
export function dayTotals<T extends { date: string; metrics?: { wordCount?: number } | null }>(
  entries: readonly T[],
  words: (e: T, i: number) => number = (e) => e.metrics?.wordCount ?? 0,
): Map<string, DayTotal> {
  const out = new Map<string, DayTotal>();
  let lastDate: string | null = null;
  let last: DayTotal | undefined;
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i]!;
    const n = words(e, i);
    if (e.date === lastDate && last) {
      last.entries++;
      last.words += n;
      continue;
    }
    lastDate = e.date;
    const day = (e.date ?? "").slice(0, 10);
    last = out.get(day);
    if (last) {
      last.entries++;
      last.words += n;
    } else out.set(day, (last = { entries: 1, words: n }));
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

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A day key as a count of days (calendar arithmetic: one more is the next day), or null. */
function dayNumber(key: string): number | null {
  const m = DAY_KEY.exec(key);
  return m ? Math.round(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / 86_400_000) : null;
}

/**
 * Days in a row with entries: the current run ends today, or yesterday while today is still
 * unwritten; the longest is the longest run anywhere.
 */
export function streaks(days: Iterable<string>, today: string): { current: number; longest: number } {
  const nums: number[] = [];
  for (const d of days) {
    const n = dayNumber(d);
    if (n !== null) nums.push(n);
  }
  const sorted = Float64Array.from(nums).sort();
  let longest = 0;
  let run = 0;
  for (let i = 0; i < sorted.length; i++) {
    if (i > 0 && sorted[i] === sorted[i - 1]) continue;
    run = i > 0 && sorted[i] === sorted[i - 1]! + 1 ? run + 1 : 1;
    longest = Math.max(longest, run);
  }
  const t = dayNumber(today);
  if (t === null) return { current: 0, longest };
  const held = new Set(sorted);
  let current = 0;
  for (let k = held.has(t) ? t : t - 1; held.has(k); k--) current++;
  return { current, longest };
}

const streaksKept = new WeakMap<object, { today: string; runs: { current: number; longest: number } }>();

/** streaks over a map's days, kept for as long as that map and the day last asked. */
export function streaksOf(totals: Map<string, DayTotal>, today: string): { current: number; longest: number } {
  const kept = streaksKept.get(totals);
  if (kept && kept.today === today) return kept.runs;
  const runs = streaks(totals.keys(), today);
  streaksKept.set(totals, { today, runs });
  return runs;
}

/** The month before or after (month 1 to 12). */
export function shiftMonth(year: number, month: number, by: number): { year: number; month: number } {
  const t = new Date(year, month - 1 + by, 1);
  return { year: t.getFullYear(), month: t.getMonth() + 1 };
}

const keyOf = (t: Date) =>
  `${String(t.getFullYear()).padStart(4, "0")}-${String(t.getMonth() + 1).padStart(2, "0")}-${String(t.getDate()).padStart(2, "0")}`;

/**
 * Where a key moves the month's focus from `day`: arrows by a day and a week, Home and End to the
 * week's Monday and Sunday, Page Up and Page Down by a month (with Shift, a year), the day of the
 * month kept where the other month has it, else its last day. Null for any other key.
 */
export function stepDay(day: string, key: string, shift = false): string | null {
  const [y, m, d] = day.split("-").map(Number) as [number, number, number];
  const at = (by: number) => keyOf(new Date(y, m - 1, d + by));
  const weekday = (new Date(y, m - 1, d).getDay() + 6) % 7; // Monday 0
  switch (key) {
    case "ArrowLeft": return at(-1);
    case "ArrowRight": return at(1);
    case "ArrowUp": return at(-7);
    case "ArrowDown": return at(7);
    case "Home": return at(-weekday);
    case "End": return at(6 - weekday);
    case "PageUp":
    case "PageDown": {
      const to = shiftMonth(y, m, (key === "PageUp" ? -1 : 1) * (shift ? 12 : 1));
      const last = new Date(to.year, to.month, 0).getDate();
      return keyOf(new Date(to.year, to.month - 1, Math.min(d, last)));
    }
    default: return null;
  }
}
