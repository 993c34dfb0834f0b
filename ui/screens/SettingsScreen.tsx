// Settings: the vault facts and import, how readings reach the model, auto-lock, the privacy
// ladder, the promise and the wipe.
import { Check, Cloud, Cpu, HardDrive, Lock, RotateCcw, Trash2, Upload, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useImportBatches } from "../import/importBatches";
import "../import/import.css";
import { planImport } from "../import/importRoutine";
import { BackupsCard } from "../keep/BackupsCard";
import { ExportButton } from "../keep/ExportDialog";
import { PassphraseCard } from "../keep/PassphraseCard";
import { FolderCard } from "../sync/FolderCard";
import { ACCEPTED_TYPES, readPickedFile, type PendingImport } from "../import/pipeline";
import { backend, errorText } from "../base/backend";
import { inShell } from "../base/bridge";
import { Dialog } from "../base/Dialog";
import { local } from "../base/helpers";
import { draftLetters, pendingCapsules } from "../journal/entries";
import type { SettingsProps } from "../base/screenProps";
import type { AutoLockMode, PrivacyMode } from "../base/types";
import { ImportConfirmDialog, ImportPausedDialog, ImportReadingDialog } from "./ImportDialogs";
import { AppearanceCard } from "./AppearanceCard";
import { IntelligenceCard } from "./IntelligenceCard";
import { LocalModelCard } from "./LocalModelCard";
import type { LocalChoice } from "../base/readingRoute";
import "./settings.css";
import { counted, formatCount } from "../base/numbers";

export const AUTO_LOCK_OPTIONS: { mode: AutoLockMode; label: string; description: string }[] = [
  { mode: "manual", label: "Manual only", description: "I'll lock it myself. Recommended." },
  {
    mode: "sleep",
    label: "On long absence",
    description: "After the window has been hidden for 5 minutes. Doesn't fire when you just switch apps.",
  },
  { mode: "15min", label: "After 15 minutes idle", description: "Quick coffee-break protection." },
  { mode: "1hour", label: "After 1 hour idle", description: "A reasonable middle." },
];

const LADDER: { mode: PrivacyMode; title: string; description: string; icon: typeof HardDrive; available: boolean }[] = [
  { mode: "local", title: "Local Only", description: "No AI. Just the journal.", icon: HardDrive, available: true },
  {
    mode: "mirror",
    title: "Hybrid Private Mirror",
    description: "Claude under ZDR. You initiate, only the passage travels.",
    icon: Cloud,
    available: true,
  },
  {
    mode: "future",
    title: "Fully Local Mirror",
    description: "On-device inference. The default we are building toward.",
    icon: Cpu,
    available: true,
  },
];

const plural = (n: number, word: string) => counted(n, word, `${word}s`);

export function WipeDialog({
  onWipe,
  onCancel,
}: {
  onWipe: (keepCapsulesAlive: boolean) => void;
  onCancel: () => void;
}) {
  const [counts, setCounts] = useState({ capsules: 0, drafts: 0 });

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const queue = (await backend.legacyQueueLoad()) ?? [];
        if (live) setCounts({ capsules: pendingCapsules(queue).length, drafts: draftLetters(queue).length });
      } catch {
        /* counting never blocks the dialog */
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const { capsules, drafts } = counts;
  return (
    <Dialog role="alertdialog" label="Permanently wipe the vault?" className="danger" onCancel={onCancel} cardTestId="wipe-dialog">
      <h2 className="heading">
        Permanently <i>wipe</i> <span className="terra">the vault?</span>
      </h2>
      <p className="reading-text">Every entry, every reflection. There is no recovery. There is no copy on a server.</p>
      {(capsules > 0 || drafts > 0) && (
        <div className="tinted" data-testid="wipe-letters">
          <div className="card-title">YOUR LETTERS</div>
          {drafts > 0 && (
            <p>
              <b>{plural(drafts, "draft")}</b>
              {drafts === 1 ? " lives" : " live"} only in this vault. Drafts will be lost when you wipe — they
              aren't stored anywhere else.
            </p>
          )}
          {capsules > 0 && (
            <p>
              <b>{plural(capsules, "time capsule")}</b>
              {capsules === 1 ? " lives" : " live"} on the legacy server.{" "}
              {capsules === 1 ? "It can keep going" : "They can keep going"} on {capsules === 1 ? "its" : "their"}{" "}
              own — that's what makes them time capsules. You decide:
            </p>
          )}
          <p className="italic ink-mute" style={{ fontSize: 13.5 }}>
            After the wipe you'll lose the IDs needed to manage {capsules > 0 ? "these capsules" : "anything"}, so
            this is your last chance to choose.
          </p>
        </div>
      )}
      <div className="dialog-actions">
        {capsules > 0 ? (
          <>
            <button className="btn" onClick={() => onWipe(true)} data-testid="wipe-keep-capsules">
              keep capsule letters alive
            </button>
            <button className="btn btn-terra" onClick={() => onWipe(false)} data-testid="wipe-cancel-capsules">
              <Trash2 size={13} /> cancel them too
            </button>
          </>
        ) : (
          <button className="btn btn-terra" onClick={() => onWipe(false)} data-testid="wipe-confirm">
            <Trash2 size={13} /> wipe everything
          </button>
        )}
        <button className="btn btn-ghost" onClick={onCancel} data-testid="wipe-dismiss" data-autofocus>
          cancel
        </button>
      </div>
    </Dialog>
  );
}

