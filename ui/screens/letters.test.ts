import { describe, expect, it } from "vitest";
import {
  audioCapsulePayload, buildLetter, daysLabel, daysUntil, groupOf, letterExcerpt, ordinalSuffix, recipientLine,
  releaseDateFor, releasedNow, ruleDescription, serverStates, textCapsulePayload, validEmail, validateLetter,
} from "./letters";
import type { ComposerInput, Letter, LetterDraft, ReleaseRule } from "./letters";

const day = (key: string) => {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y!, m! - 1, d!, 15, 30); // mid-afternoon: dates count from midnight
};

describe("release dates", () => {
  it.each<[string, ReleaseRule, string, string | null]>([
    ["a date", { kind: "date", date: "2030-01-02" }, "2026-05-01", "2030-01-02"],
    ["a date left empty", { kind: "date", date: "" }, "2026-05-01", null],
    ["in 1 year", { kind: "years", years: "1" }, "2026-05-01", "2027-05-01"],
    ["in 01 years", { kind: "years", years: "01" }, "2026-05-01", "2027-05-01"],
    ["years not a number", { kind: "years", years: "soon" }, "2026-05-01", "2026-05-01"],
    ["a year after a leap day", { kind: "years", years: "1" }, "2028-02-29", "2029-02-28"],
    ["four years after a leap day", { kind: "years", years: "4" }, "2028-02-29", "2032-02-29"],
    ["a birthday today", { kind: "birthday", birthday: "1990-05-01" }, "2026-05-01", "2026-05-01"],
    ["a birthday yesterday", { kind: "birthday", birthday: "1990-04-30" }, "2026-05-01", "2027-04-30"],
    ["a birthday across the year end", { kind: "birthday", birthday: "1990-01-01" }, "2026-12-31", "2027-01-01"],
    ["a birthday on new year's eve", { kind: "birthday", birthday: "1990-12-31" }, "2026-12-31", "2026-12-31"],
    ["a leap-day birthday in a common year", { kind: "birthday", birthday: "2000-02-29" }, "2026-01-10", "2026-02-28"],
    ["a leap-day birthday in a leap year", { kind: "birthday", birthday: "2000-02-29" }, "2028-01-10", "2028-02-29"],
    ["a birthday at an age", { kind: "birthday", birthday: "2010-06-15", afterAge: "18" }, "2026-05-01", "2028-06-15"],
    ["an age already passed", { kind: "birthday", birthday: "1990-06-15", afterAge: "30" }, "2026-05-01", "2020-06-15"],
    ["a birthday left empty", { kind: "birthday", birthday: "" }, "2026-05-01", null],
    ["held", { kind: "manual" }, "2026-05-01", null],
    ["an unknown kind", { kind: "someday" }, "2026-05-01", null],
  ])("%s", (_name, rule, today, release) => {
    expect(releaseDateFor(rule, day(today))).toBe(release);
  });

  it.each([
    ["2026-05-01", "2026-05-01", 0],
    ["2026-12-31", "2027-01-01", 1],
    ["2028-02-28", "2028-03-01", 2],
    ["2026-03-28", "2026-03-30", 2], // across a daylight-saving change in many zones
    ["2026-05-01", "2026-07-29", 89],
    ["2026-05-02", "2026-05-01", -1],
  ])("counts days from %s to %s", (today, release, days) => {
    expect(daysUntil(release, day(today))).toBe(days);
  });

  it("counts no days to no date", () => {
    expect(daysUntil(null, day("2026-05-01"))).toBe(Infinity);
  });

  it.each([
    [0, "today"],
    [1, "tomorrow"],
    [6, "6 days"],
    [14, "2 weeks"],
    [364, "52 weeks"],
    [365, "1.0 years"],
    [1826, "5.0 years"],
    [-3, "in the past"],
  ])("labels %i days as %s", (days, label) => {
    expect(daysLabel(days)).toBe(label);
  });
});

