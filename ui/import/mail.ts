// Mailbox or pasted mail text cut into messages at "From:" lines, one dated item per message.
import { toDayKey, todayKey } from "../base/helpers";

export interface MailItem {
  date: string;
  text: string;
}

const FROM_LINE = /^From:\s/i;
const BLANK_LINE = /\n\s*\n/;
const DATE_LINE = /^Date:\s*(.+)$/im;
const SUBJECT_LINE = /^Subject:\s*(.+)$/im;
const HEADER_LIMIT = 2000;
const MIN_WORDS = 5;

/** The UTC calendar date of a mail "Date:" value, or undefined when it cannot be read. */
export function mailDateKey(value: string): string | undefined {
  let t = Date.parse(value);
  // Some parsers refuse RFC 2822's trailing comment, as in "+0000 (UTC)".
  if (Number.isNaN(t)) t = Date.parse(value.replace(/\([^)]*\)/g, " ").trim());
  if (Number.isNaN(t)) return undefined;
  const d = new Date(t);
  return toDayKey(new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate()));
}

function wordCount(text: string, atLeast: number): number {
  // Counting stops once enough words were seen: bodies can be long.
  let n = 0;
  for (const _ of text.matchAll(/\S+/g)) if (++n >= atLeast) break;
  return n;
}

export function splitMailLocally(text: string, today: () => string = todayKey): MailItem[] {
  const messages: string[] = [];
  let open: string[] | null = null;
  for (const line of text.split("\n")) {
    if (FROM_LINE.test(line)) {
      if (open) messages.push(open.join("\n"));
      open = [line];
    } else if (open) {
      open.push(line);
    }
  }
  if (open) messages.push(open.join("\n"));

  const items: MailItem[] = [];
  for (const message of messages) {
    const blank = BLANK_LINE.exec(message);
    const header = blank ? message.slice(0, blank.index) : message.slice(0, HEADER_LIMIT);
    const body = blank ? message.slice(blank.index + 1).trim() : "";
    const dateValue = DATE_LINE.exec(header)?.[1]?.trim();
    const date = (dateValue && mailDateKey(dateValue)) || today();
    const subject = SUBJECT_LINE.exec(header)?.[1]?.trim() ?? "";
    const content = body || header;
    if (wordCount(content, MIN_WORDS) < MIN_WORDS) continue;
    items.push({ date, text: subject ? `${subject}\n\n${content}` : content });
  }
  return items;
}
