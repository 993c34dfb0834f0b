// The letter composer: a letter written or spoken, to whom, and when it is to be delivered.
import { BookOpen, Clock, Mail, X } from "lucide-react";
import { useState } from "react";
import { backend, errorText } from "../base/backend";
import { inShell } from "../base/bridge";
import { Dialog } from "../base/Dialog";
import { bytesToBase64Url, formatShortDate, local, todayKey } from "../base/helpers";
import type { LetterComposerProps } from "../base/screenProps";
import type { CapsuleRecipient } from "../base/types";
import {
  RULE_CHIPS, asLetters, audioCapsulePayload, buildLetter, clock, daysLabel, daysUntil, releaseDateFor,
  textCapsulePayload, validateLetter, withLetter,
} from "./letters";
import type { Letter, ReleaseRule, RuleKind } from "./letters";
import type { VoiceTake } from "./recorder";
import { VoiceRecorder } from "./VoiceRecorder";
import "./legacy.css";

export const SENDER_KEY = "vr-sender-name";

export function LetterComposer({ target, onClose, onQueued }: LetterComposerProps) {
  const existing = (target.existingItem as Letter | null) ?? null;
  const entry = target.entry;
  const [text, setText] = useState(() => existing?.text ?? entry?.text ?? "");
  const [recipients, setRecipients] = useState<CapsuleRecipient[]>(() =>
    existing?.recipients?.length ? existing.recipients.map((r) => ({ name: r.name ?? "", email: r.email ?? "" })) : [{ name: "", email: "" }],
  );
  const [speaking, setSpeaking] = useState(() => existing?.composeMode === "audio");
  const [sender, setSender] = useState(() => existing?.senderLabel ?? local.get(SENDER_KEY) ?? "");
  const [rule, setRule] = useState<ReleaseRule>(() => (existing?.rule ? { ...existing.rule } : { kind: "date", date: "" }));
  const [take, setTake] = useState<VoiceTake | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<"draft" | "capsule" | null>(null);

  const today = new Date();
  const release = releaseDateFor(rule, today);
  const days = daysUntil(release, today);

  const setRow = (i: number, field: keyof CapsuleRecipient, value: string) =>
    setRecipients((rows) => rows.map((r, j) => (j === i ? { ...r, [field]: value } : r)));

  const save = async (mode: "draft" | "capsule") => {
    if (busy) return;
    const now = new Date();
    const problem = validateLetter({ speaking, text, hasTake: take !== null, recipients, rule }, mode === "capsule", now);
    if (problem) {
      setError(problem);
      return;
    }
    setError(null);
    setBusy(mode);
    try {
      const letter: Letter = buildLetter(
        {
          existing,
          sourceEntryId: entry?.id ?? null,
          speaking,
          text,
          durationSeconds: take ? take.seconds : null,
          recipients,
          rule,
          sender,
        },
        mode,
        now,
      );
      // A queue that cannot be read stops here, before a capsule is stored that no letter would track.
      if (inShell()) await backend.legacyQueueLoad();
      if (mode === "capsule") {
        try {
          let reply: { id?: string } | null;
          if (speaking && take) {
            const audio = bytesToBase64Url(new Uint8Array(await take.blob.arrayBuffer()));
            // Handing megabytes to the bridge takes a while of its own; the page draws in between.
            await new Promise((resolve) => setTimeout(resolve, 0));
            reply = await backend.legacyTimeCapsuleStoreAudio(audioCapsulePayload(letter, audio, take.mime));
          } else {
            reply = await backend.legacyTimeCapsuleStore(textCapsulePayload(letter));
          }
          letter.serverId = typeof reply?.id === "string" && reply.id ? reply.id : letter.id;
        } catch (err) {
          setError(`time capsule unavailable: ${errorText(err)}`);
          return;
        }
      }
      if (mode === "draft" && existing?.mode === "capsule" && existing.serverId) {
        // A capsule turned back into a draft must not still be delivered.
        const withdrawn = await backend.legacyTimeCapsuleCancel(existing.serverId);
        if (withdrawn === false) {
          setError("the time capsule could not be withdrawn from the server; it is still scheduled.");
          return;
        }
      }
      if (sender.trim()) local.set(SENDER_KEY, sender.trim());
      if (inShell()) {
        // Loaded right before saving, so a change made on the Legacy tab meanwhile is kept.
        const queue = asLetters(await backend.legacyQueueLoad());
        const ok = await backend.legacyQueueSave(withLetter(queue, letter));
        if (ok === false) throw new Error("could not queue letter");
      }
      onQueued(letter);
    } catch (err) {
      setError(errorText(err, "could not queue letter"));
    } finally {
      setBusy(null);
    }
  };

  const chooseKind = (kind: RuleKind) => setRule({ kind });
  const useTake = (t: VoiceTake) => setTake(t);
  const backToWriting = () => {
    setTake(null);
    setSpeaking(false);
  };

  return (
    <Dialog label="A letter, to be sent later" className="lc-dialog" onCancel={onClose} testId="letter-composer">
      <div className="lc-head">
        <h2 className="heading">
          A <em>letter</em>, to be sent later
        </h2>
        <button className="icon-button" onClick={onClose} aria-label="close" data-testid="composer-close">
          <X size={18} strokeWidth={1.5} />
        </button>
      </div>
      <p className="lc-lede">
        {existing
          ? "edit this letter — changes re-encrypt and replace the queued copy."
          : "write something to be delivered to someone you choose, on a date you choose."}
      </p>

      <div className="lc-label-row">
        <span className="card-title">the letter</span>
        <span className="lc-switch">
          <button
            className={!speaking ? "active" : ""}
            onClick={() => setSpeaking(false)}
            aria-pressed={!speaking}
            data-testid="composer-write"
          >
            write
          </button>
          <button
            className={speaking ? "active" : ""}
            onClick={() => setSpeaking(true)}
            aria-pressed={speaking}
            data-testid="composer-speak"
          >
            speak
          </button>
        </span>
      </div>
      {speaking ? (
        <>
          <VoiceRecorder initialTake={take} onUse={useTake} onCancel={backToWriting} />
          {take && (
            <p className="lc-ready" data-testid="composer-take">
              · voice letter ready ({clock(take.seconds)})
            </p>
          )}
        </>
      ) : (
        <textarea
          className="lc-text paper"
          placeholder="dear ___,"
          aria-label="the letter"
          value={text}
          onChange={(e) => setText(e.target.value)}
          data-testid="composer-text"
        />
      )}

      <div className="lc-field">
        <span className="card-title">from</span>
        <div className="lc-from">
          <input
            className="input"
            placeholder="your name"
            aria-label="from: your name"
            value={sender}
            onChange={(e) => setSender(e.target.value)}
            data-testid="composer-sender"
          />
          <span className="ink-faint">@ Veyra</span>
        </div>
      </div>

      <div className="lc-field">
        <span className="card-title">to</span>
        {recipients.map((r, i) => (
          <div className="lc-recipient" key={i} data-testid="composer-recipient">
            <input
              className="input"
              placeholder="name (optional)"
              aria-label="to: name (optional)"
              value={r.name}
              onChange={(e) => setRow(i, "name", e.target.value)}
              data-testid="recipient-name"
            />
            <input
              className="input"
              type="email"
              placeholder="email"
              aria-label="to: email"
              value={r.email}
              onChange={(e) => setRow(i, "email", e.target.value)}
              data-testid="recipient-email"
            />
            {recipients.length > 1 && (
              <button
                className="icon-button"
                aria-label="remove recipient"
                onClick={() => setRecipients((rows) => rows.filter((_, j) => j !== i))}
                data-testid="recipient-remove"
              >
                <X size={14} strokeWidth={1.5} />
              </button>
            )}
          </div>
        ))}
        <button
          className="link-button lc-add"
          onClick={() => setRecipients((rows) => [...rows, { name: "", email: "" }])}
          data-testid="recipient-add"
        >
          + add another recipient
        </button>
      </div>

      <div className="lc-field">
        <span className="card-title">when to send</span>
        <div className="lc-chips">
          {RULE_CHIPS.map((c) => (
            <button
              key={c.kind}
              className={`chip${rule.kind === c.kind ? " active" : ""}`}
              aria-pressed={rule.kind === c.kind}
              onClick={() => chooseKind(c.kind)}
              data-testid={`rule-${c.kind}`}
            >
              {c.label}
            </button>
          ))}
        </div>
        <div className="lc-rule">
          {rule.kind === "date" && (
            <input
              className="input"
              type="date"
              min={todayKey()}
              aria-label="send on this date"
              value={rule.date ?? ""}
              onChange={(e) => setRule({ kind: "date", date: e.target.value })}
              data-testid="rule-date-input"
            />
          )}
          {rule.kind === "years" && (
            <span className="lc-inline">
              <input
                className="input lc-num"
                type="number"
                min={1}
                max={100}
                aria-label="years from today"
                value={rule.years ?? ""}
                onChange={(e) => setRule({ kind: "years", years: e.target.value })}
                data-testid="rule-years-input"
              />
              <span>years from today </span>
              {release && <span className="ink-mute">· {formatShortDate(release)}</span>}
            </span>
          )}
          {rule.kind === "birthday" && (
            <div className="lc-birthday">
              <label className="lc-inline">
                <span>their birthday</span>
                <input
                  className="input"
                  type="date"
                  value={rule.birthday ?? ""}
                  onChange={(e) => setRule({ ...rule, kind: "birthday", birthday: e.target.value })}
                  data-testid="rule-birthday-input"
                />
              </label>
              <label className="lc-inline">
                <span>on their (age)</span>
                <input
                  className="input lc-age"
                  type="number"
                  min={0}
                  max={120}
                  placeholder="leave blank for next birthday"
                  value={rule.afterAge ?? ""}
                  onChange={(e) => setRule({ ...rule, kind: "birthday", afterAge: e.target.value })}
                  data-testid="rule-age-input"
                />
                {release && <span className="terra">{formatShortDate(release)}</span>}
              </label>
            </div>
          )}
          {rule.kind === "manual" && (
            <p className="lc-note">
              this letter will be held in your queue until you release it manually from the Legacy tab.
            </p>
          )}
        </div>
      </div>

      <p className="lc-note" data-testid="composer-server-note">
        A time capsule is sent to the delivery server, which holds the letter and its key until its release, so
        that it can mail it then.
      </p>

      <p className="lc-error" role="alert" data-testid="composer-error">
        {error}
      </p>

      <div className="lc-actions">
        <button
          className="btn"
          onClick={() => void save("draft")}
          disabled={busy !== null || speaking}
          title={
            speaking
              ? "voice letters can't be saved as drafts in this version"
              : "save to your encrypted vault — never touches a server"
          }
          data-testid="composer-draft"
        >
          <BookOpen size={14} strokeWidth={1.6} />
          {busy === "draft" ? "saving" : "save as draft"}
        </button>
        <button
          className="btn btn-primary"
          onClick={() => void save("capsule")}
          disabled={busy !== null}
          data-testid="composer-capsule"
        >
          <Mail size={14} strokeWidth={1.6} />
          {busy === "capsule" ? "sealing" : existing?.serverId ? "update time capsule" : "send time capsule"}
        </button>
        <button className="btn btn-ghost" onClick={onClose} data-testid="composer-cancel">
          cancel
        </button>
        {release && Number.isFinite(days) && (
          <span className="lc-days" data-testid="composer-days">
            <Clock size={13} strokeWidth={1.6} />
            {daysLabel(days)}
          </span>
        )}
      </div>
    </Dialog>
  );
}
