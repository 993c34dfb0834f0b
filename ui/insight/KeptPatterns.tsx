// The Patterns screen is costly to draw (three charts) and cheap to keep. So it stays mounted
// once drawn, hidden while another tab is open, and a quiet moment after its sums are ready it is
// drawn ahead, hidden, at low priority: opening the tab then only shows what is already there.
// Drawn ahead, the charts come one per task, so that no single task holds the window for long.
import { startTransition, useEffect, useState } from "react";
import type { Entry } from "../base/types";
import { onPatternsProgress, readyPatterns, sameFigures, setPatternsWanted, setRecordWrites } from "./patterns";
import { afterQuiet, listenForInput } from "./quiet";

export { INPUT_QUIET_MS } from "./quiet";
import { ALL_CHARTS, PatternsScreen } from "./PatternsScreen";

/** Quiet time after the sums of a new list are ready before the hidden screen is drawn again. */
export const DRAW_AHEAD_MS = 800;
/** Pause between drawing one hidden chart and the next. */
export const CHART_PAUSE_MS = 30;
export function KeptPatterns({ entries, shown, quiet = true }: {
  entries: Entry[];
  shown: boolean;
  /** False while the window is busy with other work (an import saving): nothing is drawn ahead. */
  quiet?: boolean;
}) {
  // The list the screen was last drawn for (null until it is first drawn), and how many of its
  // charts are drawn.
  const [held, setHeld] = useState<{ entries: Entry[]; charts: number } | null>(null);

  // Shown, the screen follows the list at once, whole; it is held so that hiding redraws nothing.
  if (shown && (held?.entries !== entries || held.charts !== ALL_CHARTS)) setHeld({ entries, charts: ALL_CHARTS });
  // The whole list of a listing drawn from its kept figures shows the same: nothing to draw again.
  else if (!shown && held && held.entries !== entries && sameFigures(held.entries, entries)) setHeld({ entries, charts: held.charts });

  useEffect(listenForInput, []);
  // Shown, the screen waits for its sums: they are worked out even while the user types.
  useEffect(() => {
    setPatternsWanted(shown);
    return () => setPatternsWanted(false);
  }, [shown]);
  // New records of the sums are not written while an import saves either.
  useEffect(() => setRecordWrites(quiet), [quiet]);

  useEffect(() => {
    if (shown || !quiet) return;
    if (held?.entries === entries) {
      if (held.charts >= ALL_CHARTS) return;
      return afterQuiet(CHART_PAUSE_MS, () => startTransition(() => setHeld({ entries, charts: held.charts + 1 })));
    }
    let cancel: (() => void) | undefined;
    const check = () => {
      if (cancel || !readyPatterns(entries).patterns) return;
      cancel = afterQuiet(DRAW_AHEAD_MS, () => startTransition(() => setHeld({ entries, charts: 0 })));
    };
    const off = onPatternsProgress(check);
    check();
    return () => {
      off();
      cancel?.();
    };
  }, [entries, shown, quiet, held]);

  const drawn = shown ? { entries, charts: ALL_CHARTS } : held;
  if (drawn === null) return null;
  return (
    <div className={shown ? "kept-screen" : "kept-screen kept-hidden"} inert={!shown} aria-hidden={shown ? undefined : true}>
      <PatternsScreen entries={drawn.entries} charts={drawn.charts} />
    </div>
  );
}
