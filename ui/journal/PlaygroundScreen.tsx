import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import { Check, CircleAlert, Eye, ImagePlus, Moon, Save, Square, Trash2, Waves } from "lucide-react";
import type { PlaygroundProps } from "../base/screenProps";
import { BackendError, errorText } from "../base/backend";
import { ReadingFailure } from "../base/ReadingFailure";
import { StageDisplay, useReadingRunner } from "../base/ReadingRunner";
import { READINGS_OFF_NOTE, useReadingsOff } from "../base/readingRoute";
import { dreamStages, mirrorStages, previewDreamReading, previewMirrorReading } from "./readings";
import { todayKey } from "../base/helpers";

// The id of a new entry is the moment it was first saved.
const clockNow = () => Date.now();
import { computeMetrics } from "../insight/metrics";
import { LiveReadingPanel } from "../insight/LiveReadingPanel";
import { DreamLayout, MirrorLayout } from "./ReadingLayouts";
import { MOODS, PLAYGROUND_TAGS, canAct, canClear, draftDate, planSave, saveLabel, toggleTag } from "./playground";
import { hashtagsOf } from "./hashtags";
import { PhotoStrip } from "./Photos";
import { photos as photoStore } from "../base/photos";
import { TagField } from "./TagField";
import { MarkdownText } from "./MarkdownText";
import { tagCounts } from "./tagCounts";
import { dropReading, keepReading, keptReading } from "../base/readingKeep";
import { ARM_MS, SAVED_MS, useTimedFlag } from "./useTimedFlag";
import "./journal.css";

const CLEAR_TOOLTIP = "clear the draft — empties the field; an entry you already saved stays in the vault";

// The panel and the chips skip re-rendering unless their own input changed.
const Panel = memo(LiveReadingPanel);

const TagChips = memo(function TagChips({ chosen, onToggle, suggestions }: {
  chosen: string[]; onToggle: (t: string) => void; suggestions: string[];
}) {
  // The usual chips, then the tags of one's own that this page carries.
  const own = chosen.filter((t) => !PLAYGROUND_TAGS.includes(t));
  return (
    <div className="tag-chips">
      {[...PLAYGROUND_TAGS, ...own].map((t) => (
        <button key={t} className={chosen.includes(t) ? "chip active" : "chip"} data-testid={`tag-${t}`}
          aria-label={`tag: ${t}`} aria-pressed={chosen.includes(t)} onClick={() => onToggle(t)}>
          {t}
        </button>
      ))}
      <TagField chosen={chosen} suggestions={suggestions} onAdd={onToggle} />
    </div>
  );
});

type ReadingKind = "mirror" | "dream";
const PLACE = "playground";

