// Legacy: the queue of letters, grouped by when they go out, with the actions each group allows.
import { Mail, Send } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { backend, errorText } from "../base/backend";
import { inShell } from "../base/bridge";
import { Dialog } from "../base/Dialog";
import type { LegacyProps } from "../base/screenProps";
import {
  GROUPS, capsuleServerIds, clock, groupLetters, letterExcerpt, recipientLine, releaseDateFor,
  releasedNow, ruleDescription, serverStates, textCapsulePayload,
} from "./letters";
import type { GroupId, Letter, ServerState } from "./letters";
import { heldLetters, keepLetters, readLetters } from "./letterQueue";
import "./legacy.css";
import { counted, formatCount } from "../base/numbers";

/** Beyond this many letters, cards out of view skip layout until scrolled to. */
const LONG_QUEUE = 40;
/** Cards drawn with the tab: more than a tall window shows. The rest follow in slices, one
 *  short task each, so the tab is drawn and answering at once however long the queue. */
export const FIRST_CARDS = 16;
const SLICE_CARDS = 24;
const SLICE_GAP_MS = 16;
/** A card's height before it is drawn (see contain-intrinsic-size), so the page's length and
 *  the scroll bar are right while the slices arrive. */
const CARD_ROOM_PX = 184;

type CardAction = "edit" | "cancel" | "release" | "send";

/** The new states, keeping each unchanged one as it was so its card is not drawn again. */
function sameStates(before: Map<string, ServerState>, after: Map<string, ServerState>) {
  for (const [id, s] of after) {
    const b = before.get(id);
    if (b && b.delivered === s.delivered && b.anyOpened === s.anyOpened) after.set(id, b);
  }
  return after;
}

const LetterCard = memo(function LetterCard({
  letter, group, server, act, sending,
}: {
  letter: Letter;
  group: GroupId;
  server: ServerState | undefined;
  act: (action: CardAction, letter: Letter) => void;
  sending: boolean;
}) {
  const onEdit = () => act("edit", letter);
  const onCancel = () => act("cancel", letter);
  const onRelease = () => act("release", letter);
  const onSend = () => act("send", letter);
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
});

export function LegacyScreen({ onCompose, onEdit, queueVersion = 0 }: LegacyProps) {
  const [letters, setLetters] = useState<Letter[]>(() => heldLetters(queueVersion) ?? []);
  const [server, setServer] = useState<Map<string, ServerState>>(new Map());
  const [loading, setLoading] = useState(() => inShell() && heldLetters(queueVersion) === null);
  const [confirming, setConfirming] = useState<Letter | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const [sendingId, setSendingId] = useState<string | null>(null);
  const lettersRef = useRef<Letter[]>(letters);
  const saves = useRef(0);

  const put = useCallback((next: Letter[]) => {
    lettersRef.current = next;
    setLetters(next);
  }, []);

  // The queue this window holds is drawn at once; it is read from the vault when the window
  // holds none for this version.
  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    const savesBefore = saves.current;
    (async () => {
      let queue = heldLetters(queueVersion);
      if (queue) {
        if (queue !== lettersRef.current) put(queue);
      } else {
        queue = await readLetters(queueVersion);
        if (!live) return;
        // A change the tab saved meanwhile is newer than this read.
        if (saves.current === savesBefore) put(queue);
        setLoading(false);
      }
      const ids = capsuleServerIds(lettersRef.current);
      if (ids.length === 0) return;
      const reply = await backend.legacyQueueStatus(ids);
      if (live) setServer((before) => sameStates(before, serverStates(reply)));
    })().catch((err: unknown) => {
      console.error("legacy queue:", err);
      if (live) setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [put, queueVersion]);

  const saveList = useCallback(
    (next: Letter[]) => {
      put(next);
      saves.current++;
      keepLetters(queueVersion, next);
      void backend.legacyQueueSave(next);
    },
    [put, queueVersion],
  );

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

  // The root hands a new onEdit on each of its renders; the cards need not hear of it.
  const editRef = useRef(onEdit);
  useLayoutEffect(() => {
    editRef.current = onEdit;
  }, [onEdit]);

  const releaseLetter = useCallback(
    (letter: Letter) =>
      saveList(lettersRef.current.map((l) => (l.id === letter.id ? releasedNow(l, new Date()) : l))),
    [saveList],
  );

  const sendDraft = useCallback(async (letter: Letter) => {
    const release = letter.releaseDate ?? releaseDateFor(letter.rule, new Date());
    if (!release || letter.rule?.kind === "manual") {
      editRef.current(letter);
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
  }, [saveList]);

  // One stable handler for every card, so drawn cards are not drawn again when a slice is added.
  const act = useCallback(
    (action: CardAction, l: Letter) => {
      if (action === "edit") editRef.current(l);
      else if (action === "cancel") setConfirming(l);
      else if (action === "release") releaseLetter(l);
      else void sendDraft(l);
    },
    [releaseLetter, sendDraft],
  );

  const groups = groupLetters(letters, server, new Date());
  const count = letters.length;

  const [drawn, setDrawn] = useState(FIRST_CARDS);
  useEffect(() => {
    if (drawn >= count) return;
    const t = setTimeout(() => setDrawn((n) => n + SLICE_CARDS), SLICE_GAP_MS);
    return () => clearTimeout(t);
  }, [drawn, count]);
  let budget = drawn;

  return (
    <section className={`screen lg-screen${count > LONG_QUEUE ? " lg-long" : ""}`} data-testid="screen-legacy">
      <header className="lg-head">
        <h1 className="heading">
          <em>Legacy</em>
        </h1>
        <span className="meta-label" data-testid="legacy-count">
          {counted(count, "letter", "letters")} queued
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
          const here = list.slice(0, Math.max(0, budget));
          budget -= here.length;
          const waiting = list.length - here.length;
          return (
            <section key={id} className="lg-group" data-testid={`group-${id}`}>
              <h2 className="section-title">
                {title} · {formatCount(list.length)}
              </h2>
              {here.map((l) => (
                <LetterCard
                  key={l.id}
                  letter={l}
                  group={id}
                  server={l.serverId ? server.get(l.serverId) : undefined}
                  act={act}
                  sending={sendingId === l.id}
                />
              ))}
              {waiting > 0 && <div className="lg-waiting" style={{ height: waiting * CARD_ROOM_PX }} aria-hidden />}
            </section>
          );
        })
      )}

      {confirming && (
        <Dialog role="alertdialog" label="Cancel this letter?" onCancel={() => setConfirming(null)} cardTestId="cancel-dialog">
          <h2 className="heading lg-confirm-heading">
            Cancel this <em>letter</em>?
          </h2>
          <p className="reading-text">
            The letter will be removed from the queue.
            {confirming.mode === "capsule"
              ? " The delivery server holds this letter and its key until its release; cancelling asks it to delete both."
              : ""}
          </p>
          <div className="dialog-actions">
            <button className="btn btn-terra" onClick={() => void cancelLetter(confirming)} data-testid="cancel-yes">
              yes, cancel it
            </button>
            <button className="btn" onClick={() => setConfirming(null)} data-testid="cancel-keep" data-autofocus>
              keep it
            </button>
          </div>
        </Dialog>
      )}
      {alert && (
        <Dialog role="alertdialog" label="Legacy" className="danger" onCancel={() => setAlert(null)} cardTestId="legacy-alert">
          <p className="reading-text">{alert}</p>
          <div className="dialog-actions">
            <button className="btn" onClick={() => setAlert(null)} data-testid="legacy-alert-ok">
              ok
            </button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
