// Legacy: the queue of letters, grouped by when they go out, with the actions each group allows.
import { Mail, Send } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { backend, errorText } from "../shell/backend";
import { inShell } from "../shell/bridge";
import type { LegacyProps } from "../shell/screenProps";
import {
  GROUPS, asLetters, capsuleServerIds, clock, groupLetters, letterExcerpt, recipientLine, releaseDateFor,
  releasedNow, ruleDescription, serverStates, textCapsulePayload,
} from "./letters";
import type { GroupId, Letter, ServerState } from "./letters";
import "./legacy.css";

/** Beyond this many letters, cards out of view skip layout until scrolled to. */
const LONG_QUEUE = 40;

function LetterCard({
  letter, group, server, onEdit, onCancel, onRelease, onSend, sending,
}: {
  letter: Letter;
  group: GroupId;
  server: ServerState | undefined;
  onEdit: () => void;
  onCancel: () => void;
  onRelease: () => void;
  onSend: () => void;
  sending: boolean;
}) {
  return (
    <article className={`lg-card paper${group === "delivered" ? " delivered" : ""}`} data-testid="letter-card" data-letter-id={letter.id}>
      <div className="lg-top">
        <div className="lg-who">
          <span className="lg-for">{recipientLine(letter)}</span>
          <span className="lg-kind">{letter.mode === "capsule" ? "time capsule" : "draft"}</span>
          {server?.delivered && (
            <span className="lg-delivered">
              delivered{server.anyOpened && <em> · opened</em>}
            </span>
          )}
        </div>
        <span className="lg-rule" data-testid="letter-rule">
          {ruleDescription(letter.rule)}
        </span>
      </div>
      {letter.composeMode === "audio" ? (
        <p className="lg-text lg-voice">voice letter · {clock(letter.durationSeconds ?? 0)}</p>
      ) : (
        <p className="lg-text">{letterExcerpt(letter.text ?? "")}</p>
      )}
      {group !== "delivered" && (
        <div className="lg-buttons">
          {group === "drafts" && (
            <button className="btn btn-primary" onClick={onSend} disabled={sending} data-testid="letter-send">
              send time capsule
            </button>
          )}
          {group === "held" && (
            <button className="btn btn-terra" onClick={onRelease} data-testid="letter-release">
              <Send size={13} strokeWidth={1.6} />
              release now
            </button>
          )}
          <button className="btn" onClick={onEdit} data-testid="letter-edit">
            edit
          </button>
          <button className="btn btn-ghost" onClick={onCancel} data-testid="letter-cancel">
            {group === "drafts" ? "discard" : "cancel"}
          </button>
        </div>
      )}
    </article>
  );
}

