// Short-lived flags: "saved" for 1.4 s, and destructive buttons armed for 4 s.
import { useCallback, useEffect, useRef, useState } from "react";

export const SAVED_MS = 1400;
export const ARM_MS = 4000;

export function useTimedFlag(ms: number): [boolean, () => void, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setOn(false);
  }, []);
  const start = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOn(false);
    }, ms);
  }, [ms]);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return [on, start, stop];
}

export const useSavedFlag = () => {
  const [on, start] = useTimedFlag(SAVED_MS);
  return [on, start] as const;
};
