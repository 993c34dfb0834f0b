import type { LegacyProps } from "../shell/screenProps";

// Heading only until this screen is built.
export function LegacyScreen(_props: LegacyProps) {
  return (
    <section className="screen" data-testid="screen-legacy">
      <h1 className="heading">
        <em>Legacy</em>
      </h1>
    </section>
  );
}
