import { useMemo, useState } from "react";
import { ChevronRight } from "lucide-react";
import type { ReflectionsProps } from "../base/screenProps";
import type { Reflection } from "../base/types";
import { shortDate } from "./dayText";
import { ArmedButton } from "./ArmedButton";
import {
  KIND_CHIPS, SECTION_CHIPS, excerpt, kindOf, riverCitation, riverQuoteText, sectionsFor, visibleReflections,
  type KindFilter, type SectionFilter,
} from "./reflections";
import "./journal.css";
import { counted } from "../base/numbers";

const MIRROR_QUOTE = (
  <blockquote className="center-quote">
    “The mirror does not give you advice.
    <br />
    It returns your own face, more clearly seen.”
  </blockquote>
);

function DeleteReflection({ r, onDelete }: { r: Reflection; onDelete?: (r: Reflection) => void }) {
  if (!onDelete) return null;
  return <ArmedButton testId="reflection-delete" onConfirm={() => onDelete(r)}>delete</ArmedButton>;
}

function RiverItem({ r, onReflect, onDelete }: { r: Reflection; onReflect: (text: string) => void; onDelete?: (r: Reflection) => void }) {
  const q = r.reflection?.quote ?? {};
  return (
    <article className="tinted river-item" data-testid="reflection-item" data-kind="river">
      <div className="reflection-head">
        <span className="meta-label terra">from the river · {shortDate(r.date)}</span>
        <button
          className="btn btn-ghost small"
          title="open this quote in the playground to reflect on it"
          data-testid="reflect-in-playground"
          onClick={() => onReflect(riverQuoteText(q))}
        >
          reflect in the playground <ChevronRight size={12} />
        </button>
        <DeleteReflection r={r} onDelete={onDelete} />
      </div>
      <p className="river-quote">“{typeof q.text === "string" ? q.text : ""}”</p>
      <p className="river-cite" data-testid="river-cite">
        {riverCitation(q).map((part, i) => (
          <span key={part.role} className={part.role === "author" ? "river-author" : undefined}>
            {i > 0 && " · "}
            {part.text}
          </span>
        ))}
      </p>
    </article>
  );
}

function ReadingItem({ r, section, hasEntry, onOpen, onDelete }: {
  r: Reflection; section: SectionFilter; hasEntry: boolean; onOpen: () => void; onDelete?: (r: Reflection) => void;
}) {
  const kind = kindOf(r);
  const reading = r.reflection ?? {};
  return (
    <article className={`reading-box ${kind} reflection-item`} data-testid="reflection-item" data-kind={kind}>
      <div className="reflection-head">
        <span className="meta-label">
          {kind} · {shortDate(r.date)}
        </span>
        {hasEntry ? (
          <button className="btn btn-ghost small" data-testid="open-entry" onClick={onOpen}>
            open the entry <ChevronRight size={12} />
          </button>
        ) : (
          <span className="italic ink-faint">from a draft</span>
        )}
        <DeleteReflection r={r} onDelete={onDelete} />
      </div>
      {section === "all" && r.entryText && <p className="excerpt">{excerpt(r.entryText, 200)}</p>}
      {sectionsFor(r, section).map((s) => (
        <div className="reading-section" key={s.field}>
          <div className="reading-label">{s.label}</div>
          {s.list ? (
            (reading[s.field] as unknown[]).map((line, i) => (
              <div key={i} className="reading-text">
                <span className="terra">— </span>
                {String(line)}
              </div>
            ))
          ) : (
            <div className={s.italic ? "reading-text italic" : "reading-text"}>{String(reading[s.field])}</div>
          )}
        </div>
      ))}
    </article>
  );
}

export function ReflectionsScreen({ reflections, entries, onOpenEntryById, onReflectInPlayground, onDelete }: ReflectionsProps) {
  const [kind, setKind] = useState<KindFilter>("all");
  const [section, setSection] = useState<SectionFilter>("all");
  const entryIds = useMemo(() => new Set(entries.map((e) => e.id)), [entries]);
  const visible = useMemo(() => visibleReflections(reflections, kind), [reflections, kind]);

  if (reflections.length === 0) {
    return (
      <section className="screen journal" data-testid="screen-reflections">
        <h1 className="heading"><em>Reflections</em></h1>
        <p className="subline">A second journal: how the mirror has seen you over time.</p>
        {MIRROR_QUOTE}
        <p className="hint center">When you keep a reflection or a dream interpretation, it lives here.</p>
      </section>
    );
  }

  const n = reflections.length;
  return (
    <section className="screen journal" data-testid="screen-reflections">
      <h1 className="heading"><em>Reflections</em></h1>
      <p className="subline" data-testid="reflections-count">
        {counted(n, "kept reflection", "kept reflections")} · a second journal of how the mirror has seen you
      </p>
      <div className="chip-rows">
        <div className="chip-row">
          <span className="meta-label chip-caption">kind</span>
          {KIND_CHIPS.map((c) => (
            <button key={c.id} className={kind === c.id ? "chip active" : "chip"} data-testid={`kind-${c.id}`}
              aria-label={`kind: ${c.label}`} aria-pressed={kind === c.id} onClick={() => setKind(c.id)}>
              {c.label}
            </button>
          ))}
        </div>
        <div className="chip-row">
          <span className="meta-label chip-caption">section</span>
          {SECTION_CHIPS.map((c) => (
            <button key={c.id} className={section === c.id ? "chip active" : "chip"} data-testid={`section-${c.id}`}
              aria-label={`section: ${c.label}`} aria-pressed={section === c.id} onClick={() => setSection(c.id)}>
              {c.label}
            </button>
          ))}
        </div>
      </div>
      <div className="reflection-list">
        {visible.map((r) =>
          kindOf(r) === "river" ? (
            <RiverItem key={r.id} r={r} onReflect={onReflectInPlayground} onDelete={onDelete} />
          ) : (
            <ReadingItem key={r.id} r={r} section={section}
              hasEntry={!!r.entryId && entryIds.has(r.entryId)}
              onOpen={() => r.entryId && onOpenEntryById(r.entryId)} onDelete={onDelete} />
          ),
        )}
      </div>
    </section>
  );
}
