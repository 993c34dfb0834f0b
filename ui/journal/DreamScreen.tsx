import type { DreamProps } from "../shell/screenProps";

// Placeholder until the screen is built.
export function DreamScreen(_props: DreamProps) {
  return (
    <section className="screen">
      <h1>Dream</h1>
    </section>
  );
}
