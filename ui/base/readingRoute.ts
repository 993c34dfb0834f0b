// The privacy mode the ladder shows is the vault's reading route: Local Only sends nothing.
import { createContext, useContext } from "react";
import type { PrivacyMode, ReadingRouteName } from "./types";

export const READINGS_OFF_NOTE = "readings are off — Local Only";

const ROUTE_OF: Record<PrivacyMode, ReadingRouteName> = { local: "off", mirror: "remote", future: "local" };

export const routeOfMode = (mode: PrivacyMode): ReadingRouteName => ROUTE_OF[mode];

export function modeOfRoute(route: ReadingRouteName | undefined): PrivacyMode {
  if (route === "off") return "local";
  if (route === "local") return "future";
  return "mirror";
}

/** True while the vault's readings are off: every reading action is disabled with the note. */
export const ReadingsOff = createContext(false);
export const useReadingsOff = () => useContext(ReadingsOff);

/** A local server for the "future" rung: its address and the model picked from its list. */
export interface LocalChoice {
  url: string;
  model: string;
}
