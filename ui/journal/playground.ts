// Pure rules of the Playground: moods, tags, button states and the entry a save makes.
import type { Draft, Entry, Metrics } from "../base/types";
import { withHashtags } from "./hashtags";
import { isPhotoId } from "../base/photos";
import { findById } from "./entries";

export const MOODS: { value: number; label: string }[] = [
  { value: 1, label: "heavy" },
  { value: 2, label: "low" },
  { value: 3, label: "steady" },
  { value: 4, label: "bright" },
  { value: 5, label: "luminous" },
];

export const PLAYGROUND_TAGS = [
  "memory", "dream", "body", "grief", "love", "work",
  "family", "solitude", "threshold", "question", "craft", "rest",
];

export function toggleTag(tags: string[], tag: string): string[] {
  return tags.includes(tag) ? tags.filter((t) => t !== tag) : [...tags, tag];
}

export function canAct(draft: Draft, running: boolean): boolean {
  return !running && draft.text.trim().length > 0;
}

export function canClear(draft: Draft, running: boolean): boolean {
  return !running && (draft.text.trim().length > 0 || draft.savedAsId != null);
}

/** Nothing worth keeping: no text, and no saved entry behind it. */
export function isDraftEmpty(draft: Draft): boolean {
  return draft.text.trim().length === 0 && draft.savedAsId == null;
}

/** Whether replacing the draft would lose words: it holds text that no save has kept. */
export function holdsUnsavedWords(draft: Draft, entries: { id: string; text: string }[]): boolean {
  if (draft.text.trim().length === 0) return false;
  if (draft.savedAsId == null) return true;
  const saved = draft.editing?.id === draft.savedAsId ? draft.editing : findById(entries, draft.savedAsId);
  return !saved || saved.text !== draft.text.trim();
}

/**
 * What putting `next` in the Playground does to the draft there: "replace" it at once, "ask" first
 * (unsaved words would go), or "keep" it (it already edits the entry `next` would edit).
 */
export type HandOver = "replace" | "ask" | "keep";

export function handOver(current: Draft, next: Draft, entries: { id: string; text: string }[]): HandOver {
  if (next.editing && current.editing?.id === next.editing.id) return "keep";
  return holdsUnsavedWords(current, entries) ? "ask" : "replace";
}

/** The day a save files the draft under: the day chosen, never one after today. */
export function draftDate(draft: Draft, today: string): string {
  const d = draft.date;
  return d && /^\d{4}-\d{2}-\d{2}$/.test(d) && d <= today ? d : today;
}

/** The save button's words. */
export function saveLabel(draft: Draft, today: string): string {
  if (draft.editing) return "save changes";
  return draftDate(draft, today) === today ? "save as today" : "save";
}

/** The draft that edits a saved entry: its text, mood, tags and date. */
export function editDraft(entry: Entry): Draft {
  const draft: Draft = { text: entry.text, mood: entry.mood, tags: [...(entry.tags ?? [])], savedAsId: entry.id, date: entry.date, editing: entry };
  if (entry.attachments?.length) draft.attachments = [...entry.attachments];
  return draft;
}

/** The draft as it is sealed in the vault: text, mood, tags, date and the entry it edits. */
export function draftPayload(draft: Draft): string {
  return JSON.stringify({
    text: draft.text,
    mood: draft.mood,
    tags: draft.tags,
    date: draft.date ?? null,
    editing: draft.savedAsId,
    original: draft.editing ?? null,
    attachments: draft.attachments ?? [],
  });
}

/** A kept draft read back; anything that is not one reads as nothing. */
export function parseDraftPayload(text: string | null): Draft | null {
  if (!text) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.text !== "string") return null;
  const mood = typeof o.mood === "number" && o.mood >= 1 && o.mood <= 5 ? Math.round(o.mood) : 3;
  const tags = Array.isArray(o.tags) ? o.tags.filter((t): t is string => typeof t === "string") : [];
  const date = typeof o.date === "string" ? o.date : null;
  const editing = typeof o.editing === "string" ? o.editing : null;
  const original = o.original && typeof o.original === "object" && typeof (o.original as Entry).id === "string"
    ? (o.original as Entry) : null;
  const draft: Draft = { text: o.text, mood, tags, date, savedAsId: editing, editing: editing && original?.id === editing ? original : null };
  const photos = Array.isArray(o.attachments) ? o.attachments.filter(isPhotoId) : [];
  if (photos.length) draft.attachments = photos;
  return draft;
}

interface SavePlan {
  entry: Entry;
  /** The date the same id is still filed under, when the save moves it to another day. */
  staleDate: string | null;
}

/**
 * The entry a save makes, on the draft's day (today unless another was chosen). A draft saved
 * again on a later day keeps its id but moves to today's date; an edit keeps its entry's day. The
 * backend files entries by date and id, so a moved entry's old file must be removed. `#word` in
 * the text adds the tag `word`.
 */
export function planSave(
  draft: Draft,
  entries: { id: string; date: string }[],
  today: string,
  now: number,
  metrics: (text: string) => Metrics,
): SavePlan {
  const text = draft.text.trim();
  const id = draft.savedAsId ?? "e-" + now;
  const date = draftDate(draft, today);
  const previous = draft.savedAsId ? findById(entries, draft.savedAsId) : undefined;
  return {
    entry: {
      id, date, text, mood: draft.mood, tags: withHashtags(draft.tags, text), metrics: metrics(draft.text),
      ...(draft.attachments?.length ? { attachments: [...draft.attachments] } : {}),
    },
    staleDate: previous && previous.date !== date ? previous.date : null,
  };
}
