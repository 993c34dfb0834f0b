// Reflection forms and the Reflections tab's filtering rules.
import type { KeptReading, Reflection, ReflectionKind, RiverQuote, StoredReflection } from "../base/types";

/** A reading value as a kept reading: any object counts; its fields are checked where read. */
export const asKeptReading = (v: unknown): KeptReading | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as KeptReading) : null;

export function kindOf(r: { kind?: string | null }): ReflectionKind {
  return r.kind === "dream" || r.kind === "river" ? r.kind : "mirror";
}

/** Screen form → stored record: kind and entry id ride inside the reading. */
export function toStoredReflection(r: Reflection): StoredReflection {
  const reading = asKeptReading(r.reflection) ?? {};
  const inner: Record<string, unknown> = { ...reading, _kind: kindOf(r) };
  if (r.entryId) inner._entryId = r.entryId;
  else delete inner._entryId;
  return { id: r.id, date: r.date, entryText: r.entryText ?? "", reflection: inner };
}

/** Stored record → screen form; the reading object stays as stored. */
export function fromStoredReflection(s: StoredReflection): Reflection {
  const obj = asKeptReading(s.reflection);
  const kind = obj && typeof obj._kind === "string" ? obj._kind : "mirror";
  const entryId = obj && typeof obj._entryId === "string" && obj._entryId ? obj._entryId : null;
  return {
    id: s.id,
    date: typeof s.date === "string" ? s.date : "",
    kind: kindOf({ kind }),
    entryText: typeof s.entryText === "string" ? s.entryText : "",
    entryId,
    reflection: obj,
  };
}

export type KindFilter = "all" | "mirror" | "dream";
export type SectionFilter = "all" | "pattern" | "tension" | "question" | "reflection" | "image" | "shadow";

export const KIND_CHIPS: { id: KindFilter; label: string }[] = [
  { id: "all", label: "all" },
  { id: "mirror", label: "mirror" },
  { id: "dream", label: "dream" },
];

export const SECTION_CHIPS: { id: SectionFilter; label: string }[] = [
  { id: "all", label: "all sections" },
  { id: "pattern", label: "patterns" },
  { id: "tension", label: "tensions" },
  { id: "question", label: "deeper questions" },
  { id: "reflection", label: "closing reflections" },
  { id: "image", label: "dream images" },
  { id: "shadow", label: "shadow" },
];

export function visibleReflections(list: Reflection[], kind: KindFilter): Reflection[] {
  const key = (r: Reflection) => (typeof r.date === "string" ? r.date : "");
  return list
    .filter((r) => kind === "all" || kindOf(r) === kind)
    .sort((a, b) => (key(a) < key(b) ? 1 : key(a) > key(b) ? -1 : 0));
}

interface SectionLine {
  label: string;
  field: string;
  italic?: boolean;
  list?: boolean;
}

const MIRROR_SECTIONS: (SectionLine & { show: SectionFilter[] })[] = [
  { label: "what i heard", field: "what_i_hear", list: true, show: ["all"] },
  { label: "pattern emerging", field: "pattern", show: ["all", "pattern"] },
  { label: "tension", field: "tension", show: ["all", "tension"] },
  { label: "deeper question", field: "question", italic: true, show: ["all", "question"] },
  { label: "gentle reflection", field: "reflection", italic: true, show: ["all", "reflection"] },
];

const DREAM_SECTIONS: (SectionLine & { show: SectionFilter[] })[] = [
  { label: "the image", field: "image", italic: true, show: ["all", "image"] },
  { label: "shadow", field: "shadow", show: ["all", "shadow"] },
  { label: "a question to carry", field: "question", italic: true, show: ["all", "question"] },
  { label: "waking thread", field: "waking_thread", show: ["all", "reflection"] },
];

function present(reading: KeptReading | null, s: SectionLine): boolean {
  const v = reading?.[s.field];
  return s.list ? Array.isArray(v) && v.length > 0 : typeof v === "string" && v.length > 0;
}

/** The sections a kept mirror or dream reading shows under the chosen section chip. */
export function sectionsFor(r: Reflection, section: SectionFilter): SectionLine[] {
  const table = kindOf(r) === "dream" ? DREAM_SECTIONS : MIRROR_SECTIONS;
  return table
    .filter((s) => s.show.includes(section) && present(r.reflection, s))
    .map(({ show: _show, ...s }) => s);
}

export function excerpt(text: string, max: number): string {
  const t = text ?? "";
  return t.length > max ? t.slice(0, max) + "…" : t;
}

/** Year display: 600 BCE, c. 850, 1926. */
export function yearDisplay(year: number): string {
  if (year < 0) return `${Math.abs(year)} BCE`;
  if (year < 1000) return `c. ${year}`;
  return String(year);
}

export function newReflectionId(kind: "mirror" | "dream", now: number, taken: (id: string) => boolean): string {
  const base = (kind === "dream" ? "d-" : "r-") + now;
  let id = base;
  for (let n = 1; taken(id); n++) id = `${base}-${n}`;
  return id;
}

/** The quotation as the river hands it to the Playground. */
export function riverQuoteText(q: RiverQuote | undefined): string {
  const text = typeof q?.text === "string" ? q.text : "";
  let out = `"${text}"\n— ${typeof q?.author === "string" ? q.author : ""}`;
  if (typeof q?.source === "string" && q.source) out += `, ${q.source}`;
  if (typeof q?.year === "number") out += ` · ${yearDisplay(q.year)}`;
  return out + "\n\n";
}

/** Author, source and year as present, with a separator only between present parts. */
export function riverCitation(q: RiverQuote): { role: "author" | "source" | "year"; text: string }[] {
  const parts = [
    { role: "author", text: typeof q.author === "string" ? q.author.trim() : "" },
    { role: "source", text: typeof q.source === "string" ? q.source.trim() : "" },
    { role: "year", text: typeof q.year === "number" ? yearDisplay(q.year) : "" },
  ] as const;
  return parts.filter((p) => p.text !== "");
}
