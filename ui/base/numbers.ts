// Counts as the user writes numbers: the language the window runs in gives the digits and the
// thousands separators ("12,480", "12.480", "12 480").

function userFormat(): Intl.NumberFormat {
  const language = typeof navigator !== "undefined" ? navigator.language : undefined;
  try {
    return new Intl.NumberFormat(language || undefined);
  } catch {
    // A language tag the engine does not know: its own default.
    return new Intl.NumberFormat();
  }
}

const format = userFormat();

/** A count in the user's own digits and separators. */
export const formatCount = (n: number): string => format.format(n);

/** "1 entry", "1,204 entries": the count in the user's digits and the word to match it. */
export const counted = (n: number, one: string, many: string): string => `${formatCount(n)} ${n === 1 ? one : many}`;
