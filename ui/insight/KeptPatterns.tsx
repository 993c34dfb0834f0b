// The Patterns screen is costly to draw (three charts) and cheap to keep. So it stays mounted
// once drawn, hidden while another tab is open, and a quiet moment after its sums are ready it is
// drawn ahead, hidden, at low priority: opening the tab then only shows what is already there.
import { startTransition, useEffect, useState } from "react";
import type { Entry } from "../shell/types";
import { onPatternsProgress, readyPatterns } from "./patterns";
import { PatternsScreen } from "./PatternsScreen";

/** Quiet time after the sums of a new list are ready before the hidden screen is drawn again. */
export const DRAW_AHEAD_MS = 800;

export function KeptPatterns({ entries, shown }: { entries: Entry[]; shown: boolean }) {
  // The list the hidden screen was last drawn for; null until it is first drawn.
  const [held, setHeld] = useState<Entry[] | null>(null);

  // Shown, the screen follows the list at once; it is held so that hiding it redraws nothing.
  if (shown && held !== entries) setHeld(entries);

  useEffect(() => {
    if (shown || held === entries) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const check = () => {
      if (timer !== undefined || !readyPatterns(entries).patterns) return;
      timer = setTimeout(() => startTransition(() => setHeld(entries)), DRAW_AHEAD_MS);
    };
    const off = onPatternsProgress(check);
    check();
    return () => {
      off();
      clearTimeout(timer);
    };
  }, [entries, shown, held]);

  const drawn = shown ? entries : held;
  if (drawn === null) return null;
  return (
    <div className={shown ? "kept-screen" : "kept-screen kept-hidden"} inert={!shown} aria-hidden={shown ? undefined : true}>
      <PatternsScreen entries={drawn} />
    </div>
  );
}
