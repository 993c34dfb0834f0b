// Pure rules of the Playground: moods, tags, button states and the entry a save makes.
import type { Draft, Entry, Metrics } from "../base/types";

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

interface SavePlan {
  entry: Entry;
  /** The date the same id is still filed under, when the save moves it to another day. */
  staleDate: string | null;
}

/**
 * The entry a save makes. A draft saved again on a later day keeps its id but moves to
 * today's date; the backend files entries by date and id, so the old file must be removed.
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
  const previous = draft.savedAsId ? entries.find((e) => e.id === draft.savedAsId) : undefined;
  return {
    entry: { id, date: today, text, mood: draft.mood, tags: [...draft.tags], metrics: metrics(draft.text) },
    staleDate: previous && previous.date !== today ? previous.date : null,
  };
}
