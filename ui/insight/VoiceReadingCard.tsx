// The model's two-to-three-sentence reading of the writer's voice. It sends `voice_reading` the
// fingerprint summary alone and keeps the last reading in local storage, outside the vault.
import { RefreshCw, Square } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { backend, errorKind } from "../base/backend";
import { inShell } from "../base/bridge";
import { makeId } from "../base/helpers";
import { READINGS_OFF_NOTE, useReadingsOff } from "../base/readingRoute";
import { failureMessage, isStale, readCachedReading, readingText, writeCachedReading } from "./voiceReading";
import type { CachedReading } from "./voiceReading";
import { ReadingFailure } from "../base/ReadingFailure";

export function VoiceReadingCard(props: { summary: () => string; totalWords: number }) {
  const [reading, setReading] = useState<CachedReading | null>(null);
  const [readAt, setReadAt] = useState<number | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const runningRef = useRef(false);
  const live = useRef(true);
  // Which request is the latest (a stopped one's late answer is dropped), and the backend's name
  // of the one in flight, for its stop.
  const asked = useRef(0);
  const inFlight = useRef<string | null>(null);
  const askButton = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);
  const readingsOff = useReadingsOff();

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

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

  const request = async () => {
    if (runningRef.current || readingsOff) return;
    const mine = ++asked.current;
    const id = makeId("reading-", 8);
    inFlight.current = id;
    runningRef.current = true;
    setRunning(true);
    setError(null);
    const atWords = props.totalWords;
    try {
      const result = await backend.voiceReading(props.summary(), id);
      if (mine !== asked.current) return;
      const text = readingText(result);
      if (!text) throw new Error("empty reading from model");
      writeCachedReading({ text, atWords });
      if (live.current) setReading({ text, atWords });
    } catch (err) {
      // Stopped here, or by a lock: nothing to tell.
      if (mine !== asked.current || errorKind(err) === "cancelled") return;
      console.error("[voice_reading]", err);
      if (live.current) setError(failureMessage(err));
    } finally {
      if (mine === asked.current) {
        runningRef.current = false;
        inFlight.current = null;
        if (live.current) setRunning(false);
      }
    }
  };

  // Ends the request; the card is as it was before it was asked, the cached reading kept.
  const stop = () => {
    asked.current++;
    if (inFlight.current !== null) void backend.cancelReading(inFlight.current);
    inFlight.current = null;
    runningRef.current = false;
    setRunning(false);
    setError(null);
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
                onClick={() => void request()}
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
              onClick={() => void request()}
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
