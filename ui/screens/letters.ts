// Legacy letters apart from React: the letter record, release rules and their dates, the texts
// shown for them, the composer's validation, the capsule payloads and the Legacy tab's groups.
import { parseDayKey, toDayKey } from "../base/helpers";
import type { CapsuleRecipient, CapsuleStatusReply, QueuedLetter } from "../base/types";

export type RuleKind = "date" | "years" | "birthday" | "manual";

/** A release rule; every field keeps the text typed into it. */
export interface ReleaseRule {
  kind: RuleKind | string;
  date?: string;
  years?: string;
  birthday?: string;
  afterAge?: string;
}

export interface Letter extends QueuedLetter {
  id: string;
  created: string;
  text: string;
  composeMode: "text" | "audio";
  durationSeconds: number | null;
  recipients: CapsuleRecipient[];
  rule: ReleaseRule | null;
  mode: "draft" | "capsule";
  releaseDate: string | null;
  status: "draft" | "held" | "queued" | "delivered" | string;
  sourceEntryId: string | null;
  serverId?: string;
  senderLabel: string;
}

export const RULE_CHIPS: { kind: RuleKind; label: string }[] = [
  { kind: "date", label: "on a date" },
  { kind: "years", label: "in N years" },
  { kind: "birthday", label: "on a birthday" },
  { kind: "manual", label: "hold until i release" },
];

/** A typed text read as a whole number; null when it is not one. */
export function wholeNumber(text: string | undefined | null): number | null {
  const t = (text ?? "").trim();
  return /^[+-]?\d+$/.test(t) ? Number(t) : null;
}

const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());

/** The same month and day `years` later; 29 February becomes the 28th in a year without it. */
function plusYears(d: Date, years: number): Date {
  const y = d.getFullYear() + years;
  const last = new Date(y, d.getMonth() + 1, 0).getDate();
  const out = new Date(y, d.getMonth(), Math.min(d.getDate(), last));
  if (y < 100) out.setFullYear(y);
  return out;
}

/** The release day key a rule gives, counted from `today`; null when it gives none. */
export function releaseDateFor(rule: ReleaseRule | null | undefined, today: Date): string | null {
  if (!rule) return null;
  const start = midnight(today);
  switch (rule.kind) {
    case "date":
      return rule.date ? rule.date : null;
    case "years":
      return toDayKey(plusYears(start, wholeNumber(rule.years) ?? 0)) ?? null;
    case "birthday": {
      const born = parseDayKey(rule.birthday);
      if (!born) return null;
      if ((rule.afterAge ?? "").trim() !== "") return toDayKey(plusYears(born, wholeNumber(rule.afterAge) ?? 0)) ?? null;
      let next = plusYears(born, start.getFullYear() - born.getFullYear());
      if (next < start) next = plusYears(born, start.getFullYear() + 1 - born.getFullYear());
      return toDayKey(next) ?? null;
    }
    default:
      return null;
  }
}

/** Whole days from today to a day key, rounded; Infinity without one. */
export function daysUntil(releaseKey: string | null | undefined, today: Date): number {
  const d = parseDayKey(releaseKey);
  if (!d) return Infinity;
  return Math.round((d.getTime() - midnight(today).getTime()) / 86_400_000);
}

/** The composer's days-until-release text. */
export function daysLabel(days: number): string {
  if (days < 0) return "in the past";
  if (days === 0) return "today";
  if (days === 1) return "tomorrow";
  if (days < 7) return `${days} days`;
  if (days < 365) return `${Math.round(days / 7)} weeks`;
  return `${(days / 365).toFixed(1)} years`;
}

