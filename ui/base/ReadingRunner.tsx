// The shared way a screen or card asks for a reading (mirror, dream, float, voice) and shows its
// progress.
import { useCallback, useEffect, useRef, useState } from "react";
import { backend, errorKind, errorText } from "./backend";
import { inShell } from "./bridge";
import { makeId } from "./helpers";
import { READINGS_OFF_NOTE, useReadingsOff } from "./readingRoute";
import type { ReadingKind } from "./types";

const STAGE_TICK_MS = 700;

export interface ReadingRunner {
  working: boolean;
  stage: number; // 0..3
  error: string | null;
  call<T = unknown>(kind: ReadingKind, passage: string, preview?: T): Promise<T>;
  /** Follows a reading asked earlier (before a tab switch) as if this runner had asked it. */
  follow<T = unknown>(reading: Promise<T>): Promise<T>;
  /** Stops the reading in flight: its request ends, and nothing of it is shown. */
  stop(): void;
  setError(text: string | null): void;
}

/** The answer of a stopped reading: the caller's promise rejects with it, and nothing shows. */
export class ReadingStopped extends Error {
  constructor() {
    super("the reading was stopped");
  }
}

function request(kind: ReadingKind, passage: string, id: string): Promise<unknown> {
  switch (kind) {
    case "mirror":
      return backend.mirrorReflect(passage, id);
    case "dream":
      return backend.dreamInterpret(passage, id);
    case "float":
      return backend.floatAnonymize(passage, id);
    case "voice":
      return backend.voiceReading(passage, id);
  }
}

// The backend's name of the request behind each reading a runner handed out, so that a runner
// following it after a tab switch can still stop it.
const requestIds = new WeakMap<Promise<unknown>, string>();

/** The backend's name of the request behind a reading this module handed out, if any. */
export const requestIdOf = (reading: Promise<unknown>): string | null => requestIds.get(reading) ?? null;

/** Asks the backend for a reading; the promise keeps the request's name for a stop. */
export function askReading(kind: ReadingKind, passage: string): Promise<unknown> {
  const id = makeId("reading-", 8);
  const reading = request(kind, passage, id);
  requestIds.set(reading, id);
  return reading;
}

/** A reading made from another's answer (read, checked, stored): a stop still ends the request
 *  behind it. */
export function thenReading<T, U>(reading: Promise<T>, next: (value: T) => U | Promise<U>): Promise<U> {
  const made = reading.then(next);
  const id = requestIds.get(reading);
  if (id !== undefined) requestIds.set(made, id);
  return made;
}

/**
 * One runner per screen. The stage ticker runs exactly while a call is in flight, so it stops
 * when the call ends or the screen goes away; only the latest call's outcome is shown.
 */
export function useReadingRunner(): ReadingRunner {
  const [working, setWorking] = useState(false);
  const [stage, setStage] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);
  // The request of the reading in flight, while there is one to stop.
  const inFlight = useRef<string | null>(null);
  // Under Local Only no reading is asked for, whatever button led here; the backend refuses too.
  const readingsOff = useReadingsOff();

  useEffect(() => {
    if (!working) return;
    const ticker = setInterval(() => setStage((s) => Math.min(s + 1, 3)), STAGE_TICK_MS);
    return () => clearInterval(ticker);
  }, [working]);

  const follow = useCallback(<T,>(reading: Promise<T>) => {
    const mine = ++latest.current;
    const id = requestIds.get(reading) ?? null;
    inFlight.current = id;
    setWorking(true);
    setError(null);
    setStage(0);
    const followed = (async () => {
      try {
        const result = await reading;
        if (mine !== latest.current) throw new ReadingStopped();
        setWorking(false);
        return result;
      } catch (err) {
        if (err instanceof ReadingStopped) throw err;
        if (mine !== latest.current) throw new ReadingStopped();
        setWorking(false);
        // Stopped from elsewhere: as quiet as this runner's own stop.
        if (errorKind(err) === "cancelled") throw new ReadingStopped();
        setError(errorText(err, "something went wrong"));
        throw err;
      } finally {
        if (mine === latest.current) inFlight.current = null;
      }
    })();
    if (id !== null) requestIds.set(followed, id);
    return followed;
  }, []);

  const call = useCallback(
    <T,>(kind: ReadingKind, passage: string, preview?: T) => {
      const reading = readingsOff
        ? Promise.reject(new Error(READINGS_OFF_NOTE))
        : inShell()
          ? (askReading(kind, passage) as Promise<T>)
          : preview !== undefined
            ? Promise.resolve(preview)
            : Promise.reject(new Error("Desktop app required for this action."));
      return follow(reading);
    },
    [follow, readingsOff],
  );

  const stop = useCallback(() => {
    latest.current++;
    if (inFlight.current !== null) void backend.cancelReading(inFlight.current);
    inFlight.current = null;
    setWorking(false);
    setError(null);
  }, []);

  return { working, stage, error, call, follow, stop, setError };
}

/** Progress of a reading: the four stages, with the current one in full ink. */
export function StageDisplay({ stages, stage }: { stages: readonly string[]; stage: number }) {
  return (
    <div className="stage-display" data-testid="stage-display">
      <div className="stage-channel">
        <span className="breath-dot" aria-hidden="true" />
        private channel open
      </div>
      <ol className="stage-list">
        {stages.map((text, i) => {
          const state = i < stage ? "done" : i === stage ? "current" : "later";
          return (
            <li key={i} className={`stage stage-${state}`} data-state={state}>
              <span className="stage-mark">{state === "done" ? "✓" : "·"}</span>
              <span className="stage-text">{text}…</span>
            </li>
          );
        })}
      </ol>
    </div>
  );
}
