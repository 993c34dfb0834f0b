import type { EchoesProps } from "../shell/screenProps";

// Heading only until this screen is built.
export function EchoesScreen(_props: EchoesProps) {
  return (
    <section className="screen" data-testid="screen-echoes">
      <h1 className="heading">
        <em>Echoes</em>
      </h1>
    </section>
  );
}