const CTA_KEY = "vr-show-import-cta";

/** This session's imports, each of which can still be taken back. */
function SessionImports({ onUndo }: { onUndo: (batch: string) => Promise<void> }) {
  const batches = useImportBatches().filter((b) => !b.undone);
  const [busy, setBusy] = useState<string | null>(null);
  if (batches.length === 0) return null;
  return (
    <div className="import-batches" data-testid="import-batches">
      <span className="meta-label">imported this session</span>
      {batches.map((b) => (
        <div className="import-batch" key={b.id} data-testid="import-batch">
          <span className="italic">
            {b.fileName} · {counted(b.entries.length, "entry", "entries")}
          </span>
          <button
            className="btn btn-ghost"
            disabled={busy !== null}
            onClick={() => {
              setBusy(b.id);
              void onUndo(b.id).finally(() => setBusy(null));
            }}
            data-testid="import-batch-undo"
          >
            <RotateCcw size={13} /> {busy === b.id ? "taking it back" : "undo this import"}
          </button>
        </div>
      ))}
    </div>
  );
}

/** The picked file's way to a confirmation: the busy dialog, then the confirmation or a pause. */
function useImportPicker(shell: boolean) {
  const [reading, setReading] = useState<{ fileName: string; found: number } | null>(null);
  const [pending, setPending] = useState<PendingImport | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const pick = async (file: File) => {
    setReading({ fileName: file.name, found: 0 });
    const outcome = await readPickedFile(file, {
      shell,
      onProgress: (found) => {
        if (live.current) setReading({ fileName: file.name, found });
      },
    });
    if (!live.current) return;
    setReading(null);
    if (outcome.pending) setPending(outcome.pending);
    else setMessage(outcome.message);
  };
  return { reading, pending, setPending, message, setMessage, pick };
}

