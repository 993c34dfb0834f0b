// How the page looks to this person: light, dark or as the system; motion reduced or not; the
// text size. Kept in local storage (it is about the machine, not the journal, and holds no words),
// put on the root element as data-theme and data-motion, and the size as the view's zoom.
import { useSyncExternalStore } from "react";
import { desktop } from "../base/backend";

export type Appearance = "light" | "dark" | "system";
export interface Prefs {
  appearance: Appearance;
  reduceMotion: boolean;
  /** Percent, one of ZOOM_STEPS. */
  zoom: number;
}

export const ZOOM_STEPS = [80, 90, 100, 110, 125, 150] as const;
const KEY = "vr-appearance";
const DEFAULTS: Prefs = { appearance: "system", reduceMotion: false, zoom: 100 };

function parse(text: string | null): Prefs {
  if (!text) return DEFAULTS;
  try {
    const v = JSON.parse(text) as Partial<Prefs>;
    return {
      appearance: v.appearance === "light" || v.appearance === "dark" ? v.appearance : "system",
      reduceMotion: v.reduceMotion === true,
      zoom: ZOOM_STEPS.includes(v.zoom as (typeof ZOOM_STEPS)[number]) ? (v.zoom as number) : 100,
    };
  } catch {
    return DEFAULTS;
  }
}

let current: Prefs | null = null;
const listeners = new Set<() => void>();

export function readPrefs(): Prefs {
  if (current) return current;
  let text: string | null = null;
  try {
    text = localStorage.getItem(KEY);
  } catch {
    /* no storage: the defaults */
  }
  current = parse(text);
  return current;
}

const media = (q: string) => (typeof matchMedia === "function" ? matchMedia(q) : null);

/** The theme in force: the chosen one, or the system's. */
export function resolvedTheme(p: Prefs = readPrefs()): "light" | "dark" {
  if (p.appearance !== "system") return p.appearance;
  return media("(prefers-color-scheme: dark)")?.matches ? "dark" : "light";
}

/** True when the system or the Settings switch asks for no motion. */
export function motionReduced(p: Prefs = readPrefs()): boolean {
  return p.reduceMotion || media("(prefers-reduced-motion: reduce)")?.matches === true;
}

function apply(p: Prefs) {
  const root = document.documentElement;
  root.dataset.theme = resolvedTheme(p);
  if (p.reduceMotion) root.dataset.motion = "reduce";
  else delete root.dataset.motion;
  // The shell zooms the view itself, so the window's width as the layout sees it shrinks with
  // it; a plain page (the preview) zooms its root.
  if (desktop.zoom(p.zoom / 100)) root.style.removeProperty("zoom");
  else if (p.zoom === 100) root.style.removeProperty("zoom");
  else root.style.setProperty("zoom", String(p.zoom / 100));
}

export function setPrefs(patch: Partial<Prefs>): Prefs {
  const next = { ...readPrefs(), ...patch };
  current = next;
  try {
    localStorage.setItem(KEY, JSON.stringify(next));
  } catch {
    /* kept for this run only */
  }
  apply(next);
  for (const l of listeners) l();
  return next;
}

/** The next text size from `zoom` one step up (+1) or down (-1), held at the ends. */
export function stepZoom(zoom: number, dir: 1 | -1): number {
  const at = ZOOM_STEPS.findIndex((s) => s >= zoom);
  const i = at < 0 ? ZOOM_STEPS.length - 1 : at;
  const from = ZOOM_STEPS[i] === zoom ? i : dir > 0 ? i - 1 : i;
  return ZOOM_STEPS[Math.min(ZOOM_STEPS.length - 1, Math.max(0, from + dir))]!;
}

/** The size Ctrl and a key asks for, or null when the key is not one of + − 0. */
export function zoomForKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">, zoom: number): number | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  if (e.key === "+" || e.key === "=") return stepZoom(zoom, 1);
  if (e.key === "-" || e.key === "_") return stepZoom(zoom, -1);
  if (e.key === "0") return 100;
  return null;
}

/** Applies the kept choices, follows the system's theme, and takes Ctrl + / − / 0. */
export function installAppearance(): () => void {
  apply(readPrefs());
  const scheme = media("(prefers-color-scheme: dark)");
  const onScheme = () => {
    if (readPrefs().appearance === "system") apply(readPrefs());
    for (const l of listeners) l();
  };
  scheme?.addEventListener?.("change", onScheme);
  const onKey = (e: KeyboardEvent) => {
    const zoom = zoomForKey(e, readPrefs().zoom);
    if (zoom === null) return;
    e.preventDefault();
    if (zoom !== readPrefs().zoom) setPrefs({ zoom });
  };
  window.addEventListener("keydown", onKey);
  return () => {
    scheme?.removeEventListener?.("change", onScheme);
    window.removeEventListener("keydown", onKey);
  };
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** The choices, kept current for a component (Settings). */
export function usePrefs(): Prefs {
  return useSyncExternalStore(subscribe, readPrefs, readPrefs);
}
