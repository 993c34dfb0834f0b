// "On this day": entries written on today's month and day in earlier years.
//
// Leap days: an entry of 29 February shows on 29 February in leap years and on 28 February in
// the other years, so it comes back every year. On 28 February of a leap year only 28 February
// entries show (the 29th has its own day).

export interface DatedEntry {
  date: string; // day key YYYY-MM-DD
  text: string;
}

export interface OnThisDayItem<T> {
  entry: T;
  year: number;
  firstLine: string;
}

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

function parts(key: string): [number, number, number] | null {
  const m = DAY_KEY.exec(key);
  if (!m) return null;
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

export function isLeapYear(y: number): boolean {
  return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
}

/** The first line of an entry that has words in it, trimmed; "" for an empty text. */
export function firstLine(text: string): string {
  for (const line of text.split("\n")) {
    const t = line.trim();
    if (t) return t;
  }
  return "";
}

/** Entries of `today`'s month and day in earlier years, newest first. */
export function onThisDay<T extends DatedEntry>(entries: readonly T[], today: string): OnThisDayItem<T>[] {
  const now = parts(today);
  if (!now) return [];
  const [year, month, day] = now;
  const alsoLeapDay = month === 2 && day === 28 && !isLeapYear(year);
  const found: OnThisDayItem<T>[] = [];
  for (const entry of entries) {
    const p = parts(entry.date);
    if (!p || p[0] >= year || p[1] !== month) continue;
    if (p[2] === day || (alsoLeapDay && p[2] === 29)) {
      found.push({ entry, year: p[0], firstLine: firstLine(entry.text) });
    }
  }
  // Newest first; within a year, the later day (29 before 28) and then the list's own order.
  return found
    .map((item, i) => ({ item, i }))
    .sort((a, b) => b.item.entry.date.localeCompare(a.item.entry.date) || a.i - b.i)
    .map(({ item }) => item);
}
