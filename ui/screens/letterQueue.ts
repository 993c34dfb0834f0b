// The letter queue as last read or saved in this window, so the Legacy tab draws at once instead
// of waiting on the bridge. Held for one queue version (the root raises it whenever the queue
// changes outside the tab) and dropped on lock.
import { backend } from "../base/backend";
import { asLetters } from "./letters";
import type { Letter } from "./letters";

let held: { version: number; letters: Letter[] } | null = null;
let reading: { version: number; promise: Promise<Letter[]> } | null = null;

/** The queue as this window last knew it at this version, or null. */
export function heldLetters(version: number): Letter[] | null {
  return held?.version === version ? held.letters : null;
}

async function load(): Promise<Letter[]> {
  return asLetters((await backend.legacyQueueLoad()) ?? []);
}

/** Reads the queue from the vault; one read at a time per version. A read that fails is not
 *  held, so the next open tries again. */
export function readLetters(version: number): Promise<Letter[]> {
  if (reading?.version === version) return reading.promise;
  const promise = load().then(
    (letters) => {
      if (reading?.promise === promise) {
        reading = null;
        held = { version, letters };
      }
      return letters;
    },
    (err: unknown) => {
      if (reading?.promise === promise) reading = null;
      throw err;
    },
  );
  reading = { version, promise };
  return promise;
}

/** What the tab saved; a read under way is older and is not held. */
export function keepLetters(version: number, letters: Letter[]) {
  held = { version, letters };
  reading = null;
}

export function forgetLetters() {
  held = null;
  reading = null;
}

/** Reads the queue in a quiet moment after unlock or a change, unless a read already holds it.
 *  Returns the cancel. */
export function prefetchLetters(version: number, delayMs = 600): () => void {
  if (heldLetters(version)) return () => {};
  const t = setTimeout(() => void readLetters(version).catch(() => {}), delayMs);
  return () => clearTimeout(t);
}
