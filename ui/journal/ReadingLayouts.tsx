// The two ways a reading is drawn: used by the Playground and the Mirror and Dream screens.
import type { ReactNode } from "react";
import { asKeptReading } from "./reflections";

const str = (v: unknown): string | null => (typeof v === "string" && v.length > 0 ? v : null);

function Section({ label, italic, children, testid }: { label: string; italic?: boolean; children: ReactNode; testid?: string }) {
  return (
    <div className="reading-section" data-testid={testid}>
      <div className="reading-label">{label}</div>
      <div className={italic ? "reading-text italic" : "reading-text"}>{children}</div>
    </div>
  );
}


export function MirrorLayout({ reading }: { reading: unknown }) {
  const r = asKeptReading(reading) ?? {};
  const hear = Array.isArray(r.what_i_hear) ? r.what_i_hear.filter((l: unknown) => typeof l === "string") : null;
  return (
    <div className="mirror-layout" data-testid="mirror-layout">
      {hear && (
        <Section label="what i hear">
          {hear.map((line: string, i: number) => (
            <div key={i} className="hear-line">
              <span className="terra">— </span>
              {line}
            </div>
          ))}
        </Section>
      )}
      {str(r.pattern) && <Section label="pattern emerging">{r.pattern}</Section>}
      {str(r.tension) && <Section label="tension">{r.tension}</Section>}
      {str(r.question) && <Section label="deeper question" italic testid="mirror-question">{r.question}</Section>}
      {str(r.reflection) && <Section label="gentle reflection" italic>{r.reflection}</Section>}
    </div>
  );
}

type Lens = { who?: unknown; lens?: unknown };

export function DreamLayout({ reading }: { reading: unknown }) {
  const r = asKeptReading(reading) ?? {};
  const lenses: Lens[] = Array.isArray(r.lenses)
    ? (r.lenses as unknown[]).filter((l): l is Lens => !!l && typeof l === "object" && !!(str((l as Lens).who) || str((l as Lens).lens)))
    : [];
  return (
    <div className="dream-layout" data-testid="dream-layout">
      {str(r.image) && <Section label="the image at the center" italic>{r.image}</Section>}
      {lenses.length > 0 && (
        <Section label="how others might see it">
          {lenses.map((l, i) => (
            <div key={i} className="lens">
              <div className="lens-who">{str(l.who) ?? ""}</div>
              <div>{str(l.lens) ?? ""}</div>
            </div>
          ))}
        </Section>
      )}
      {str(r.shadow) && <Section label="the shadow side">{r.shadow}</Section>}
      {str(r.waking_thread) && <Section label="the waking thread">{r.waking_thread}</Section>}
      {str(r.question) && <Section label="a question to carry" italic testid="dream-question">{r.question}</Section>}
    </div>
  );
}
