// The model's two-to-three-sentence reading of the writer's voice. It sends `voice_reading` the
// fingerprint summary alone and keeps the last reading in local storage, outside the vault.
import { RefreshCw, Square } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorKind } from "../base/backend";
import { inShell } from "../base/bridge";
import { dropReading, keepReading, keptReading } from "../base/readingKeep";
import { askReading, ReadingStopped, thenReading, useReadingRunner } from "../base/ReadingRunner";
import { READINGS_OFF_NOTE, useReadingsOff } from "../base/readingRoute";
import { isStale, readCachedReading, readingText, writeCachedReading } from "./voiceReading";
import type { CachedReading } from "./voiceReading";
import { ReadingFailure } from "../base/ReadingFailure";

// The reading outlives the card (the user may leave the screen while it runs). There is one voice
// reading at a time, whatever the words it was asked at, so a card shown again follows it.
const PLACE = "voice";
const ASKED = "fingerprint";

export function VoiceReadingCard(props: { summary: () => string; totalWords: number }) {
  const [reading, setReading] = useState<CachedReading | null>(null);
  const [readAt, setReadAt] = useState<number | null>(null);
  const { follow, stop: stopRunner, working: running, error } = useReadingRunner();
  const live = useRef(true);
  const askButton = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);
  const readingsOff = useReadingsOff();

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Shows the reading's answer when it lands, or its failure, once, to a card still shown.
  const show = useCallback(
    (asked: Promise<CachedReading>) => {
      follow(asked).then(
        (r) => setReading(r),
        (err: unknown) => {
          if (err instanceof ReadingStopped || !live.current) return;
          if (keptReading(PLACE, ASKED)?.reading === asked) dropReading(PLACE);
        },
      );
    },
    [follow],
  );

  // A reading asked before the card went away: followed while it runs, its failure shown. An
  // answer that came meanwhile is already in the cache.
  const [kept] = useState(() => keptReading(PLACE, ASKED));
  const resumed = useRef(false);
  useEffect(() => {
    if (resumed.current || !kept || kept.answer) return;
    resumed.current = true;
    show(kept.reading as Promise<CachedReading>);
  }, [kept, show]);

  // After a stop the ask button is enabled again; focus goes back to it from the vanished "stop".
  useEffect(() => {
    if (!refocus.current || running) return;
    refocus.current = false;
    askButton.current?.focus();
  }, [running]);

  // The cache is read when the card is shown and whenever the total words change.
  if (readAt !== props.totalWords) {
    setReadAt(props.totalWords);
    const cached = readCachedReading();
    if (cached) setReading(cached);
  }
  const stale = reading !== null && isStale(reading, props.totalWords);

  if (!inShell()) {
    return (
      <div className="tinted voice-preview" data-testid="voice-preview">
        a voice reading appears here when running the desktop app — the AI call needs your API key.
      </div>
    );
  }

  const request = () => {
    const earlier = keptReading(PLACE, ASKED);
    if (running || readingsOff || (earlier && !earlier.settled)) return;
    const atWords = props.totalWords;
    // Cached when it lands, whether or not a card is shown then; not after a stop or a lock.
    const asked: Promise<CachedReading> = thenReading(askReading("voice", props.summary()), (result) => {
      if (keptReading(PLACE, ASKED)?.reading !== asked) throw new ReadingStopped();
      const text = readingText(result);
      if (!text) throw new Error("empty reading from model");
      const r = { text, atWords };
      writeCachedReading(r);
      return r;
    });
    keepReading(PLACE, "voice", ASKED, asked);
    asked.catch((err: unknown) => {
      // Stopped here, elsewhere, or by a lock: nothing to tell.
      if (err instanceof ReadingStopped || errorKind(err) === "cancelled") return;
      console.error("[voice_reading]", err);
    });
    show(asked);
  };

  // Ends the request; the card is as it was before it was asked, the cached reading kept.
  const stop = () => {
    stopRunner();
    dropReading(PLACE);
    refocus.current = true;
  };

  const stopButton = running && (
    <button type="button" className="btn btn-ghost" onClick={stop} data-testid="voice-stop">
      <Square size={12} /> stop
    </button>
  );

  return (
    <div className="voice-card" data-testid="voice-card">
      {reading !== null ? (
        <>
          <p className="voice-text" data-testid="voice-text">
            {reading.text}
          </p>
          <div className="voice-foot">
            <span className="meta-label faint" data-testid="voice-status">
              {stale ? "your writing has grown — a fresh reading is available" : "reading cached locally"}
            </span>
            <span className="voice-refresh">
              <button
                type="button"
                className="btn btn-ghost"
                onClick={request}
                disabled={running || readingsOff}
                data-testid="voice-refresh"
                ref={askButton}
              >
                <RefreshCw size={12} strokeWidth={1.6} /> {running ? "reading…" : "refresh"}
              </button>
              <span className="meta-label faint">· 1 reflection</span>
              {stopButton}
            </span>
          </div>
        </>
      ) : (
        <>
          <p className="voice-intro">
            A 2–3 sentence reading of your writing voice, drawn from the patterns above. Generated by the model on
            request.
          </p>
          <div className="voice-ask">
            <button
              type="button"
              className="btn btn-primary"
              onClick={request}
              disabled={running || readingsOff}
              data-testid="voice-read"
              ref={askButton}
            >
              {running ? "reading your voice…" : "read my voice "}
              {!running && <span className="voice-cost">· uses 1 reflection</span>}
            </button>
            {stopButton}
          </div>
        </>
      )}
      {readingsOff && (
        <p className="status-note readings-off" data-testid="readings-off">
          {READINGS_OFF_NOTE}
        </p>
      )}
      {error && (
        <div className="voice-error">
          <ReadingFailure text={error} testId="voice-error" />
        </div>
      )}
    </div>
  );
}
