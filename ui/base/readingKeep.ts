// A reading asked from a screen outlives the screen: a tab switch unmounts it while the request
// goes on, and the screen shows the answer (or follows the request still running) when the user
// comes back to the same passage. Only the latest reading of each place is held; a lock drops all
// and stops the ones still running.
import { backend } from "./backend";
import { requestIdOf } from "./ReadingRunner";

export interface KeptReading {
  kind: string;
  passage: string;
  reading: Promise<unknown>;
  /** Set once the answer came. */
  answer?: { value: unknown };
  /** Set once the request is over, answered or failed. */
  settled?: true;
}

const kept = new Map<string, KeptReading>();

export function keepReading(where: string, kind: string, passage: string, reading: Promise<unknown>): void {
  const k: KeptReading = { kind, passage, reading };
  kept.set(where, k);
  reading.then(
    (value) => {
      k.answer = { value };
      k.settled = true;
    },
    () => {
      k.settled = true;
    },
  );
}

/** The reading kept for this place, when it was asked for this passage. */
export function keptReading(where: string, passage: string): KeptReading | null {
  const k = kept.get(where);
  return k && k.passage === passage ? k : null;
}

export function dropReading(where: string): void {
  kept.delete(where);
}

export function dropAllReadings(): void {
  for (const k of kept.values()) {
    const id = k.settled ? null : requestIdOf(k.reading);
    if (id !== null) void backend.cancelReading(id);
  }
  kept.clear();
}
