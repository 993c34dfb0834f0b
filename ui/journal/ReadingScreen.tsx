// The Mirror and Dream screens: one flow, two voices.
import { useCallback, useEffect, useRef, useState } from "react";
import { Check, CircleAlert, Save, Square, X } from "lucide-react";
import { BackendError, errorText } from "../base/backend";
import { ReadingFailure } from "../base/ReadingFailure";
import type { MirrorProps } from "../base/screenProps";
import type { PendingPassage, Reflection } from "../base/types";
import { StageDisplay, useReadingRunner } from "../base/ReadingRunner";
import { dreamStages, mirrorStages, previewDreamReading, previewMirrorReading } from "./readings";
import { formatShortDate, todayKey } from "../base/helpers";
import { DreamLayout, MirrorLayout } from "./ReadingLayouts";
import { dropReading, keepReading, keptReading } from "../base/readingKeep";
import { asKeptReading, newReflectionId } from "./reflections";
import { useSavedFlag } from "./useTimedFlag";
import "./journal.css";

type Kind = "mirror" | "dream";

const WORDS = {
  mirror: {
    title: "Mirror",
    line: "A reflection on the passage from ",
    sheet: "Passage",
    failed: "the channel could not open",
    keep: "keep this reflection",
    dismiss: "let it dissolve",
  },
  dream: {
    title: "Dream",
    line: "An interpretation of the dream from ",
    sheet: "The dream",
    failed: "the dream could not be approached",
    keep: "keep this interpretation",
    dismiss: "let it return to sleep",
  },
} as const;

function Heading({ kind, onClose }: { kind: Kind; onClose?: () => void }) {
  return (
    <div className="screen-head">
      <h1 className="heading">
        The <em>{WORDS[kind].title}</em>
      </h1>
      {onClose && (
        <button className="btn btn-ghost" data-testid={`${kind}-close`} onClick={onClose}>
          <X size={14} /> close
        </button>
      )}
    </div>
  );
}

function EmptyMirror() {
  return (
    <>
      <p className="subline">A reflection on what you have written.</p>
      <blockquote className="center-quote">
        “The mirror does not give you advice.
        <br />
        It returns your own face, more clearly seen.”
      </blockquote>
      <p className="hint">
        Open an entry from the Vault and click <span className="terra italic">mirror this entry</span>. Or write
        something in the Playground and mirror it there.
      </p>
    </>
  );
}

function EmptyDream() {
  return (
    <>
      <p className="subline">An attendance to the symbolic.</p>
      <blockquote className="center-quote">
        “Dreams are the small hidden door
        <br />
        in the deepest and most intimate sanctum of the soul.”
        <span className="attribution">C. G. Jung · The Meaning of Psychology for Modern Man</span>
      </blockquote>
      <p className="hint italic">
        The dream interpreter draws on depth psychology and somatic dream work. It treats the images as alive,
        as presences to be met rather than symbols to be decoded, and it never tells you what a dream means. Open
        an entry that holds a dream, or write one down in the Playground, and let it be attended to.
      </p>
    </>
  );
}

/** One passage, one request: the same passage is never asked twice unless the user tries again. */
const passageKey = (p: PendingPassage) => JSON.stringify([p.id, p.date, p.text]);

