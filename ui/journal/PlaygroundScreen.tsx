import type { PlaygroundProps } from "../shell/screenProps";

// Placeholder until the screen is built.
export function PlaygroundScreen(_props: PlaygroundProps) {
  return (
    <section className="screen">
      <h1>Playground</h1>
    </section>
  );
}
