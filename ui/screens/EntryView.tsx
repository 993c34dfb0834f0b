import { useMemo } from "react";
import { ChevronLeft, Eye, Mail, Moon, PenLine, Trash2, Waves } from "lucide-react";
import type { EntryViewProps } from "../base/screenProps";
import { formatLongDate } from "../base/helpers";
import { shortDate } from "../journal/dayText";
import { computeMetrics } from "../insight/metrics";
import { LiveReadingPanel } from "../insight/LiveReadingPanel";
import { ARM_MS, useTimedFlag } from "../journal/useTimedFlag";
import { kindOf } from "../journal/reflections";
import { moodWord } from "./vault/vaultList";
import { MarkdownText } from "../journal/MarkdownText";
import { READINGS_OFF_NOTE, useReadingsOff } from "../base/readingRoute";
import { TagField } from "../journal/TagField";
import "./vault/vault.css";
import { PhotoStrip } from "../journal/Photos";

export function EntryView({ entry, reflections, onBack, onMirror, onDream, onFloat, onSendAsLetter, onDelete, onEdit, marks = [], onRetag, tagsInUse = [] }: EntryViewProps) {
  const [armed, arm] = useTimedFlag(ARM_MS);
  const readingsOff = useReadingsOff();
  const metrics = useMemo(() => entry.metrics ?? computeMetrics(entry.text), [entry.metrics, entry.text]);
  const longDate = formatLongDate(entry.date);
  const comma = longDate.indexOf(",");
  const weekday = comma >= 0 ? longDate.slice(0, comma) : longDate;
  const rest = comma >= 0 ? longDate.slice(comma + 1).trim() : "";

  const del = () => {
    if (!armed) {
      arm();
      return;
    }
    onDelete(entry);
  };

  return (
    <section className="screen entry-view" data-testid="screen-entry">
      <div className="entry-top">
        <button className="btn btn-ghost" data-testid="entry-back" onClick={onBack}>
          <ChevronLeft size={14} /> back to vault
        </button>
      </div>
      {/* The heading is the day; an entry with no readable date is named as such, never by its id. */}
      <h1 className="entry-weekday">{weekday || "an undated entry"}</h1>
      <p className="subline entry-line">
        {rest} · <span className="terra" data-testid="entry-mood">{moodWord(entry.mood)}</span>
        {(entry.tags ?? []).map((t) =>
          onRetag ? (
            <button key={t} className="chip small-chip" data-testid={`entry-tag-${t}`} title={`remove the tag ${t}`}
              aria-label={`remove the tag ${t}`} onClick={() => onRetag(entry, entry.tags.filter((x) => x !== t))}>
              {t} ×
            </button>
          ) : (
            <span key={t} className="chip small-chip">
              <span className="visually-hidden">tag: </span>
              {t}
            </span>
          ))}
        {onRetag && (
          <TagField chosen={entry.tags ?? []} suggestions={tagsInUse} testId="entry-tag-input"
            onAdd={(t) => onRetag(entry, [...(entry.tags ?? []), t])} />
        )}
      </p>

      <div className="entry-grid">
        <div>
          <div className="paper entry-paper">
            <MarkdownText text={entry.text} marks={marks} className="writing-text entry-text markdown" testId="entry-text" />
          </div>
          <PhotoStrip ids={entry.attachments ?? []} testId="entry-photos" />
          <div className="button-row">
            {onEdit && (
              <button className="btn" data-testid="entry-edit" onClick={() => onEdit(entry)}>
                <PenLine size={14} /> edit
              </button>
            )}
            <button className="btn btn-primary" data-testid="entry-mirror" disabled={readingsOff} onClick={() => onMirror(entry)}>
              <Eye size={14} /> mirror this entry
            </button>
            <button className="btn" data-testid="entry-dream" aria-label="dream: read it as a dream" disabled={readingsOff} onClick={() => onDream(entry)}>
              <Moon size={14} /> dream
            </button>
            <button className="btn btn-terra" data-testid="entry-float" onClick={() => onFloat(entry.text)}>
              <Waves size={14} /> float
            </button>
            <button className="btn" data-testid="entry-letter" onClick={() => onSendAsLetter(entry)}>
              <Mail size={14} /> send as letter
            </button>
            <button className="btn btn-ghost" data-testid="entry-delete" onClick={del}>
              <Trash2 size={14} /> {armed ? <span className="terra italic">click again to confirm</span> : "delete"}
            </button>
          </div>
          {readingsOff && <p className="status-note readings-off" data-testid="readings-off">{READINGS_OFF_NOTE}</p>}
        </div>
        <aside className="side-column">
          <LiveReadingPanel metrics={metrics} />
          {reflections.length > 0 ? (
            <div className="card tight entry-reflections" data-testid="entry-reflections">
              <div className="card-title">Reflections · {reflections.length}</div>
              {reflections.map((r) => (
                <div key={r.id} className="entry-reflection" data-testid="entry-reflection">
                  <div className="meta-label">{kindOf(r)} · {shortDate(r.date)}</div>
                  {typeof r.reflection?.question === "string" && r.reflection.question && (
                    <p className="italic terra">“{r.reflection.question}”</p>
                  )}
                  {typeof r.reflection?.reflection === "string" && r.reflection.reflection && (
                    <p className="entry-reflection-text">{r.reflection.reflection}</p>
                  )}
                </div>
              ))}
            </div>
          ) : (
            <div className="card tight" data-testid="entry-no-reflection">
              <div className="card-title">No reflection yet</div>
              <p className="italic">
                The mirror has not been turned toward this passage. You can do that now, or leave it as it is.
              </p>
            </div>
          )}
        </aside>
      </div>
    </section>
  );
}