export function ReadingScreen({ kind, pending, onKeep, onClose }: MirrorProps & { kind: Kind }) {
  const { call, follow, stop, working, stage, error } = useReadingRunner();
  const [stopped, setStopped] = useState<string | null>(null);
  // Wrapped so that a reply of null still counts as an answer; keyed so that an answer for an
  // earlier passage is never shown under a new one.
  const [answer, setAnswer] = useState<{ key: string; value: unknown } | null>(null);
  const asked = useRef<string | null>(null);
  const [saved, flashSaved] = useSavedFlag();
  const [unsaved, setUnsaved] = useState<string | null>(null);
  const keptIds = useRef(new Set<string>());
  const w = WORDS[kind];
  const key = pending ? passageKey(pending) : null;
  const text = pending?.text ?? "";
  const reading = answer !== null && answer.key === key ? answer : null;

  const ask = useCallback(
    (k: string) => {
      asked.current = k;
      setStopped(null);
      // The same passage asked before a tab switch: its answer, or the request still running.
      const kept = keptReading(kind, k);
      if (kept?.answer) {
        setAnswer({ key: k, value: kept.answer.value });
        return;
      }
      const preview = kind === "dream" ? previewDreamReading : previewMirrorReading(text);
      const reading = kept ? follow(kept.reading) : call(kind, text, preview);
      if (!kept) keepReading(kind, kind, k, reading);
      reading.then(
        (value) => {
          if (asked.current === k) setAnswer({ key: k, value });
        },
        () => {}, // the runner holds the failure text
      );
    },
    [call, follow, kind, text],
  );

  const stopReading = () => {
    stop();
    dropReading(kind);
    setStopped(key);
  };
  const retry = () => {
    if (key === null) return;
    dropReading(kind);
    ask(key);
  };

  // Asks once per passage, whatever the number of effect runs (development mode runs them twice).
  useEffect(() => {
    if (key !== null && asked.current !== key) ask(key);
  }, [key, ask]);

  if (!pending) {
    return (
      <section className="screen journal" data-testid={`screen-${kind}`}>
        <Heading kind={kind} />
        {kind === "mirror" ? <EmptyMirror /> : <EmptyDream />}
      </section>
    );
  }

  const keep = () => {
    const id = newReflectionId(kind, Date.now(), (x) => keptIds.current.has(x));
    keptIds.current.add(id);
    const r: Reflection = {
      id,
      date: pending.date || todayKey(),
      kind,
      entryText: pending.text,
      entryId: pending.id || null,
      reflection: asKeptReading(reading?.value),
    };
    setUnsaved(null);
    void onKeep(r).then((outcome) => {
      if (outcome instanceof BackendError) setUnsaved(errorText(outcome, "the vault did not take it"));
      else flashSaved();
    });
  };

  return (
    <section className="screen journal" data-testid={`screen-${kind}`}>
      <Heading kind={kind} onClose={onClose} />
      <p className="subline">
        {w.line}
        {formatShortDate(pending.date || todayKey())}.
      </p>
      <div className="reading-grid">
        <div className="paper passage-sheet">
          <div className="card-title">{w.sheet}</div>
          <div className={kind === "dream" ? "passage-text italic" : "passage-text"} data-testid="passage-text">
            {pending.text}
          </div>
        </div>
        <div className={`reading-box ${kind}`} data-testid="reading-box">
          {working ? (
            <div className="reading-running">
              <StageDisplay stages={kind === "dream" ? dreamStages : mirrorStages} stage={stage} />
              <button className="btn btn-ghost" data-testid="reading-stop" onClick={stopReading}>
                <Square size={12} /> stop
              </button>
            </div>
          ) : stopped !== null && stopped === key ? (
            <div className="reading-error" data-testid="reading-stopped">
              <p className="italic">the reading was stopped.</p>
              <button className="btn" data-testid="reading-retry" onClick={retry}>
                try again
              </button>
            </div>
          ) : error ? (
            <div className="reading-error" data-testid="reading-error">
              <div className="reading-label">
                <CircleAlert size={12} /> {w.failed}
              </div>
              <ReadingFailure text={error} testId="reading-error-text" />
              <button className="btn" data-testid="reading-retry" onClick={retry}>
                try again
              </button>
            </div>
          ) : reading != null ? (
            <>
              {kind === "dream" ? <DreamLayout reading={reading.value} /> : <MirrorLayout reading={reading.value} />}
              <div className="reading-actions">
                <button className="btn btn-primary" data-testid="reading-keep" onClick={keep}>
                  {saved ? <><Check size={14} /> saved</> : <><Save size={14} /> {w.keep}</>}
                </button>
                <button className="btn btn-ghost" data-testid="reading-dismiss" onClick={onClose}>{w.dismiss}</button>
              </div>
              {unsaved !== null && (
                <p className="save-failed" role="alert" data-testid="save-failed">
                  <CircleAlert size={12} /> not saved — {unsaved} ·{" "}
                  <button className="link-button" data-testid="save-retry" onClick={keep}>retry</button>
                </p>
              )}
            </>
          ) : null}
        </div>
      </div>
    </section>
  );
}
