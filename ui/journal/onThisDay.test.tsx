import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Entry } from "../base/types";
import { OnThisDay } from "./OnThisDay";
import { firstLine, onThisDay } from "./onThisDay";

afterEach(cleanup);

const e = (date: string, text = `written ${date}`) => ({ date, text });

describe("onThisDay", () => {
  const journal = [
    e("2019-02-28"),
    e("2020-02-29"),
    e("2021-02-28"),
    e("2024-02-29"),
    e("2024-02-28"),
    e("2023-03-01"),
    e("2025-06-14", "\n\n  first words  \nsecond line"),
    e("2022-06-14"),
    e("2025-06-15"),
    e("2026-06-14"),
    e("not a day"),
  ];
  const cases: [string, string, string[]][] = [
    ["same month and day in earlier years, newest first", "2026-06-14", ["2025-06-14", "2022-06-14"]],
    ["28 February of a common year also brings back 29 February", "2025-02-28",
      ["2024-02-29", "2024-02-28", "2021-02-28", "2020-02-29", "2019-02-28"]],
    ["28 February of a leap year leaves the 29th to its own day", "2028-02-28",
      ["2024-02-28", "2021-02-28", "2019-02-28"]],
    ["29 February shows 29 February entries", "2028-02-29", ["2024-02-29", "2020-02-29"]],
    ["1 March never takes the leap day", "2025-03-01", ["2023-03-01"]],
    ["this year's own entries do not count", "2024-02-29", ["2020-02-29"]],
    ["nothing when there are none", "2026-01-01", []],
    ["nothing for a malformed today", "june", []],
  ];
  it.each(cases)("%s", (_name, today, want) => {
    expect(onThisDay(journal, today).map((i) => i.entry.date)).toEqual(want);
  });

  it("gives each its year and first line with words", () => {
    const [item] = onThisDay(journal, "2026-06-14");
    expect(item).toMatchObject({ year: 2025, firstLine: "first words" });
    expect(firstLine("   \n")).toBe("");
  });
});

describe("on this day", () => {
  const entry = (id: string, date: string, text: string) => ({ id, date, text, mood: 3, tags: [] }) as unknown as Entry;

  it("shows nothing without earlier years, and opens the entry it lists", () => {
    const open = vi.fn();
    const { container } = render(<OnThisDay entries={[entry("a", "2026-06-14", "today")]} today="2026-06-14" onOpenEntry={open} />);
    expect(container.innerHTML).toBe("");
    cleanup();
    const older = entry("b", "2023-06-14", "\nAn older June.\nmore");
    render(<OnThisDay entries={[older]} today="2026-06-14" onOpenEntry={open} />);
    const row = screen.getByTestId("on-this-day-item");
    expect(row.textContent).toBe("2023An older June.");
    fireEvent.click(row);
    expect(open).toHaveBeenCalledWith(older);
  });
});
