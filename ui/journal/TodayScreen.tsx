import type { TodayProps } from "../shell/screenProps";

// Placeholder until the screen is built.
export function TodayScreen(_props: TodayProps) {
  return (
    <section className="screen">
      <h1>Today</h1>
    </section>
  );
}
