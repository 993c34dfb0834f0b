import type { MirrorProps } from "../base/screenProps";
import { ReadingScreen } from "./ReadingScreen";

export function MirrorScreen(props: MirrorProps) {
  return <ReadingScreen kind="mirror" {...props} />;
}
