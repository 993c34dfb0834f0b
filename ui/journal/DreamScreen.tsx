import type { DreamProps } from "../base/screenProps";
import { ReadingScreen } from "./ReadingScreen";

export function DreamScreen(props: DreamProps) {
  return <ReadingScreen kind="dream" {...props} />;
}
