// Which screen the open journal shows, the entry or passage it shows, and where the page is
// scrolled when a screen opens: at the top, except the Vault list coming back from an entry.
import { useCallback, useLayoutEffect, useMemo, useState } from "react";
import type { Entry, PendingPassage, Screen } from "../base/types";

export interface NavState {
  screen: Screen;
  openEntry: Entry | null;
  passage: PendingPassage | null; // what Mirror or Dream reads
  /** Counts navigations, so that each one sets the scroll position once. */
  seq: number;
  scrollTop: number;
  vaultTop: number; // where the Vault list stood when an entry was opened from it
}

export const startNav = (): NavState => ({ screen: "today", openEntry: null, passage: null, seq: 0, scrollTop: 0, vaultTop: 0 });

export type NavAction =
  | { type: "go"; screen: Screen }
  | { type: "open"; entry: Entry; scrolledTo: number }
  | { type: "back" }
  | { type: "read"; kind: "mirror" | "dream"; entry: Entry }
  | { type: "closeReading" };

export function navReducer(s: NavState, a: NavAction): NavState {
  const seq = s.seq + 1;
  switch (a.type) {
    case "go":
      return { ...startNav(), screen: a.screen, seq };
    case "open":
      // Only a list left for an entry keeps its place.
      return {
        ...startNav(), screen: "entry", openEntry: a.entry, seq, vaultTop: s.screen === "vault" ? a.scrolledTo : 0,
      };
    case "back":
      return { ...startNav(), screen: "vault", seq, scrollTop: s.vaultTop };
    case "read":
      return {
        ...s,
        screen: a.kind,
        passage: { text: a.entry.text, date: a.entry.date, id: a.entry.id },
        seq,
        scrollTop: 0,
      };
    case "closeReading":
      return { ...s, screen: s.openEntry ? "entry" : "today", passage: null, seq, scrollTop: 0 };
  }
}

const scroller = () => document.scrollingElement ?? document.documentElement;

export function useNavigation() {
  const [state, setState] = useState<NavState>(startNav);

  useLayoutEffect(() => {
    scroller().scrollTop = state.scrollTop;
  }, [state.seq, state.scrollTop]);

  const dispatch = useCallback((a: NavAction) => setState((s) => navReducer(s, a)), []);
  const routines = useMemo(
    () => ({
      go: (screen: Screen) => dispatch({ type: "go", screen }),
      open: (entry: Entry) => dispatch({ type: "open", entry, scrolledTo: scroller().scrollTop }),
      back: () => dispatch({ type: "back" }),
      read: (kind: "mirror" | "dream", entry: Entry) => dispatch({ type: "read", kind, entry }),
      closeReading: () => dispatch({ type: "closeReading" }),
    }),
    [dispatch],
  );
  return useMemo(() => ({ ...state, ...routines }), [state, routines]);
}