export function PlaygroundScreen({ draft, setDraft, entries, onSave, onClear, onFloat, onCancelEdit }: PlaygroundProps) {
  const runner = useReadingRunner();
  const readingsOff = useReadingsOff();
  // A reading asked before a tab switch comes back with the passage it was asked for.
  const [kept] = useState(() => keptReading(PLACE, draft.text.trim()));
  const [kind, setKind] = useState<ReadingKind | null>(() => (kept ? (kept.kind as ReadingKind) : null));
  const [reading, setReading] = useState<{ value: unknown } | null>(() => kept?.answer ?? null);
  const resumed = useRef(false);
  const { follow } = runner;
  useEffect(() => {
    if (resumed.current || !kept || kept.answer) return;
    resumed.current = true;
    follow(kept.reading).then(
      (value) => setReading({ value }),
      () => {},
    );
  }, [follow, kept]);
  const [saved, flashSaved] = useTimedFlag(SAVED_MS);
  const [unsaved, setUnsaved] = useState<string | null>(null);
  const [armed, arm, disarm] = useTimedFlag(ARM_MS);
  const [traceKey, setTraceKey] = useState(0);
  const [preview, setPreview] = useState(false);
  const [photoNote, setPhotoNote] = useState<string | null>(null);
  const [adding, setAdding] = useState(0);
  const [dropping, setDropping] = useState(false);

  // The panel may trail a fast typist by a frame; the text area never waits for it.
  const panelText = useDeferredValue(draft.text);
  const metrics = useMemo(() => computeMetrics(panelText), [panelText]);
  const running = runner.working;
  const act = canAct(draft, running);
  // A reading in flight never holds the words back from the vault.
  const canSave = canAct(draft, false);
  const trimmed = draft.text.trim();

  const onToggleTag = useCallback(
    (t: string) => setDraft((d) => ({ ...d, tags: toggleTag(d.tags, t) })),
    [setDraft],
  );

  const type = (text: string) => {
    if (reading || runner.error) {
      setReading(null);
      runner.setError(null);
    }
    setDraft((d) => ({ ...d, text }));
  };

  const today = todayKey();
  // Resolves to whether the vault took it.
  const save = async (): Promise<boolean> => {
    if (!canSave) return false;
    // A draft re-saved on a later day, or an edit given another day, moves: the backend removes
    // the file under the old date once the new one is written, so a failed save loses nothing.
    const plan = planSave(draft, entries, today, clockNow(), computeMetrics);
    setUnsaved(null);
    setTraceKey((k) => k + 1);
    const outcome = await onSave(plan.entry, plan.staleDate);
    if (outcome instanceof BackendError) {
      // The draft stays as it is; only "saved" would be a lie.
      setUnsaved(errorText(outcome, "the vault did not take it"));
      return false;
    }
    flashSaved();
    return true;
  };

  const shortcut = (ev: KeyboardEvent) => {
    if (!(ev.ctrlKey || ev.metaKey)) return;
    if (ev.key === "s" || ev.key === "S") {
      ev.preventDefault();
      void save();
    } else if (ev.key === "Enter") {
      ev.preventDefault();
      void save().then((kept) => kept && onClear());
    }
  };

  // Photos go into the vault as they are added; the draft keeps only their ids.
  const addPhotos = async (add: () => Promise<{ id: string }>[]) => {
    setPhotoNote(null);
    const pending = add();
    setAdding((n) => n + pending.length);
    for (const p of pending) {
      try {
        const { id } = await p;
        setDraft((d) => (d.attachments?.includes(id) ? d : { ...d, attachments: [...(d.attachments ?? []), id] }));
      } catch (err) {
        setPhotoNote(errorText(err, "the photo could not be added"));
      } finally {
        setAdding((n) => n - 1);
      }
    }
  };
  const choosePhoto = async () => {
    try {
      const path = await photoStore.choose();
      if (path) await addPhotos(() => [photoStore.addFile(path)]);
    } catch (err) {
      setPhotoNote(errorText(err, "the photo could not be added"));
    }
  };
  const images = (list: FileList | DataTransferItemList | null): File[] => {
    const out: File[] = [];
    if (!list) return out;
    for (const item of Array.from(list as ArrayLike<File | DataTransferItem>)) {
      const file = item instanceof File ? item : item.kind === "file" ? item.getAsFile() : null;
      if (file && file.type.startsWith("image/")) out.push(file);
    }
    return out;
  };
  const removePhoto = (id: string) =>
    setDraft((d) => {
      const rest = (d.attachments ?? []).filter((x) => x !== id);
      const next = { ...d };
      if (rest.length) next.attachments = rest;
      else delete next.attachments;
      return next;
    });
  const onPaste = (e: ClipboardEvent) => {
    const files = images(e.clipboardData.items);
    if (files.length === 0) return; // text pastes as text
    e.preventDefault();
    void addPhotos(() => files.map((f) => photoStore.addBlob(f)));
  };
  const onDrop = (e: DragEvent) => {
    setDropping(false);
    const files = images(e.dataTransfer.files);
    if (files.length === 0) return;
    e.preventDefault();
    void addPhotos(() => files.map((f) => photoStore.addBlob(f)));
  };
  const onDragOver = (e: DragEvent) => {
    if (!Array.from(e.dataTransfer.types).includes("Files")) return;
    e.preventDefault();
    setDropping(true);
  };

  const pickDate = (value: string) => {
    if (!value || value > today) return; // never a day still to come
    // Today while writing a new page stays "today": a draft kept past midnight follows the clock.
    setDraft((d) => ({ ...d, date: value === today && !d.editing ? null : value }));
  };
  // Counted off the keystroke's path: a save changes the list while typing goes on.
  const listed = useDeferredValue(entries);
  const suggestions = useMemo(() => tagCounts(listed).map((c) => c.tag), [listed]);
  const fromText = useMemo(() => {
    const chosen = new Set(draft.tags.map((t) => t.toLowerCase()));
    return hashtagsOf(panelText).filter((t) => !chosen.has(t.toLowerCase()));
  }, [panelText, draft.tags]);

  const read = (k: ReadingKind) => {
    if (!act) return;
    setKind(k);
    setReading(null);
    const preview = k === "dream" ? previewDreamReading : previewMirrorReading(trimmed);
    const asked = runner.call(k, trimmed, preview);
    keepReading(PLACE, k, trimmed, asked);
    asked.then(
      (value) => setReading({ value }),
      () => {
        /* the runner holds the failure text */
      },
    );
  };

  const stop = () => {
    runner.stop();
    dropReading(PLACE);
    setKind(null);
  };

  const clear = () => {
    if (!canClear(draft, running)) return;
    if (!armed) {
      arm();
      return;
    }
    setReading(null);
    runner.setError(null);
    setKind(null);
    dropReading(PLACE);
    disarm();
    onClear();
  };

  const showArea = running || reading != null || runner.error != null;

  return (
    <section className="screen journal playground" data-testid="screen-playground" onKeyDown={shortcut}>
      <header className="playground-head">
        <div>
          <h1 className="heading">The <em>Playground</em></h1>
          <p className="subline" data-testid="playground-subline">
            Write freely.{" "}
            {draft.editing
              ? "Editing a saved entry — changes are kept as you write."
              : draft.savedAsId
                ? "Saved to today's vault — keep going to update it."
                : "Save it as today, mirror it, dream it, or let it dissolve."}
          </p>
        </div>
        <div className="mood">
          <span className="meta-label">mood</span>
          {MOODS.map((m) => (
            <button key={m.value} className={m.value <= draft.mood ? "mood-dot chosen" : "mood-dot"} title={m.label}
              aria-label={m.label} data-testid={`mood-${m.value}`}
              onClick={() => setDraft((d) => ({ ...d, mood: m.value }))} />
          ))}
        </div>
      </header>

      <div className="playground-grid">
        <div className="writing-column">
          <div className={dropping ? "paper writing-paper photo-drop" : "paper writing-paper"}
            onDragOver={onDragOver} onDragLeave={() => setDropping(false)} onDrop={onDrop}>
            {preview ? (
              <MarkdownText text={draft.text} className="writing-text writing-area markdown" testId="playground-preview" />
            ) : (
              <textarea className="writing-text writing-area" data-testid="playground-text" value={draft.text}
              placeholder="Type anything. A dream you remember. A feeling you can't name. Something you'd never write in your journal."
              spellCheck lang="en" autoCorrect="off" autoCapitalize="sentences"
              onChange={(e) => type(e.target.value)} onPaste={onPaste} />
            )}
            {traceKey > 0 && <div key={traceKey} className="trace-line writing-trace" data-testid="save-trace" />}
          </div>
          <PhotoStrip ids={draft.attachments ?? []} onRemove={removePhoto} testId="playground-photos" />
          {(adding > 0 || photoNote) && (
            <p className={photoNote ? "save-failed" : "meta-label"} role={photoNote ? "alert" : "status"} data-testid="photo-note">
              {photoNote ? <><CircleAlert size={12} /> photo not added — {photoNote}</> : "adding the photo…"}
            </p>
          )}
          <TagChips chosen={draft.tags} onToggle={onToggleTag} suggestions={suggestions} />
          {fromText.length > 0 && (
            <p className="meta-label hashtag-preview" data-testid="hashtag-preview">
              saving adds {fromText.map((t) => `#${t}`).join(" ")}
            </p>
          )}
          <div className="writing-extras">
            <label className="entry-date-field meta-label">
            entry date{" "}
            <input type="date" className="entry-date-input" data-testid="entry-date" aria-label="entry date"
              max={today} value={draftDate(draft, today)} onChange={(e) => pickDate(e.target.value)} />
          </label>
            <button className="btn btn-ghost" data-testid="playground-add-photo" onClick={() => void choosePhoto()}>
              <ImagePlus size={14} /> add photo
            </button>
          </div>
          <div className="button-row">
            <button className="btn btn-primary" disabled={!canSave} data-testid="playground-save" onClick={() => void save()}>
              {saved ? <><Check size={14} /> saved</> : <><Save size={14} /> {saveLabel(draft, today)}</>}
            </button>
            {draft.editing && onCancelEdit && (
              <button className="btn btn-ghost" data-testid="playground-cancel" onClick={onCancelEdit}>cancel</button>
            )}
            <button className="btn" disabled={!act || readingsOff} data-testid="playground-mirror" onClick={() => read("mirror")}>
              <Eye size={14} /> mirror
            </button>
            <button className="btn" disabled={!act || readingsOff} data-testid="playground-dream" aria-label="dream: read it as a dream"
              onClick={() => read("dream")}>
              <Moon size={14} /> dream
            </button>
            <button className="btn btn-terra" disabled={!act} data-testid="playground-float" onClick={() => onFloat(trimmed)}>
              <Waves size={14} /> float
            </button>
            <button className={preview ? "btn btn-ghost active" : "btn btn-ghost"} data-testid="playground-preview-toggle"
              aria-pressed={preview} onClick={() => setPreview((p) => !p)}>
              {preview ? "write" : "preview"}
            </button>
            <span className="spacer" />
            <button className={armed ? "btn btn-ghost armed" : "btn btn-ghost"} disabled={!canClear(draft, running)}
              title={CLEAR_TOOLTIP} data-testid="playground-clear" onClick={clear}>
              <Trash2 size={14} /> {armed ? <span className="terra italic">click again to clear</span> : "clear"}
            </button>
          </div>
          {unsaved !== null && (
            <p className="save-failed" role="alert" data-testid="save-failed">
              <CircleAlert size={12} /> not saved — {unsaved} ·{" "}
              <button className="link-button" disabled={!act} data-testid="save-retry" onClick={() => void save()}>
                retry
              </button>
            </p>
          )}
          {readingsOff && <p className="status-note readings-off" data-testid="readings-off">{READINGS_OFF_NOTE}</p>}
          {showArea && (
            <div className="reading-area" data-testid="playground-reading">
              {running ? (
                <div className="reading-running">
                  <StageDisplay stages={kind === "dream" ? dreamStages : mirrorStages} stage={runner.stage} />
                  <button className="btn btn-ghost" data-testid="reading-stop" onClick={stop}>
                    <Square size={12} /> stop
                  </button>
                </div>
              ) : runner.error ? (
                <div className="error-box" data-testid="reading-error">
                  <div className="reading-label"><CircleAlert size={12} /> the channel could not open</div>
                  <ReadingFailure text={runner.error} testId="reading-error-text" />
                </div>
              ) : reading ? (
                kind === "dream" ? (
                  <div className="reading-box dream"><DreamLayout reading={reading.value} /></div>
                ) : (
                  <div className="reading-box mirror"><MirrorLayout reading={reading.value} /></div>
                )
              ) : null}
            </div>
          )}
        </div>
        <aside className="side-column">
          <Panel metrics={metrics} />
          <div className="card tight about-card">
            <div className="card-title">About the playground</div>
            <p className="italic">
              The only place where writing happens. Save it as today's entry, mirror it back to yourself, interpret it
              as a dream, or float its essence anonymously to Echoes.
            </p>
          </div>
        </aside>
      </div>
    </section>
  );
}
