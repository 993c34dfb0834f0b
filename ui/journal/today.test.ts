import { describe, expect, it } from "vitest";
import {
  addItem, clearCompleted, dayNumber, echoFor, parseItems, questionFor, quotationFor,
  recentTagOrder, removeItem, toggleItem, type ListItem,
} from "./today";
import { QUOTATIONS } from "../data/quotations";
import { ECHO_FRAGMENTS } from "../data/todayEchoes";

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m, d, h, 0, 0);
const entry = (date: string, ...tags: string[]) => ({ date, tags });

describe("day number", () => {
  it.each([
    [at(2025, 0, 1), 2025 * 1000 + 0 + 1],
    [at(2025, 11, 31), 2025 * 1000 + 550 + 31],
    [at(2024, 1, 29), 2024 * 1000 + 50 + 29],
  ])("%s", (now, d) => expect(dayNumber(now)).toBe(d));

  it("changes at local midnight and not before", () => {
    expect(dayNumber(new Date(2025, 2, 4, 23, 59, 59))).toBe(dayNumber(new Date(2025, 2, 4, 0, 0, 0)));
    expect(dayNumber(new Date(2025, 2, 5, 0, 0, 0))).toBe(dayNumber(new Date(2025, 2, 4, 23, 59)) + 1);
  });

  it("picks the quotation and the fragment by it", () => {
    const now = at(2025, 2, 4);
    const d = dayNumber(now);
    expect(quotationFor("poetic", now)).toBe(QUOTATIONS.poetic[d % 8]);
    expect(quotationFor("nonsense", now)).toBe(QUOTATIONS.spiritual[d % 9]);
    expect(echoFor(now)).toBe(ECHO_FRAGMENTS[(d + 13) % 12]);
    expect(quotationFor("spiritual", at(2025, 2, 5))).not.toBe(quotationFor("spiritual", now));
  });
});

describe("quotation table", () => {
  it("has the register sizes and short attributed rows", () => {
    expect([QUOTATIONS.spiritual.length, QUOTATIONS.poetic.length, QUOTATIONS.motivational.length]).toEqual([9, 8, 8]);
    for (const q of Object.values(QUOTATIONS).flat()) {
      expect(q.who.trim()).not.toBe("");
      expect(q.text.split(/\s+/).length).toBeLessThan(25);
    }
  });
});

describe("question for today", () => {
  it.each([
    ["no entries: fallback by day of month", [], at(2025, 2, 13), "What do you want to remember about today, a year from now?", null],
    ["only tags without questions", [entry("2025-03-01", "from-the-river", "imported")], at(2025, 2, 3),
      "What are you avoiding noticing?", null],
    ["prototype names are not themes", [entry("2025-03-01", "constructor", "toString")], at(2025, 2, 7),
      "What are you avoiding noticing?", null],
    ["most frequent tag wins", [entry("2025-03-03", "love"), entry("2025-03-02", "grief"), entry("2025-03-01", "grief")],
      at(2025, 2, 1), "Where does the grief sit in your body today?", "grief"],
    ["tie: first met in newest entry, in tag order", [entry("2025-03-01", "love"), entry("2025-03-05", "rest", "love"), entry("2025-03-02", "rest")],
      at(2025, 2, 2), "What in you is asking to be allowed to stop?", "rest"],
    ["tag with no questions is skipped for the next", [entry("2025-03-02", "imported"), entry("2025-03-01", "imported", "dream")],
      at(2025, 2, 3), "What image from sleep is still with you?", "dream"],
  ])("%s", (_name, entries, now, question, source) => {
    expect(questionFor(entries, now)).toEqual({ question, source });
  });

  it("counts only the 14 newest entries", () => {
    const recent = Array.from({ length: 14 }, (_, i) => entry(`2025-02-${String(10 + i).padStart(2, "0")}`, "body"));
    const old = Array.from({ length: 20 }, (_, i) => entry(`2024-01-${String(1 + i).padStart(2, "0")}`, "love"));
    expect(recentTagOrder([...old, ...recent])).toEqual(["body"]);
  });

  it("picks the newest entries as a stable sort of the whole list would", () => {
    const straightforward = (l: { date: string; tags: string[] }[]) => {
      const counts = new Map<string, number>();
      const recent = [...l].sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0)).slice(0, 14);
      for (const e of recent) for (const t of e.tags) counts.set(t, (counts.get(t) ?? 0) + 1);
      return [...counts.entries()].sort((a, b) => b[1] - a[1]).map(([t]) => t);
    };
    // Few dates and many ties; each entry's own tag shows where it stood in the list.
    const list = Array.from({ length: 400 }, (_, i) => entry(`2025-0${1 + ((i * 7) % 5)}-1${(i * 3) % 4}`, `t${i}`, `m${i % 9}`));
    for (const l of [list, [...list].reverse(), list.slice(0, 10)]) expect(recentTagOrder(l)).toEqual(straightforward(l));
  });
});

describe("todo and goal lists", () => {
  const t = (id: string, done = false): ListItem => ({ id, text: id, done, created: 0 });

  it("adds trimmed text at the end and ignores blanks", () => {
    expect(addItem([], "t-", "   ", 5)).toEqual([]);
    const list = addItem([t("a")], "t-", "  water the plants ", 1700);
    expect(list[1]).toEqual({ id: "t-1700", text: "water the plants", done: false, created: 1700 });
    expect(addItem(list, "t-", "again", 1700)[2]!.id).not.toBe("t-1700");
  });

  it("toggles, removes and clears only done items", () => {
    const list = [t("a"), t("b", true), t("c")];
    expect(toggleItem(list, "a")[0]!.done).toBe(true);
    expect(removeItem(list, "b").map((i) => i.id)).toEqual(["a", "c"]);
    expect(clearCompleted(list).map((i) => i.id)).toEqual(["a", "c"]);
  });

  it.each([
    ["", []],
    ["[]", []],
    ['[{"id":"t-1","text":"x","done":true,"created":1},{"bad":1}]', [{ id: "t-1", text: "x", done: true, created: 1 }]],
    ["{not json", null],
    ['{"id":"t-1"}', null],
  ])("reads stored %j", (stored, expected) => expect(parseItems(stored)).toEqual(expected));
});
