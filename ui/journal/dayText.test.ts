import { describe, expect, it } from "vitest";
import { monthDay, shortDate } from "./dayText";
import { formatMonthDay, formatShortDate } from "../base/helpers";

describe("list dates match the shared formatters", () => {
  it.each(["2025-03-04", "2024-12-31", "2000-01-01", "2025-02-30", "1999-7-9", "", "2025-00-10", "nonsense"])("%j", (key) => {
    expect(monthDay(key)).toBe(formatMonthDay(key));
    expect(shortDate(key)).toBe(formatShortDate(key));
  });
});
