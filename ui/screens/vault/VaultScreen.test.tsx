import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { VaultScreen } from "../VaultScreen";
import { EntryView } from "../EntryView";
import { computeMetrics } from "../../insight/metrics";
import type { Entry, Reflection } from "../../base/types";

const entry = (id: string, date: string, tags: string[], text = `entry ${id}`, mood = 3): Entry =>
  ({ id, date, text, mood, tags, metrics: computeMetrics(text) });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const rows = () => screen.queryAllByTestId("vault-row").map((r) => r.dataset.id);

describe("vault list", () => {
  const entries = [
    entry("a", "2025-03-01", ["grief"]),
    entry("b", "2025-03-03", ["love"]),
    entry("c", "2025-03-02", ["grief"]),
    entry("d", "2025-03-04", []),
  ];

  it("selects all visible under a tag and deletes them on the second click", () => {
    vi.useFakeTimers();
    const onDeleteMany = vi.fn();
    const onOpen = vi.fn();
    render(<VaultScreen entries={entries} onOpenEntry={onOpen} onDeleteMany={onDeleteMany} />);
    expect(rows()).toEqual(["d", "b", "c", "a"]);
    fireEvent.click(screen.getByTestId("vault-tag-grief"));
    expect(rows()).toEqual(["c", "a"]);
    fireEvent.click(screen.getByTestId("vault-select"));
    const del = screen.getByTestId("delete-selected") as HTMLButtonElement;
    expect(del.disabled).toBe(true);
    fireEvent.click(screen.getByTestId("select-all-visible"));
    expect(screen.getByTestId("selected-count").textContent).toBe("2");
    expect(screen.queryByTestId("select-all-visible")).toBeNull();
    fireEvent.click(del);
    expect(del.textContent).toContain("click again to delete 2");
    act(() => void vi.advanceTimersByTime(4001));
    expect(del.textContent).not.toContain("click again");
    fireEvent.click(del);
    fireEvent.click(del);
    expect(onDeleteMany).toHaveBeenCalledWith(["c", "a"]);
    expect(screen.queryByTestId("selection-bar")).toBeNull();
    expect(onOpen).not.toHaveBeenCalled();
  });

  it("toggles rows in selection mode and opens them otherwise; cancel clears", () => {
    const onOpen = vi.fn();
    render(<VaultScreen entries={entries} onOpenEntry={onOpen} onDeleteMany={() => {}} />);
    fireEvent.click(screen.getAllByTestId("vault-row")[0]!);
    expect(onOpen).toHaveBeenCalledWith(entries[3]);
    fireEvent.click(screen.getByTestId("vault-select"));
    fireEvent.click(screen.getAllByTestId("vault-row")[1]!);
    expect(screen.getByTestId("selected-count").textContent).toBe("1");
    expect(screen.getByTestId("select-all-visible").textContent).toBe("select all 4 visible");
    fireEvent.click(screen.getByTestId("vault-select"));
    fireEvent.click(screen.getByTestId("vault-select"));
    expect(screen.getByTestId("selected-count").textContent).toBe("0");
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it("mounts only the rows on screen of a long journal, and shows the empty line on no match", async () => {
    const many = Array.from({ length: 10_000 }, (_, i) =>
      entry(`e${i}`, `2020-01-01`, [], i === 9_999 ? "the needle" : "hay"));
    render(<VaultScreen entries={many} onOpenEntry={() => {}} onDeleteMany={() => {}} />);
    expect(screen.getByTestId("vault-count").textContent).toBe("10,000 entries · encrypted at rest · sorted by date");
    expect(rows().length).toBeGreaterThan(0);
    expect(rows().length).toBeLessThan(60);
    fireEvent.change(screen.getByTestId("vault-search"), { target: { value: "NEEDLE" } });
    await act(async () => {});
    expect(rows()).toEqual(["e9999"]);
    expect(screen.getByTestId("vault-count").textContent).toBe("1 of 10,000 entries");
    fireEvent.change(screen.getByTestId("vault-search"), { target: { value: "zebra" } });
    await act(async () => {});
    expect(screen.getByTestId("vault-empty").textContent).toBe("Nothing here yet. The page is patient.");
  });
});

describe("entry view", () => {
  const dream: Reflection = {
    id: "d-1", date: "2025-03-04", kind: "dream", entryText: "x", entryId: "e",
    reflection: { image: "i", question: "What does the door want?", _kind: "dream" },
  };

  it.each([
    [5, "luminous"],
    [undefined, "steady"],
  ])("mood %s reads %s", (mood, word) => {
    render(<EntryView entry={{ ...entry("e", "2025-03-04", ["love"]), mood: mood as number }} reflections={[]}
      onBack={() => {}} onMirror={() => {}} onDream={() => {}} onFloat={() => {}} onSendAsLetter={() => {}} onDelete={() => {}} />);
    expect(screen.getByTestId("entry-mood").textContent).toBe(word);
    expect(screen.getByText("Tuesday")).toBeTruthy();
    expect(screen.getByText("No reflection yet")).toBeTruthy();
  });

  it("lists a dream reflection's question and deletes on the second click", () => {
    const onDelete = vi.fn();
    render(<EntryView entry={entry("e", "2025-03-04", [])} reflections={[dream]}
      onBack={() => {}} onMirror={() => {}} onDream={() => {}} onFloat={() => {}} onSendAsLetter={() => {}} onDelete={onDelete} />);
    expect(screen.getByText("Reflections · 1")).toBeTruthy();
    expect(screen.getByText("“What does the door want?”")).toBeTruthy();
    fireEvent.click(screen.getByTestId("entry-delete"));
    expect(onDelete).not.toHaveBeenCalled();
    expect(screen.getByText("click again to confirm")).toBeTruthy();
    fireEvent.click(screen.getByTestId("entry-delete"));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });
});

describe("the month view", () => {
  it("marks the days written, moves between months, and a day's click lists that day", () => {
    const today = new Date();
    const key = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    const lastMonth = new Date(today.getFullYear(), today.getMonth() - 1, 10);
    const entries = [
      entry("a", key(today), [], "word ".repeat(800)),
      entry("b", key(lastMonth), [], "a few words"),
      entry("c", key(lastMonth), [], "and more"),
      entry("d", "2001-01-01", []),
    ];
    render(<VaultScreen entries={entries} onOpenEntry={() => {}} onDeleteMany={() => {}} />);
    fireEvent.click(screen.getByTestId("vault-calendar"));
    const day = (k: string) => screen.getAllByTestId("calendar-day").find((b) => b.dataset.day === k) as HTMLButtonElement;
    expect(day(key(today)).className).toContain("shade-4");
    expect(screen.getByTestId("calendar-streak").textContent).toBe("1 day in a row · the longest, 1 day");
    fireEvent.click(screen.getByTestId("calendar-prev"));
    const picked = day(key(lastMonth));
    expect(picked.getAttribute("aria-label")).toMatch(/: 2 entries$/);
    expect(screen.getAllByTestId("calendar-day").filter((b) => b.getAttribute("aria-disabled") === "false")).toHaveLength(1);
    fireEvent.click(picked);
    expect(rows()).toEqual(["b", "c"]);
    expect(screen.getByTestId("vault-count").textContent).toBe("2 of 4 entries");
    expect(picked.parentElement!.getAttribute("aria-selected")).toBe("true");
    // A day with nothing written lists nothing.
    fireEvent.click(day(key(new Date(lastMonth.getFullYear(), lastMonth.getMonth(), 11))));
    expect(rows()).toEqual(["b", "c"]);
  });

  it("is one grid for the keyboard: one day takes Tab, keys move it across months", () => {
    // 2025-03-31 is a Monday.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 31, 12));
    const entries = [entry("a", "2025-03-30", [], "one"), entry("b", "2025-03-31", [], "two"), entry("c", "2025-02-28", [], "three")];
    render(<VaultScreen entries={entries} onOpenEntry={() => {}} onDeleteMany={() => {}} />);
    fireEvent.click(screen.getByTestId("vault-calendar"));
    const grid = screen.getByRole("grid");
    expect(grid.getAttribute("aria-label")).toBe("March 2025");
    const tabbable = () => screen.getAllByTestId("calendar-day").filter((b) => b.tabIndex === 0).map((b) => b.dataset.day);
    expect(tabbable()).toEqual(["2025-03-31"]);
    const today = screen.getAllByTestId("calendar-day").find((b) => b.dataset.day === "2025-03-31")!;
    expect(today.getAttribute("aria-current")).toBe("date");
    expect(today.getAttribute("aria-label")).toBe("Monday, March 31, 2025: 1 entry");
    today.focus();
    const press = (key: string, shiftKey = false) => {
      fireEvent.keyDown(document.activeElement!, { key, shiftKey });
      return (document.activeElement as HTMLElement).dataset.day;
    };
    expect(press("ArrowLeft")).toBe("2025-03-30");
    expect(press("ArrowUp")).toBe("2025-03-23");
    expect(press("End")).toBe("2025-03-23");
    expect(press("Home")).toBe("2025-03-17");
    expect(press("PageUp")).toBe("2025-02-17");
    expect(grid.getAttribute("aria-label")).toBe("February 2025");
    expect(press("ArrowDown")).toBe("2025-02-24");
    expect(press("ArrowDown")).toBe("2025-03-03");
    expect(press("PageUp", true)).toBe("2024-03-03");
    expect(press("PageDown", true)).toBe("2025-03-03");
    expect(tabbable()).toEqual(["2025-03-03"]);
    expect(press("ArrowRight")).toBe("2025-03-04");
    // A month reached by its buttons offers its first day, or the day the keys left in it.
    fireEvent.click(screen.getByTestId("calendar-prev"));
    expect(tabbable()).toEqual(["2025-02-01"]);
    fireEvent.click(screen.getByTestId("calendar-next"));
    expect(tabbable()).toEqual(["2025-03-04"]);
  });
});
