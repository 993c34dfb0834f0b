import type { ReflectionsProps } from "../shell/screenProps";

// Placeholder until the screen is built.
export function ReflectionsScreen(_props: ReflectionsProps) {
  return (
    <section className="screen">
      <h1>Reflections</h1>
    </section>
  );
}