export function LegacyScreen({ onCompose, onEdit, queueVersion = 0 }: LegacyProps) {
  const [letters, setLetters] = useState<Letter[]>([]);
  const [server, setServer] = useState<Map<string, ServerState>>(new Map());
  const [loading, setLoading] = useState(inShell);
  const [confirming, setConfirming] = useState<Letter | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const [sendingId, setSendingId] = useState<string | null>(null);
  const lettersRef = useRef<Letter[]>([]);

  const put = useCallback((next: Letter[]) => {
    lettersRef.current = next;
    setLetters(next);
  }, []);

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    (async () => {
      const queue = asLetters(await backend.legacyQueueLoad());
      if (!live) return;
      put(queue);
      setLoading(false);
      const ids = capsuleServerIds(queue);
      if (ids.length === 0) return;
      const reply = await backend.legacyQueueStatus(ids);
      if (live) setServer(serverStates(reply));
    })().catch((err: unknown) => {
      console.error("legacy queue:", err);
      if (live) setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [put, queueVersion]);

  const saveList = (next: Letter[]) => {
    put(next);
    void backend.legacyQueueSave(next);
  };

  const cancelLetter = async (letter: Letter) => {
    setConfirming(null);
    saveList(lettersRef.current.filter((l) => l.id !== letter.id));
    if (letter.mode === "capsule" && letter.serverId) {
      const ok = await backend.legacyTimeCapsuleCancel(letter.serverId);
      // Removed here all the same; the user must know the server may still deliver it.
      if (ok === false)
        setAlert(
          "The letter was removed from your queue, but the server could not be reached to delete its copy. It may still be delivered.",
        );
    }
  };

  const releaseLetter = (letter: Letter) =>
    saveList(lettersRef.current.map((l) => (l.id === letter.id ? releasedNow(l, new Date()) : l)));

  const sendDraft = async (letter: Letter) => {
    const release = letter.releaseDate ?? releaseDateFor(letter.rule, new Date());
    if (!release || letter.rule?.kind === "manual") {
      onEdit(letter);
      return;
    }
    setSendingId(letter.id);
    try {
      const reply = await backend.legacyTimeCapsuleStore(textCapsulePayload({ ...letter, releaseDate: release }));
      const sent: Letter = {
        ...letter,
        mode: "capsule",
        status: "queued",
        serverId: typeof reply?.id === "string" && reply.id ? reply.id : letter.id,
        releaseDate: release,
      };
      saveList(lettersRef.current.map((l) => (l.id === letter.id ? sent : l)));
    } catch (err) {
      setAlert(`Couldn't send time capsule: ${errorText(err)}`);
    } finally {
      setSendingId(null);
    }
  };

  const groups = groupLetters(letters, server, new Date());
  const count = letters.length;

  return (
    <section className={`screen lg-screen${count > LONG_QUEUE ? " lg-long" : ""}`} data-testid="screen-legacy">
      <header className="lg-head">
        <h1 className="heading">
          <em>Legacy</em>
        </h1>
        <span className="meta-label" data-testid="legacy-count">
          {count} letter{count === 1 ? "" : "s"} queued
        </span>
      </header>
      <p className="subline lg-sub">Letters to be delivered later. To people you choose, on dates you choose.</p>
      <button className="btn btn-primary" onClick={onCompose} data-testid="legacy-compose">
        <Mail size={14} strokeWidth={1.6} />
        compose a new letter
      </button>

      {loading ? (
        <p className="lg-empty-note italic ink-mute">opening the queue…</p>
      ) : count === 0 ? (
        <div className="lg-empty" data-testid="legacy-empty">
          <p className="lg-empty-quote">
            “There is what you can say to someone today,
            <br />
            and there is what you can only say in time.”
          </p>
          <p className="lg-empty-note">
            Write a letter for your future self. For your child when they turn 18. For someone you love, on a date that
            matters. Held safely until then, then sent.
          </p>
        </div>
      ) : (
        GROUPS.map(({ id, title }) => {
          const list = groups.get(id) ?? [];
          if (list.length === 0) return null;
          return (
            <section key={id} className="lg-group" data-testid={`group-${id}`}>
              <h2 className="section-title">
                {title} · {list.length}
              </h2>
              {list.map((l) => (
                <LetterCard
                  key={l.id}
                  letter={l}
                  group={id}
                  server={l.serverId ? server.get(l.serverId) : undefined}
                  onEdit={() => onEdit(l)}
                  onCancel={() => setConfirming(l)}
                  onRelease={() => releaseLetter(l)}
                  onSend={() => void sendDraft(l)}
                  sending={sendingId === l.id}
                />
              ))}
            </section>
          );
        })
      )}

      {confirming && (
        <div className="dialog-veil" onClick={() => setConfirming(null)}>
          <div className="dialog" role="alertdialog" onClick={(e) => e.stopPropagation()} data-testid="cancel-dialog">
            <h2 className="heading lg-confirm-heading">
              Cancel this <em>letter</em>?
            </h2>
            <p className="reading-text">
              The letter will be removed from the queue.
              {confirming.mode === "capsule" ? " The server's encrypted copy will also be deleted." : ""}
            </p>
            <div className="dialog-actions">
              <button className="btn btn-terra" onClick={() => void cancelLetter(confirming)} data-testid="cancel-yes">
                yes, cancel it
              </button>
              <button className="btn" onClick={() => setConfirming(null)} data-testid="cancel-keep">
                keep it
              </button>
            </div>
          </div>
        </div>
      )}
      {alert && (
        <div className="dialog-veil" onClick={() => setAlert(null)}>
          <div className="dialog danger" role="alertdialog" onClick={(e) => e.stopPropagation()} data-testid="legacy-alert">
            <p className="reading-text">{alert}</p>
            <div className="dialog-actions">
              <button className="btn" onClick={() => setAlert(null)} data-testid="legacy-alert-ok">
                ok
              </button>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
