import type { PatternsProps } from "../shell/screenProps";

// Heading only until this screen is built.
export function PatternsScreen(_props: PatternsProps) {
  return (
    <section className="screen" data-testid="screen-patterns">
      <h1 className="heading">
        <em>Patterns</em>
      </h1>
    </section>
  );
}