describe("rule texts", () => {
  it.each([
    ["1", "st"], ["2", "nd"], ["3", "rd"], ["4", "th"], ["11", "th"], ["12", "th"], ["13", "th"],
    ["21", "st"], ["22", "nd"], ["101", "st"], ["111", "th"], ["113", "th"], ["0", "th"], ["eighteen", "th"],
  ])("%s takes %s", (value, suffix) => {
    expect(ordinalSuffix(value)).toBe(suffix);
  });

  it.each<[ReleaseRule | null, string]>([
    [null, "no release scheduled"],
    [{ kind: "date", date: "2025-03-04" }, "on Mar 4, 2025"],
    [{ kind: "date", date: "" }, "on a date"],
    [{ kind: "years", years: "1" }, "in 1 year"],
    [{ kind: "years", years: "01" }, "in 01 years"],
    [{ kind: "years", years: "5" }, "in 5 years"],
    [{ kind: "birthday", birthday: "2010-06-15", afterAge: "21" }, "on their 21st birthday"],
    [{ kind: "birthday", birthday: "2010-06-15", afterAge: "18" }, "on their 18th birthday"],
    [{ kind: "birthday", birthday: "2010-06-15" }, "on next birthday"],
    [{ kind: "manual" }, "held — release manually"],
    [{ kind: "someday" }, "—"],
  ])("%j reads %s", (rule, text) => {
    expect(ruleDescription(rule)).toBe(text);
  });
});

const alice = { name: "Alice", email: "alice@example.org" };

describe("composer validation", () => {
  const today = day("2026-05-01");
  const base: ComposerInput = { speaking: false, text: "dear you,", hasTake: false, recipients: [alice], rule: { kind: "manual" } };
  it.each<[string, Partial<ComposerInput>, boolean, string | null]>([
    ["a blank letter", { text: "  \n" }, false, "the letter has no body."],
    ["a blank letter without recipients", { text: "", recipients: [] }, false, "the letter has no body."],
    ["speaking without a take", { speaking: true, text: "" }, true, "record a voice letter, or switch back to writing."],
    ["speaking with a take", { speaking: true, text: "", hasTake: true }, true, null],
    ["no valid email", { recipients: [{ name: "Bo", email: "bo.example.org" }, { name: "", email: "  " }] }, false, "at least one recipient with a valid email is required."],
    ["a date capsule without a date", { rule: { kind: "date", date: "" } }, true, "a release date is required."],
    ["a draft without a date", { rule: { kind: "date", date: "" } }, false, null],
    ["no number of years", { rule: { kind: "years", years: "" } }, true, "a number of years is required."],
    ["zero years", { rule: { kind: "years", years: "0" } }, true, "a number of years is required."],
    ["no birthday", { rule: { kind: "birthday", birthday: "" } }, true, "a birthday is required."],
    ["an age already passed", { rule: { kind: "birthday", birthday: "1990-06-15", afterAge: "30" } }, true, "release date is in the past — choose today or later."],
    ["the same as a draft", { rule: { kind: "birthday", birthday: "1990-06-15", afterAge: "30" } }, false, null],
    ["a date yesterday", { rule: { kind: "date", date: "2026-04-30" } }, true, "release date is in the past — choose today or later."],
    ["a date today", { rule: { kind: "date", date: "2026-05-01" } }, true, null],
    ["a held capsule", {}, true, null],
  ])("%s", (_name, change, asCapsule, message) => {
    expect(validateLetter({ ...base, ...change }, asCapsule, today)).toBe(message);
  });

  it.each([
    ["a@b", true],
    [" a @ b ", true],
    ["@b", false],
    ["a@", false],
    ["a@ ", false],
    ["ab", false],
  ])("%j is a valid email: %s", (email, ok) => {
    expect(validEmail(email)).toBe(ok);
  });
});

const draft = (change: Partial<LetterDraft> = {}): LetterDraft => ({
  existing: null,
  sourceEntryId: null,
  speaking: false,
  text: "  dear you,  ",
  durationSeconds: null,
  recipients: [alice],
  rule: { kind: "date", date: "2027-01-01" },
  sender: "",
  ...change,
});

