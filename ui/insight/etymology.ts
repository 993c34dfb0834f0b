// Etymology lookup for the word cloud: the table's own key first, then a few suffix rules.
import { etymologyTable } from "../data/etymology";
import type { Etymology } from "../data/etymology";

export type { Etymology };

// A Map, so words such as "constructor" never find the prototype's members.
const TABLE = new Map<string, Etymology>(Object.entries(etymologyTable));

/** Candidate stems in rule order; a word can collect several. */
export function etymologyStems(word: string): string[] {
  const w = word.toLowerCase();
  const stems: string[] = [];
  if (w.endsWith("s")) stems.push(w.slice(0, -1));
  if (w.endsWith("es")) stems.push(w.slice(0, -2));
  if (w.endsWith("ies")) stems.push(w.slice(0, -3) + "y");
  if (w.endsWith("ed")) stems.push(w.slice(0, -2), w.slice(0, -1));
  if (w.endsWith("ing")) stems.push(w.slice(0, -3), w.slice(0, -3) + "e");
  if (w.endsWith("ly")) stems.push(w.slice(0, -2));
  if (w.endsWith("er")) stems.push(w.slice(0, -2), w.slice(0, -1));
  return stems;
}

export function lookupEtymology(word: string): Etymology | null {
  const w = word.toLowerCase();
  const direct = TABLE.get(w);
  if (direct) return direct;
  for (const stem of etymologyStems(w)) {
    const row = TABLE.get(stem);
    if (row) return row;
  }
  return null;
}
