// Auto-lock timers. Plain DOM code so the rules can be tested with fake timers.
import type { AutoLockMode } from "../base/types";

const AUTO_LOCK_MODES: readonly AutoLockMode[] = ["manual", "sleep", "15min", "1hour"];
const SLEEP_MS = 300_000;
const IDLE_MS: Partial<Record<AutoLockMode, number>> = { "15min": 900_000, "1hour": 3_600_000 };
const ACTIVITY_EVENTS = ["pointermove", "keydown", "scroll", "click", "touchstart"] as const;

/** A stored mode text, or null for anything unknown (which then falls back quietly). */
export function parseAutoLockMode(value: unknown): AutoLockMode | null {
  return typeof value === "string" && (AUTO_LOCK_MODES as readonly string[]).includes(value)
    ? (value as AutoLockMode)
    : null;
}

/**
 * Arms the timer for a mode and returns the function that disarms it. "sleep" counts only while
 * the window is hidden; the idle modes restart on any activity in the window.
 */
export function startAutoLock(mode: AutoLockMode, onLock: () => void, win: Window = window): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const arm = (ms: number) => {
    cancel();
    timer = setTimeout(() => {
      timer = null;
      onLock();
    }, ms);
  };

  if (mode === "sleep") {
    const doc = win.document;
    const onVisibility = () => {
      cancel();
      if (doc.visibilityState === "hidden") arm(SLEEP_MS);
    };
    doc.addEventListener("visibilitychange", onVisibility);
    return () => {
      doc.removeEventListener("visibilitychange", onVisibility);
      cancel();
    };
  }

  const ms = IDLE_MS[mode];
  if (ms === undefined) return () => {};
  const onActivity = () => arm(ms);
  arm(ms);
  for (const ev of ACTIVITY_EVENTS) win.addEventListener(ev, onActivity, { capture: true, passive: true });
  return () => {
    for (const ev of ACTIVITY_EVENTS) win.removeEventListener(ev, onActivity, { capture: true });
    cancel();
  };
}
