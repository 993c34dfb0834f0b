// @vitest-environment node
import { describe, expect, it } from "vitest";
import { importTextLocally } from "./importText";
import { mailDateKey, splitMailLocally } from "./mail";
import { rtfToText } from "./rtf";
import { sniffContent } from "./sniff";

const today = () => "2030-01-02";

describe("sniffContent", () => {
  const controls = (n: number) => "\u0001".repeat(n) + "a".repeat(2000 - n);
  it.each([
    ["PK\u0003\u0004rest", "zip"],
    ["{\\rtf1\\ansi hello}", "rtf"],
    ["%PDF-1.7\n", "pdf"],
    [controls(101), "binary"],
    [controls(100), undefined],
    // Only the first 2,000 characters count.
    ["a".repeat(2000) + "\u0002".repeat(500), undefined],
    ["tabs\tand\r\nbreaks\u000b\u000c", undefined],
    ["", undefined],
    [42, "binary"],
  ])("%j → %s", (content, kind) => {
    expect(sniffContent(content)).toBe(kind);
  });
});

describe("rtfToText", () => {
  it.each([
    ["control word par and pard", "{\\rtf1 one\\par two\\pard three}", "one\n two\n three"],
    ["line and tab", "{\\rtf1 a\\line b\\tab c}", "a\n b\t c"],
    ["hex escape", "{\\rtf1 caf\\'e9}", "café"],
    ["unicode escape with fallback", "{\\rtf1 a\\u8212?b}", "a—b"],
    ["negative unicode escape", "{\\rtf1 \\u-3913?}", "\uf0b7"],
    ["other control words and one space", "{\\rtf1\\ansi\\deff0 \\b bold\\b0  text}", "bold text"],
    [
      "tables and ignorable groups go",
      "{\\rtf1{\\fonttbl\\f0 Times;}{\\colortbl;\\red0;}{\\*\\generator Writer;}{\\info\\title T}Hello}",
      "Hello",
    ],
    [
      "a nested font table keeps its plain words",
      "{\\rtf1{\\fonttbl{\\f0 Times;}}Body}",
      "Times;Body",
    ],
    ["three or more breaks become two", "{\\rtf1 a\\par\\par\\par\\par b}", "a\n\n b"],
    ["parskip is not par", "{\\rtf1 \\parskip x}", "x"],
  ])("%s", (_what, source, text) => {
    expect(rtfToText(source)).toBe(text);
  });
});

describe("splitMailLocally", () => {
  it("cuts at From: lines, reads date and subject, drops short and leading text", () => {
    const text = [
      "preamble that is dropped entirely here",
      "From: a@example.org",
      "Date: Tue, 03 Mar 2020 23:30:00 -0500",
      "Subject: Hello",
      "",
      "one two three four five six",
      "FROM: b@example.org",
      "Date: not a date",
      "",
      "only four words here",
      "from: c@example.org",
      "Subject: header only",
      "no blank line so the header stands in",
    ].join("\n");
    expect(splitMailLocally(text, today)).toEqual([
      // 23:30 at -0500 is the next day in UTC.
      { date: "2020-03-04", text: "Hello\n\none two three four five six" },
      {
        date: "2030-01-02",
        text: "header only\n\nfrom: c@example.org\nSubject: header only\nno blank line so the header stands in",
      },
    ]);
  });

  it("keeps carriage returns inside lines and finds blank lines made of white space", () => {
    const text = "From: x\r\nDate: 2021-06-07T10:00:00Z\r\n\r\nBody text with five words\r\n";
    expect(splitMailLocally(text, today)).toEqual([{ date: "2021-06-07", text: "Body text with five words" }]);
  });

  it.each([
    ["Tue, 3 Mar 2020 10:00:00 +0000", "2020-03-03"],
    ["Tue, 3 Mar 2020 10:00:00 +0000 (UTC)", "2020-03-03"],
    ["2019-12-31", "2019-12-31"],
    ["garbage", undefined],
  ])("mail date %s → %s", (value, key) => {
    expect(mailDateKey(value)).toBe(key);
  });
});

describe("importTextLocally", () => {
  const ids = { idFor: (i: number) => `imp-x-${i}`, today };

  it.each([
    ["PK\u0003\u0004", "notes.txt", "zip"],
    ["%PDF-1.4 whatever", "journal.txt", "pdf"],
    ["\u0000\u0001\u0002\u0003\u0004\u0005", "x.md", "binary"],
    ["From: a\n\nfour words only here", "mail.eml", "empty"],
  ])("refuses %j named %s as %s", (content, name, refusal) => {
    expect(importTextLocally(content, name, ids)).toEqual({ refusal });
  });

  it("plain text is one trimmed entry dated today; an empty file one empty entry", () => {
    for (const [content, text] of [["  Dear diary.\n\n", "Dear diary."], ["", ""]] as const) {
      const r = importTextLocally(content, "a.txt", ids);
      expect(r.refusal).toBeUndefined();
      if (r.refusal) continue;
      expect(r.format).toBe("text");
      expect(r.warnings).toEqual([]);
      expect(r.entries).toHaveLength(1);
      expect(r.entries[0]).toMatchObject({ id: "imp-x-0", date: today(), text, mood: 3, tags: ["imported"] });
      expect(r.entries[0]!.metrics.wordCount).toBe(text ? 2 : 0);
    }
  });

  it("formats: RTF content, an .rtf name without RTF content, and mail", () => {
    const rtf = importTextLocally("{\\rtf1 hello\\par world}", "a.doc", ids);
    expect(rtf).toMatchObject({ format: "rtf", entries: [{ text: "hello\n world" }] });
    const named = importTextLocally("plain \\b words", "notes.rtf", ids);
    expect(named).toMatchObject({ format: "text", entries: [{ text: "plain words" }] });
    const mail = importTextLocally("From: a\nSubject: S\n\none two three four five\nFrom: b\n\nsix seven eight nine ten", "box.txt", ids);
    expect(mail).toMatchObject({
      format: "eml",
      entries: [
        { id: "imp-x-0", text: "S\n\none two three four five", tags: ["imported", "email"] },
        { id: "imp-x-1", text: "six seven eight nine ten", tags: ["imported", "email"] },
      ],
    });
  });

  it("capitalised headers alone are not mail", () => {
    const r = importTextLocally("FROM: a\nSUBJECT: b\n\nbody of the note", "a.txt", ids);
    expect(r).toMatchObject({ format: "text", entries: [{ text: "FROM: a\nSUBJECT: b\n\nbody of the note" }] });
  });

  it("default ids carry the position", () => {
    const r = importTextLocally("From: a\n\none two three four five\nFrom: b\n\none two three four five", "m.eml");
    expect(r.refusal).toBeUndefined();
    if (!r.refusal) expect(r.entries.map((e) => e.id)).toEqual([expect.stringMatching(/^imp-\d+-0-[0-9a-z]{4}$/), expect.stringMatching(/^imp-\d+-1-[0-9a-z]{4}$/)]);
  });
});