export function SettingsScreen({
  entries,
  privacyMode,
  setPrivacyMode,
  autoLockMode,
  setAutoLockMode,
  onWipe,
  onImport,
  onUndoImport,
  onLock,
}: SettingsProps) {
  const [wipeOpen, setWipeOpen] = useState(false);
  const [localOpen, setLocalOpen] = useState(false);
  const [ladderError, setLadderError] = useState("");
  const [lastLocal, setLastLocal] = useState<LocalChoice | null>(null);
  useEffect(() => {
    let live = true;
    void backend.intelligenceRoute().then((r) => {
      if (live && r?.local_url && r.local_model) setLastLocal({ url: r.local_url, model: r.local_model });
    });
    return () => {
      live = false;
    };
  }, [privacyMode]);
  const chooseRung = (mode: PrivacyMode) => {
    setLadderError("");
    if (mode === "future") {
      setLocalOpen(true);
      return;
    }
    setLocalOpen(false);
    setPrivacyMode(mode).catch((err: unknown) => setLadderError(errorText(err, "the choice could not be kept.")));
  };
  const [showInvite, setShowInvite] = useState(() => local.get(CTA_KEY) === "true");
  const picker = useRef<HTMLInputElement>(null);
  const shell = inShell();
  const { reading, pending, setPending, message, setMessage, pick } = useImportPicker(shell);
  // What the confirmation counts is what is written: one plan, made again when the list changes.
  const plan = useMemo(() => (pending ? planImport(entries, pending.entries) : null), [entries, pending]);

  const dismissInvite = () => {
    setShowInvite(false);
    local.remove(CTA_KEY);
  };
  const openPicker = () => picker.current?.click();

  return (
    <section className="screen settings" data-testid="screen-settings">
      <h1 className="heading">
        <em>Settings</em>
      </h1>
      <p className="subline">Vault, privacy, lock, and the intelligence ladder.</p>

      <input
        ref={picker}
        type="file"
        accept={ACCEPTED_TYPES}
        hidden
        data-testid="import-picker"
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Emptied at once so that choosing the same file again fires again.
          e.target.value = "";
          if (file) void pick(file);
        }}
      />

      {showInvite && (
        <div className="import-invite" data-testid="import-invite">
          <button className="icon-button invite-close" onClick={dismissInvite} aria-label="dismiss" title="dismiss">
            <X size={14} />
          </button>
          <div className="meta-label terra invite-kicker">ONE THING</div>
          <p className="invite-lede">If you have a journal kept elsewhere, you can bring it home.</p>
          <p className="invite-text">
            Word documents, PDFs, plain text, markdown, RTF, Day One JSON exports, email archives — pick a file and the
            entries join your encrypted vault.
          </p>
          <button
            className="btn btn-primary"
            onClick={() => {
              openPicker();
              dismissInvite();
            }}
            data-testid="import-invite-go"
          >
            <Upload size={13} /> import your journal
          </button>
        </div>
      )}

      <div className="grid-2 settings-grid">
        <div className="card">
          <div className="card-title">Vault</div>
          <dl className="settings-facts">
            <dt>entries</dt>
            <dd data-testid="vault-entry-count">{formatCount(entries.length)}</dd>
            <dt>encryption</dt>
            <dd className={shell ? "terra" : "ink-faint"}>{shell ? "XChaCha20-Poly1305" : "preview · not encrypted"}</dd>
            <dt>storage</dt>
            <dd>{shell ? "local folder" : "browser"}</dd>
            <dt>cloud sync</dt>
            <dd>off</dd>
            <dt>account</dt>
            <dd>none</dd>
          </dl>
          <div className="card-actions">
            <ExportButton />
            <button className="btn" onClick={openPicker} data-testid="import-journal">
              <Upload size={13} /> import journal
            </button>
          </div>
          {onUndoImport && <SessionImports onUndo={onUndoImport} />}
        </div>

        <IntelligenceCard privacyMode={privacyMode} />

        <div className="card">
          <div className="card-title">Auto-lock</div>
          <p className="italic ink-mute card-lede">When the vault re-locks itself.</p>
          {AUTO_LOCK_OPTIONS.map((o) => (
            <button
              key={o.mode}
              className={`option-row${autoLockMode === o.mode ? " chosen" : ""}`}
              onClick={() => setAutoLockMode(o.mode)}
              aria-pressed={autoLockMode === o.mode}
              data-testid={`autolock-${o.mode}`}
            >
              <span>
                <span className="option-label">{o.label}</span>
                <br />
                <span className="option-desc">{o.description}</span>
              </span>
              {autoLockMode === o.mode && <Check size={14} className="terra" />}
            </button>
          ))}
          <div className="card-actions">
            <button className="btn btn-terra" onClick={onLock} data-testid="settings-lock-now">
              <Lock size={13} /> lock now
            </button>
          </div>
        </div>

        <AppearanceCard />
      </div>

      <div className="grid-2 settings-grid">
        <PassphraseCard />
        <BackupsCard onRestored={onLock} />
        <FolderCard onLocked={onLock} />
      </div>

      <div className="section-title">Intelligence ladder</div>
      <div className="ladder">
        {LADDER.map(({ mode, title, description, icon: Icon, available }) => (
          <button
            key={mode}
            className={`ladder-step${privacyMode === mode ? " chosen" : ""}${available ? "" : " unavailable"}`}
            disabled={!available}
            aria-pressed={privacyMode === mode}
            onClick={() => available && chooseRung(mode)}
            data-testid={`privacy-${mode}`}
          >
            <Icon size={18} strokeWidth={1.5} />
            <span className="option-label">{title}</span>
            <span className="option-desc">{description}</span>
            {!available && <span className="meta-label soon-tag">SOON</span>}
          </button>
        ))}
      </div>
      {ladderError && (
        <p className="terra key-error" data-testid="ladder-error">
          {ladderError}
        </p>
      )}
      {localOpen && (
        <LocalModelCard
          current={lastLocal}
          onChoose={(choice) => setPrivacyMode("future", choice)}
          onClose={() => setLocalOpen(false)}
        />
      )}

      <div className="section-title">The promise</div>
      <p className="promise-quote">
        {'"Your journal belongs to you. You choose how much intelligence touches it."'}
      </p>
      <p className="promise-text">
        We do not train on your words. We do not log your prompts. The Mirror is transient — you initiate it, only the
        selected passage travels, and nothing is stored on our side. The long-term destination is on-device inference:
        a private companion that learns your language without ever leaving your machine.
      </p>

      <div className="section-title terra">Danger zone</div>
      <p>Permanently delete every entry from this device. There is no recovery.</p>
      <button className="btn btn-terra" onClick={() => setWipeOpen(true)} data-testid="wipe-vault">
        <Trash2 size={13} /> wipe vault
      </button>

      {wipeOpen && (
        <WipeDialog
          onCancel={() => setWipeOpen(false)}
          onWipe={(keep) => {
            setWipeOpen(false);
            onWipe(keep);
          }}
        />
      )}
      {reading && <ImportReadingDialog fileName={reading.fileName} found={reading.found} />}
      {message !== null && <ImportPausedDialog message={message} onDismiss={() => setMessage(null)} />}
      {pending && plan && (
        <ImportConfirmDialog
          pending={pending}
          alreadyThere={plan.skipped}
          onCancel={() => setPending(null)}
          onImport={() => {
            setPending(null);
            onImport(plan, pending.fileName);
          }}
        />
      )}
    </section>
  );
}
