import type { MirrorProps } from "../shell/screenProps";

// Placeholder until the screen is built.
export function MirrorScreen(_props: MirrorProps) {
  return (
    <section className="screen">
      <h1>Mirror</h1>
    </section>
  );
}