/** English ordinal suffix of a typed value: 1st, 2nd, 3rd, 11th, 21st; "th" for a non-number. */
export function ordinalSuffix(value: string): string {
  const n = Number(value);
  if (value.trim() === "" || !Number.isFinite(n)) return "th";
  const whole = Math.abs(Math.trunc(n));
  if (whole % 100 >= 11 && whole % 100 <= 13) return "th";
  switch (whole % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

// One formatter for every card: building one per call costs milliseconds in the web view, and
// the queue may hold hundreds of letters. Same text as formatShortDate ("Mar 4, 2025").
const SHORT_DATE = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" });
const shortDate = (key: string) => {
  const d = parseDayKey(key);
  return d ? SHORT_DATE.format(d) : "";
};

/** The rule as a queued letter shows it. */
export function ruleDescription(rule: ReleaseRule | null | undefined): string {
  if (!rule) return "no release scheduled";
  switch (rule.kind) {
    case "date":
      return rule.date ? `on ${shortDate(rule.date)}` : "on a date";
    case "years": {
      const n = rule.years ?? "";
      return `in ${n} year${n === "1" ? "" : "s"}`;
    }
    case "birthday": {
      const age = (rule.afterAge ?? "").trim();
      return age ? `on their ${age}${ordinalSuffix(age)} birthday` : "on next birthday";
    }
    case "manual":
      return "held — release manually";
    default:
      return "—";
  }
}

/** An email with something before an "@" and something after it. */
export function validEmail(email: string): boolean {
  const at = email.indexOf("@");
  if (at < 0) return false;
  for (let i = at; i >= 0; i = email.indexOf("@", i + 1)) {
    if (/\S/.test(email.slice(0, i)) && /\S/.test(email.slice(i + 1))) return true;
  }
  return false;
}

export const keptRecipients = (rows: CapsuleRecipient[]): CapsuleRecipient[] =>
  rows
    .map((r) => ({ name: (r.name ?? "").trim(), email: (r.email ?? "").trim() }))
    .filter((r) => validEmail(r.email));

export interface ComposerInput {
  speaking: boolean;
  text: string;
  hasTake: boolean;
  recipients: CapsuleRecipient[];
  rule: ReleaseRule;
}

/** The first reason the letter cannot be saved, or null. */
export function validateLetter(input: ComposerInput, asCapsule: boolean, today: Date): string | null {
  if (!input.speaking && input.text.trim() === "") return "the letter has no body.";
  if (input.speaking && !input.hasTake) return "record a voice letter, or switch back to writing.";
  if (keptRecipients(input.recipients).length === 0) return "at least one recipient with a valid email is required.";
  if (!asCapsule) return null;
  const r = input.rule;
  if (r.kind === "date" && !r.date) return "a release date is required.";
  if (r.kind === "years") {
    const n = wholeNumber(r.years);
    if (n === null || n < 1) return "a number of years is required.";
  }
  if (r.kind === "birthday" && !r.birthday) return "a birthday is required.";
  if (r.kind !== "manual" && daysUntil(releaseDateFor(r, today), today) < 0)
    return "release date is in the past — choose today or later.";
  return null;
}

function randomBase36(n: number): string {
  let s = "";
  while (s.length < n) s += Math.random().toString(36).slice(2);
  return s.slice(0, n);
}

export const newLetterId = (now: number = Date.now()) => `lt-${now}-${randomBase36(4)}`;

export interface LetterDraft {
  existing: Letter | null;
  sourceEntryId: string | null;
  speaking: boolean;
  text: string;
  durationSeconds: number | null;
  recipients: CapsuleRecipient[];
  rule: ReleaseRule;
  sender: string;
}

/** The queue record the composer saves; a capsule's server id is filled in once it is stored. */
export function buildLetter(d: LetterDraft, mode: "draft" | "capsule", now: Date): Letter {
  const manual = d.rule.kind === "manual";
  return {
    id: d.existing?.id ?? newLetterId(now.getTime()),
    created: d.existing?.created ?? toDayKey(now)!,
    text: d.speaking ? "" : d.text.trim(),
    composeMode: d.speaking ? "audio" : "text",
    durationSeconds: d.speaking ? d.durationSeconds : null,
    recipients: keptRecipients(d.recipients),
    rule: { ...d.rule },
    mode,
    releaseDate: releaseDateFor(d.rule, now),
    status: mode === "draft" ? "draft" : manual ? "held" : "queued",
    sourceEntryId: d.existing?.sourceEntryId ?? d.sourceEntryId,
    senderLabel: d.sender.trim(),
  };
}

export const senderLabelFor = (sender: string) => sender.trim() || "Veyra";

export function textCapsulePayload(letter: Letter) {
  return {
    id: letter.id,
    text: letter.text,
    recipients: letter.recipients,
    release_date: letter.releaseDate,
    sender_label: senderLabelFor(letter.senderLabel),
  };
}

export function audioCapsulePayload(letter: Letter, audioB64: string, mime: string) {
  return {
    id: letter.id,
    audio_bytes_b64: audioB64,
    media_mime: mime,
    duration_seconds: Math.round(letter.durationSeconds ?? 0),
    recipients: letter.recipients,
    release_date: letter.releaseDate,
    sender_label: senderLabelFor(letter.senderLabel),
  };
}

/** Replaces any letter with the same id and appends this one at the end. */
export const withLetter = (queue: Letter[], letter: Letter): Letter[] => [
  ...queue.filter((l) => l.id !== letter.id),
  letter,
];

/** The queue as loaded: anything that is not an object with an id is left out. */
export function asLetters(list: unknown[] | null | undefined): Letter[] {
  return (list ?? []).filter(
    (l): l is Letter => !!l && typeof l === "object" && typeof (l as Letter).id === "string",
  );
}

export type GroupId = "drafts" | "soon" | "held" | "later" | "delivered";

export const GROUPS: { id: GroupId; title: string }[] = [
  { id: "drafts", title: "Drafts" },
  { id: "soon", title: "In the next 90 days" },
  { id: "held", title: "Held — release manually" },
  { id: "later", title: "Further out" },
  { id: "delivered", title: "Delivered" },
];

export interface ServerState {
  delivered: boolean;
  anyOpened: boolean;
}

/** What the delivery server said, by capsule id; a malformed reply records nothing. */
export function serverStates(reply: CapsuleStatusReply | null | undefined): Map<string, ServerState> {
  const out = new Map<string, ServerState>();
  const list = reply && Array.isArray(reply.capsules) ? reply.capsules : [];
  for (const c of list) {
    if (c && typeof c.id === "string") out.set(c.id, { delivered: c.delivered === true, anyOpened: c.any_opened === true });
  }
  return out;
}

/** The server ids worth asking about: capsules that have one. */
export const capsuleServerIds = (queue: Letter[]): string[] =>
  queue.filter((l) => l.mode === "capsule" && typeof l.serverId === "string" && l.serverId).map((l) => l.serverId!);

export function groupOf(letter: Letter, server: Map<string, ServerState>, today: Date): GroupId {
  if (letter.mode === "draft" || letter.status === "draft") return "drafts";
  if (letter.status === "delivered" || (letter.serverId && server.get(letter.serverId)?.delivered)) return "delivered";
  if (letter.rule?.kind === "manual" || letter.status === "held") return "held";
  if (daysUntil(letter.releaseDate, today) < 90) return "soon";
  return "later";
}

export function groupLetters(queue: Letter[], server: Map<string, ServerState>, today: Date): Map<GroupId, Letter[]> {
  const out = new Map<GroupId, Letter[]>(GROUPS.map((g) => [g.id, []]));
  for (const l of queue) out.get(groupOf(l, server, today))!.push(l);
  return out;
}

/** "for Ada, b@example.org" */
export function recipientLine(letter: Letter): string {
  const names = (letter.recipients ?? []).map((r) => (r.name ? r.name : r.email)).filter(Boolean);
  return names.length ? `for ${names.join(", ")}` : "(no recipient)";
}

export function letterExcerpt(text: string): string {
  return text.length > 220 ? `${text.slice(0, 220).trim()}…` : text;
}

/** A held letter released by hand: dated today, queued. Only the local record changes. */
export function releasedNow(letter: Letter, today: Date): Letter {
  const key = toDayKey(today)!;
  return { ...letter, rule: { kind: "date", date: key }, releaseDate: key, status: "queued" };
}

/** Minutes and two-digit seconds. */
export function clock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