describe("letters and payloads", () => {
  const now = day("2026-05-01");

  it("builds a written capsule with an empty sender sent as Veyra", () => {
    const letter = buildLetter(
      draft({ recipients: [{ name: "", email: " b@example.org " }, { name: "Nope", email: "nope" }] }),
      "capsule",
      now,
    );
    expect(letter).toMatchObject({
      created: "2026-05-01",
      text: "dear you,",
      composeMode: "text",
      durationSeconds: null,
      recipients: [{ name: "", email: "b@example.org" }],
      mode: "capsule",
      releaseDate: "2027-01-01",
      status: "queued",
      sourceEntryId: null,
      senderLabel: "",
    });
    expect(letter.id).toMatch(/^lt-\d+-[0-9a-z]{4}$/);
    expect(textCapsulePayload(letter)).toEqual({
      id: letter.id,
      text: "dear you,",
      recipients: [{ name: "", email: "b@example.org" }],
      release_date: "2027-01-01",
      sender_label: "Veyra",
    });
  });

  it("holds a manual capsule and sends it without a release date", () => {
    const letter = buildLetter(draft({ rule: { kind: "manual" }, sender: " Mara " }), "capsule", now);
    expect(letter.status).toBe("held");
    expect(textCapsulePayload(letter)).toMatchObject({ release_date: null, sender_label: "Mara" });
    expect(releasedNow(letter, now)).toMatchObject({
      rule: { kind: "date", date: "2026-05-01" },
      releaseDate: "2026-05-01",
      status: "queued",
    });
  });

  it("keeps the id and creation day of an edited letter, and its entry", () => {
    const existing = buildLetter(draft({ sourceEntryId: "e-1" }), "draft", day("2026-01-01"));
    const edited = buildLetter(draft({ existing, sourceEntryId: null, text: "again" }), "draft", now);
    expect(edited).toMatchObject({ id: existing.id, created: "2026-01-01", sourceEntryId: "e-1", status: "draft" });
    expect(edited.serverId).toBeUndefined();
  });

  it("builds a voice letter with no text and its length", () => {
    const letter = buildLetter(draft({ speaking: true, durationSeconds: 12 }), "capsule", now);
    expect(letter).toMatchObject({ text: "", composeMode: "audio", durationSeconds: 12 });
    expect(audioCapsulePayload(letter, "AAEC", "audio/mp4")).toEqual({
      id: letter.id,
      audio_bytes_b64: "AAEC",
      media_mime: "audio/mp4",
      duration_seconds: 12,
      recipients: [alice],
      release_date: "2027-01-01",
      sender_label: "Veyra",
    });
  });

  it("names recipients, or their emails, or nobody; and cuts long texts", () => {
    const letter = buildLetter(draft({ recipients: [alice, { name: "", email: "b@example.org" }] }), "draft", now);
    expect(recipientLine(letter)).toBe("for Alice, b@example.org");
    expect(recipientLine({ ...letter, recipients: [] })).toBe("(no recipient)");
    expect(letterExcerpt("x".repeat(220))).toBe("x".repeat(220));
    expect(letterExcerpt(`${"x".repeat(219)} yz`)).toBe(`${"x".repeat(219)}…`);
  });
});

describe("queue groups", () => {
  const today = day("2026-05-01");
  const letter = (change: Partial<Letter>): Letter => ({
    ...buildLetter(draft(), "capsule", today),
    serverId: "cap-1",
    ...change,
  });
  const none = new Map();
  const delivered = serverStates({ capsules: [{ id: "cap-1", delivered: true, any_opened: true }] });

  it.each<[string, Partial<Letter>, Map<string, { delivered: boolean; anyOpened: boolean }>, string]>([
    ["a draft", { mode: "draft", status: "draft" }, none, "drafts"],
    ["a draft the server knows as delivered", { mode: "draft", status: "draft" }, delivered, "drafts"],
    ["a capsule the server delivered", {}, delivered, "delivered"],
    ["a capsule stored as delivered", { status: "delivered" }, none, "delivered"],
    ["a held capsule", { rule: { kind: "manual" }, releaseDate: null, status: "held" }, none, "held"],
    ["89 days away", { releaseDate: "2026-07-29" }, none, "soon"],
    ["90 days away", { releaseDate: "2026-07-30" }, none, "later"],
    ["released today", { releaseDate: "2026-05-01" }, none, "soon"],
    ["without a release date", { releaseDate: null }, none, "later"],
  ])("%s", (_name, change, server, group) => {
    expect(groupOf(letter(change), server, today)).toBe(group);
  });

  it("reads nothing from a malformed status reply", () => {
    expect(serverStates(null).size).toBe(0);
    expect(serverStates({ capsules: "no" } as never).size).toBe(0);
    expect(delivered.get("cap-1")).toEqual({ delivered: true, anyOpened: true });
  });
});
