import type { EntryViewProps } from "../shell/screenProps";

// Placeholder until the screen is built.
export function EntryView(_props: EntryViewProps) {
  return (
    <section className="screen">
      <h1>Entry</h1>
    </section>
  );
}
