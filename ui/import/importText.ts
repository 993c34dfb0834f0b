// The interface's own import of plain text, Markdown, RTF and mail text: the file's text in,
// candidate entries or a refusal out. Pure: the caller reads the file and saves the entries.
import { computeMetrics } from "../insight/metrics";
import { todayKey } from "../base/helpers";
import type { Entry, Metrics } from "../base/types";
import { splitMailLocally } from "./mail";
import { rtfToText } from "./rtf";
import { sniffContent } from "./sniff";

export type Refusal = "zip" | "pdf" | "binary" | "empty";
export type LocalFormat = "eml" | "rtf" | "text";

export type LocalImport =
  | { refusal: Refusal }
  | { refusal?: undefined; entries: Entry[]; format: LocalFormat; warnings: string[] };

export interface LocalImportOptions {
  /** The id of the entry at a position; by default "imp-", the time, the position and 4 random characters. */
  idFor?: (position: number) => string;
  /** Metrics of an entry's text; by default the full metrics. */
  metricsFor?: (text: string) => Metrics;
  today?: () => string;
}

const MAIL = /^From:\s/m;

function defaultId(position: number): string {
  const tail = Math.random().toString(36).slice(2).padEnd(4, "0").slice(0, 4);
  return `imp-${Date.now()}-${position}-${tail}`;
}

export function importTextLocally(content: string, lowerName: string, opts: LocalImportOptions = {}): LocalImport {
  const kind = sniffContent(content);
  if (kind === "zip" || kind === "pdf" || kind === "binary") return { refusal: kind };
  const today = opts.today ?? todayKey;
  const body = kind === "rtf" || lowerName.endsWith(".rtf") ? rtfToText(content) : content;
  const mail = MAIL.test(body);
  const items = mail ? splitMailLocally(body, today) : [{ date: today(), text: body.trim() }];
  if (items.length === 0) return { refusal: "empty" };
  const idFor = opts.idFor ?? defaultId;
  const metricsFor = opts.metricsFor ?? computeMetrics;
  const tags = mail ? ["imported", "email"] : ["imported"];
  const entries = items.map((item, i) => ({
    id: idFor(i),
    date: item.date,
    text: item.text,
    mood: 3,
    tags: [...tags],
    metrics: metricsFor(item.text),
  }));
  return { entries, format: mail ? "eml" : kind === "rtf" ? "rtf" : "text", warnings: [] };
}

/** The words the "Import paused" dialog shows for a refusal. */
export const REFUSAL_MESSAGES: Record<Refusal, string> = {
  zip: "This file looks like a .zip archive. A journal app's export archive is read as it is: rename it to end in .zip and try again.",
  pdf: "This file looks like a PDF. Rename it to end in .pdf and try again.",
  binary: "This file looks binary, not text. Convert to plain text first.",
  empty: "No entries could be detected in this file.",
};
