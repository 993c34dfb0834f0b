// A word of the cloud that shows, on hover, where it comes from and how often it was used. The
// tooltip lives in document.body, fixed to the window, so no scrolling or animated parent moves or
// clips it.
import { useState } from "react";
import { createPortal } from "react-dom";
import type { CSSProperties } from "react";
import { lookupEtymology } from "./etymology";
import { counted } from "../base/numbers";

const GAP = 8;
/** Words nearer the top of the window than this get their tooltip below them. */
const ABOVE_THRESHOLD = 160;

export interface TooltipPlace {
  left: number;
  top: number;
  above: boolean;
}

/** Centred on the word; above it when there is room, otherwise below. */
export function tooltipPlace(box: { top: number; bottom: number; left: number; width: number }): TooltipPlace {
  const left = box.left + box.width / 2;
  return box.top > ABOVE_THRESHOLD
    ? { left, top: box.top - GAP, above: true }
    : { left, top: box.bottom + GAP, above: false };
}

export function usedText(count: number): string {
  return `you have used this word ${counted(count, "time", "times")}.`;
}

export function EtymologyWord(props: { word: string; count?: number; style?: CSSProperties }) {
  const row = lookupEtymology(props.word);
  const [place, setPlace] = useState<TooltipPlace | null>(null);
  return (
    <span
      className={`etym-word${row ? " has-root" : ""}`}
      style={props.style}
      data-testid="etym-word"
      data-word={props.word}
      onMouseEnter={(e) => {
        if (row) setPlace(tooltipPlace(e.currentTarget.getBoundingClientRect()));
      }}
      onMouseLeave={() => setPlace(null)}
    >
      {props.word}
      {row &&
        place &&
        createPortal(
          <span
          className={`etym-tip${place.above ? " above" : ""}`}
          style={{ left: place.left, top: place.top }}
          role="tooltip"
          data-testid="etym-tip"
        >
          <span className="etym-tip-word">{props.word}</span>
          <span className="etym-tip-root">{row.root}</span>
          <span className="etym-tip-meaning">{row.meaning}</span>
          {props.count !== undefined && <span className="etym-tip-count">{usedText(props.count)}</span>}
          </span>,
          document.body,
        )}
    </span>
  );
}
