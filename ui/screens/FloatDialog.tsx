// The float dialog: a passage distilled into an anonymous essence, shown with what was removed,
// and shared to Echoes only on the user's word.
import { RefreshCw, Send, Square, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../base/backend";
import { inShell } from "../base/bridge";
import { Dialog } from "../base/Dialog";
import { ReadingFailure } from "../base/ReadingFailure";
import { StageDisplay, useReadingRunner } from "../base/ReadingRunner";
import { ARM_MS, useTimedFlag } from "../journal/useTimedFlag";
import { READINGS_OFF_NOTE, useReadingsOff } from "../base/readingRoute";
import { floatStages, previewFloatReading } from "../journal/readings";
import type { FloatDialogProps } from "../base/screenProps";
import type { FloatReading } from "../base/types";
import "./echoes.css";

export const SENT_CLOSE_MS = 1400;
const PREVIEW_SEND_MS = 900;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** How many fragments wait in the vault's outbox, or null when that cannot be told. */
async function outboxCount(): Promise<number | null> {
  try {
    const r = await invoke<{ queued?: unknown }>("echo_outbox_count");
    return typeof r?.queued === "number" ? r.queued : null;
  } catch {
    return null;
  }
}

export const KEPT_TEXT =
  "the echo server could not be reached, so nothing was published. the fragment is kept, sealed, in this vault's outbox.";

export function FloatDialog({ passage, onClose, onSent }: FloatDialogProps) {
  const runner = useReadingRunner();
  const { call } = runner;
  const [result, setResult] = useState<FloatReading | null>(null);
  const [publishFull, setPublishFull] = useState(false);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [sending, setSending] = useState(false);
  // "kept": the share answered, but the server did not take it and the outbox did.
  const [sent, setSent] = useState<"published" | "kept" | null>(null);
  const live = useRef(true);
  // Under Local Only no model distils the passage: the user may still send words of their own,
  // written here, once they confirm.
  const readingsOff = useReadingsOff();
  const [own, setOwn] = useState("");
  const [armed, arm, disarm] = useTimedFlag(ARM_MS);
  // The user stopped the reading; with no earlier result the dialog offers to ask again.
  const [stopped, setStopped] = useState(false);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const float = useCallback(async () => {
    setStopped(false);
    try {
      const r = await call<FloatReading>("float", passage, previewFloatReading(passage));
      if (!live.current) return;
      setResult(r);
      setPublishFull(false);
      setPreviewOpen(false);
    } catch {
      /* the runner holds the failure text */
    }
  }, [call, passage]);

  // Asked from a timer the cleanup can cancel, so a remounted dialog asks only once.
  useEffect(() => {
    if (readingsOff) return;
    const timer = setTimeout(() => void float(), 0);
    return () => clearTimeout(timer);
  }, [float, readingsOff]);

  const stop = () => {
    runner.stop();
    setStopped(true);
  };

  const sendOwn = () => {
    if (!own.trim() || sending) return;
    if (!armed) {
      arm();
      return;
    }
    disarm();
    void send({ essence: own.trim(), full: "", redactions: [] });
  };

  const send = async (chosen: FloatReading | null = result) => {
    if (!chosen || sending) return;
    setSending(true);
    const full = publishFull && chosen.full ? chosen.full : null;
    let kept = false;
    try {
      if (inShell()) {
        // The share answers alike whether published or kept; the outbox's count tells them apart.
        const before = await outboxCount();
        await invoke("echo_share", { essence: chosen.essence, full });
        const after = await outboxCount();
        kept = before !== null && after !== null && after > before;
      } else await wait(PREVIEW_SEND_MS);
    } catch (err) {
      if (!live.current) return;
      setSending(false);
      runner.setError(errorText(err, "Could not send."));
      return;
    }
    if (!live.current) return;
    setSending(false);
    setSent(kept ? "kept" : "published");
    // A kept fragment is news the user should read; the dialog stays until closed.
    if (kept) return;
    setTimeout(() => {
      if (!live.current) return;
      onSent?.();
      onClose();
    }, SENT_CLOSE_MS);
  };

  const shown = passage.length > 400 ? `${passage.slice(0, 400)}…` : passage;
  const showResult = result !== null && !runner.working;

  return (
    <Dialog label="Float to Echoes" className="fl-dialog" onCancel={onClose} testId="float-dialog">
      <div className="fl-head">
        <h2 className="heading">
          Float to <em>Echoes</em>
        </h2>
        <button className="icon-button" onClick={onClose} aria-label="close" data-testid="float-close">
          <X size={18} strokeWidth={1.5} />
        </button>
      </div>
      <p className="fl-explain">
        The Mirror distills this passage into an essence and removes identifying details. You'll see what was
        removed before deciding whether to send it.
      </p>
      <div className="fl-passage">{shown}</div>

      {sent === "published" ? (
        <p className="fl-sent" data-testid="float-sent" role="status">
          sent to Echoes. it will surface anonymously.
        </p>
      ) : sent === "kept" ? (
        <p className="fl-sent" data-testid="float-kept" role="status">
          {KEPT_TEXT}
        </p>
      ) : readingsOff ? (
        <div className="fl-own" data-testid="float-own">
          <p className="status-note readings-off" data-testid="readings-off">
            {READINGS_OFF_NOTE}: no model distils this passage or removes what identifies you. You may write the
            fragment to send in your own words.
          </p>
          <textarea
            className="input fl-own-text"
            value={own}
            onChange={(e) => {
              setOwn(e.target.value);
              disarm();
            }}
            aria-label="the fragment to send, in your own words"
            data-testid="float-own-text"
          />
          {runner.error && (
            <p className="fl-error" data-testid="float-error">
              {runner.error}
            </p>
          )}
          <div className="dialog-actions">
            <button
              className={armed ? "btn btn-terra armed" : "btn btn-terra"}
              onClick={sendOwn}
              disabled={sending || !own.trim()}
              data-testid="float-own-send"
            >
              <Send size={14} strokeWidth={1.6} />
              {sending ? "sending" : armed ? "click again to send as written" : "send as written"}
            </button>
            <button className="btn btn-ghost" onClick={onClose} disabled={sending} data-testid="float-discard">
              discard
            </button>
          </div>
        </div>
      ) : (
        <>
          {runner.working && (
            <div className="reading-running">
              <StageDisplay stages={floatStages} stage={runner.stage} />
              <button className="btn btn-ghost" onClick={stop} data-testid="float-stop">
                <Square size={12} /> stop
              </button>
            </div>
          )}
          {stopped && !runner.working && !result && (
            <div className="fl-stopped" data-testid="float-stopped">
              <p className="italic">the reading was stopped.</p>
              {/* The stop button is gone: focus goes on to what the user may do next. */}
              <button className="btn" onClick={() => void float()} data-testid="float-retry" autoFocus>
                try again
              </button>
            </div>
          )}
          {runner.error && !runner.working && (
            <div className="fl-error-row">
              <div className="fl-error">
                <ReadingFailure text={runner.error} testId="float-error" />
              </div>
              {!result && (
                <button className="btn" onClick={() => void float()} data-testid="float-retry">
                  try again
                </button>
              )}
            </div>
          )}
          {showResult && result && (
            <div className="fade-up-fast">
              <div className="float-box">
                <div className="reading-label">anonymized essence</div>
                <p className="fl-essence" data-testid="float-essence">
                  "{result.essence}"
                </p>
                {result.full ? (
                  <>
                    <hr className="fl-rule" />
                    <label className="fl-check">
                      <input
                        type="checkbox"
                        checked={publishFull}
                        onChange={(e) => setPublishFull(e.target.checked)}
                        data-testid="float-publish-full"
                      />
                      <span>
                        Also publish the longer anonymized version
                        <span className="fl-note">
                          readers can expand the essence to see your full passage with names and places removed
                        </span>
                      </span>
                    </label>
                    <button
                      className="fl-toggle"
                      onClick={() => setPreviewOpen((o) => !o)}
                      data-testid="float-preview-toggle"
                    >
                      {previewOpen ? "hide preview" : "preview the full version ↓"}
                    </button>
                    {previewOpen && (
                      <div className="fl-full" data-testid="float-full">
                        {result.full}
                      </div>
                    )}
                  </>
                ) : null}
              </div>
              {Array.isArray(result.redactions) && result.redactions.length > 0 && (
                <div className="fl-removed">
                  <div className="reading-label">what i removed</div>
                  {result.redactions.map((r, i) => (
                    <p key={i} data-testid="float-redaction">
                      — {r}
                    </p>
                  ))}
                </div>
              )}
              <div className="dialog-actions">
                <button
                  className="btn btn-terra"
                  onClick={() => void send()}
                  disabled={sending}
                  data-testid="float-send"
                >
                  <Send size={14} strokeWidth={1.6} />
                  {sending ? "sending" : publishFull && result.full ? "send essence + full" : "send essence"}
                </button>
                <button className="btn" onClick={() => void float()} disabled={sending} data-testid="float-regenerate">
                  <RefreshCw size={14} strokeWidth={1.6} />
                  regenerate
                </button>
                <button className="btn btn-ghost" onClick={onClose} disabled={sending} data-testid="float-discard">
                  discard
                </button>
              </div>
            </div>
          )}
        </>
      )}
    </Dialog>
  );
}
