// The shared way a screen asks for a mirror, dream or float reading and shows its progress.
import { useCallback, useEffect, useRef, useState } from "react";
import { backend, errorText } from "./backend";
import { inShell } from "./bridge";
import type { ReadingKind } from "./types";

export const STAGE_TICK_MS = 700;

export interface ReadingRunner {
  working: boolean;
  stage: number; // 0..3
  error: string | null;
  call<T = unknown>(kind: ReadingKind, passage: string, preview?: T): Promise<T>;
  setError(text: string | null): void;
}

function request(kind: ReadingKind, passage: string): Promise<unknown> {
  switch (kind) {
    case "mirror":
      return backend.mirrorReflect(passage);
    case "dream":
      return backend.dreamInterpret(passage);
    case "float":
      return backend.floatAnonymize(passage);
  }
}

/** One runner per screen. The ticker always stops when the call ends or the screen goes away. */
export function useReadingRunner(): ReadingRunner {
  const [working, setWorking] = useState(false);
  const [stage, setStage] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const ticker = useRef<ReturnType<typeof setInterval> | null>(null);
  const mounted = useRef(true);

  const stopTicker = () => {
    if (ticker.current !== null) clearInterval(ticker.current);
    ticker.current = null;
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      stopTicker();
    };
  }, []);

  const call = useCallback(async <T,>(kind: ReadingKind, passage: string, preview?: T) => {
    stopTicker();
    setWorking(true);
    setError(null);
    setStage(0);
    ticker.current = setInterval(() => {
      if (mounted.current) setStage((s) => Math.min(s + 1, 3));
    }, STAGE_TICK_MS);
    try {
      let result: T;
      if (inShell()) result = (await request(kind, passage)) as T;
      else if (preview !== undefined) result = preview;
      else throw new Error("Desktop app required for this action.");
      stopTicker();
      if (mounted.current) setWorking(false);
      return result;
    } catch (err) {
      stopTicker();
      if (mounted.current) {
        setError(errorText(err, "something went wrong"));
        setWorking(false);
      }
      throw err;
    }
  }, []);

  return { working, stage, error, call, setError };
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
