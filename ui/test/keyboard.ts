// Tab as a browser does it, for jsdom (which moves no focus on a key): the key goes to the
// focused element first, and unless a handler took it, focus moves to the next (or previous)
// focusable element of the document, in document order.
import { fireEvent } from "@testing-library/react";

const FOCUSABLE =
  "a[href],button:not([disabled]),input:not([disabled]):not([type='hidden']),select:not([disabled]),textarea:not([disabled]),[tabindex]:not([tabindex='-1'])";

export function pressTab(shift = false): Element | null {
  const from = document.activeElement ?? document.body;
  const taken = !fireEvent.keyDown(from, { key: "Tab", shiftKey: shift });
  if (!taken) {
    const list = [...document.querySelectorAll<HTMLElement>(FOCUSABLE)];
    const at = list.indexOf(from as HTMLElement);
    const next = shift ? (at <= 0 ? list[list.length - 1] : list[at - 1]) : list[(at + 1) % list.length];
    next?.focus();
  }
  return document.activeElement;
}

/** Presses Tab (or Shift-Tab) `times` times; the elements focus rested on after each press. */
export function walkKeyboard(times: number, shift = false): (Element | null)[] {
  return Array.from({ length: times }, () => pressTab(shift));
}
