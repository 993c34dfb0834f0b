// The root of the interface: gate, ceremony or the open journal; owner of the entries, the kept
// reflections and the Playground draft that every screen shares.
import {
  BookOpen, ChartColumn, Lock, LockOpen, Mail, PenLine, Quote, Settings, Sun, Wind,
} from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { DreamScreen } from "../journal/DreamScreen";
import { MirrorScreen } from "../journal/MirrorScreen";
import { PlaygroundScreen } from "../journal/PlaygroundScreen";
import { ReflectionsScreen } from "../journal/ReflectionsScreen";
import { TodayScreen } from "../journal/TodayScreen";
import { fromStoredReflection, toStoredReflection } from "../journal/reflections";
import { PatternsScreen } from "../insight/PatternsScreen";
import { EchoesScreen } from "../screens/EchoesScreen";
import { EntryView } from "../screens/EntryView";
import { FloatDialog } from "../screens/FloatDialog";
import { LegacyScreen } from "../screens/LegacyScreen";
import { LetterComposer } from "../screens/LetterComposer";
import { SettingsScreen } from "../screens/SettingsScreen";
import { VaultScreen } from "../screens/VaultScreen";
import { startAutoLock, parseAutoLockMode } from "./autolock";
import { backend } from "./backend";
import { hostStore, inShell } from "./bridge";
import { Ceremony } from "./Ceremony";
import { clearFindHighlights, FindBar } from "./FindBar";
import { Gate } from "./Gate";
import { local, todayKey } from "./helpers";
import {
  emptyDraft, firstEntry, parseStoredEntries, pendingCapsules, prependImported, quoteDraft,
  removeEntries, sampleEntries, toScreenEntry, upsertEntry, wipePausedMessage,
} from "./journal";
import type {
  AutoLockMode, Draft, Entry, LetterTarget, PendingPassage, PrivacyMode, QueuedLetter, Reflection,
  Screen, TabId,
} from "./types";

export type View = "locked" | "ceremony" | "open";

export const TABS: { id: TabId; label: string; icon: LucideIcon }[] = [
  { id: "today", label: "Today", icon: Sun },
  { id: "playground", label: "Playground", icon: PenLine },
  { id: "reflections", label: "Reflections", icon: Quote },
  { id: "patterns", label: "Patterns", icon: ChartColumn },
  { id: "echoes", label: "Echoes", icon: Wind },
  { id: "legacy", label: "Legacy", icon: Mail },
  { id: "vault", label: "Vault", icon: BookOpen },
  { id: "settings", label: "Settings", icon: Settings },
];

const PRIVACY_LABELS: Record<PrivacyMode, string> = {
  local: "LOCAL ONLY",
  mirror: "PRIVATE MIRROR · ZDR",
  future: "FULLY LOCAL · ON-DEVICE",
};

function isReflectionList(value: unknown): value is Reflection[] {
  return Array.isArray(value) && value.every((r) => !!r && typeof r === "object");
}

export function App() {
  const [view, setView] = useState<View>("locked");
  const [tab, setTab] = useState<Screen>("today");
  const [entries, setEntriesState] = useState<Entry[]>([]);
  const [reflections, setReflectionsState] = useState<Reflection[]>([]);
  const [openEntry, setOpenEntry] = useState<Entry | null>(null);
  const [pendingMirror, setPendingMirror] = useState<PendingPassage | null>(null);
  const [pendingDream, setPendingDream] = useState<PendingPassage | null>(null);
  const [floatPassage, setFloatPassage] = useState<string | null>(null);
  const [letterTarget, setLetterTarget] = useState<LetterTarget | null>(null);
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const [privacyMode, setPrivacyMode] = useState<PrivacyMode>("mirror");
  const [autoLockMode, setAutoLockModeState] = useState<AutoLockMode>("manual");
  const [vaultKnown, setVaultKnown] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [findOpen, setFindOpen] = useState(false);
  const [findQuery, setFindQuery] = useState("");
  const [findFocus, setFindFocus] = useState(0);
  const [notice, setNotice] = useState<string | null>(null);

  // Routines compute the next list from the latest one, not from a stale render.
  const entriesRef = useRef<Entry[]>([]);
  const reflectionsRef = useRef<Reflection[]>([]);
  const pendingRef = useRef<{ mirror: PendingPassage | null; dream: PendingPassage | null }>({
    mirror: null,
    dream: null,
  });
  pendingRef.current = { mirror: pendingMirror, dream: pendingDream };

  const setEntries = useCallback((next: Entry[]) => {
    entriesRef.current = next;
    setEntriesState(next);
  }, []);
  const setReflections = useCallback((next: Reflection[]) => {
    reflectionsRef.current = next;
    setReflectionsState(next);
  }, []);

  // Start-up, once per window.
  useEffect(() => {
    let live = true;
    (async () => {
      if (inShell()) {
        const exists = await backend.vaultExists();
        if (!live) return;
        setVaultKnown(exists);
        if (!exists) {
          setEntries(sampleEntries());
          setView("ceremony");
        }
      } else {
        const stored = parseStoredEntries(await hostStore.getJson("veyra:entries"));
        if (!live) return;
        if (stored) {
          setEntries(stored);
          setVaultKnown(true);
        } else {
          setEntries(sampleEntries());
          setVaultKnown(false);
          setView("ceremony");
        }
      }
      const storedReflections = await hostStore.getJson("veyra:reflections");
      const storedMode = parseAutoLockMode(await hostStore.get("veyra:autolock"));
      if (!live) return;
      if (isReflectionList(storedReflections)) setReflections(storedReflections);
      if (storedMode) setAutoLockModeState(storedMode);
      setLoaded(true);
    })().catch((err) => {
      console.error("start-up:", err);
      if (live) setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [setEntries, setReflections]);

  const reload = useCallback(async () => {
    if (!inShell()) return;
    const stored = (await backend.loadEntries()) ?? [];
    setEntries(stored.map(toScreenEntry));
    const kept = (await backend.loadReflections()) ?? [];
    setReflections(kept.map(fromStoredReflection));
  }, [setEntries, setReflections]);

  const writePreviewEntries = (list: Entry[]) => {
    if (!inShell()) void hostStore.set("veyra:entries", JSON.stringify(list));
  };

  // ---- entry persistence: the screen list first, then the backend ----
  const upsert = useCallback(
    (entry: Entry) => {
      const next = upsertEntry(entriesRef.current, entry);
      setEntries(next);
      setDraft((d) => ({ ...d, savedAsId: entry.id }));
      // The Playground waits on the result before it removes a copy filed under an older date.
      if (inShell()) return backend.saveEntry(entry);
      writePreviewEntries(next);
    },
    [setEntries],
  );

  const deleteOne = useCallback(
    (entry: Entry) => {
      const next = removeEntries(entriesRef.current, [entry.id]);
      setEntries(next);
      setOpenEntry(null);
      setTab("vault");
      if (inShell()) void backend.deleteEntry(entry.id, entry.date);
      else writePreviewEntries(next);
    },
    [setEntries],
  );

  const deleteMany = useCallback(
    (ids: string[]) => {
      const idSet = new Set(ids);
      const removed = entriesRef.current.filter((e) => idSet.has(e.id));
      const next = removeEntries(entriesRef.current, idSet);
      setEntries(next);
      if (inShell()) void Promise.all(removed.map((e) => backend.deleteEntry(e.id, e.date)));
      else writePreviewEntries(next);
    },
    [setEntries],
  );

  const importEntries = useCallback(
    async (imported: Entry[]) => {
      const next = prependImported(entriesRef.current, imported);
      setEntries(next);
      if (!inShell()) {
        writePreviewEntries(next);
        return;
      }
      for (const e of imported) await backend.saveEntry(e);
    },
    [setEntries],
  );

  const clearDraft = useCallback(() => setDraft(emptyDraft()), []);

  const keepReflection = useCallback(
    (r: Reflection) => {
      const { mirror, dream } = pendingRef.current;
      const kept: Reflection = { ...r, entryId: mirror?.id ?? dream?.id ?? null };
      const next = [kept, ...reflectionsRef.current];
      setReflections(next);
      if (inShell()) void backend.saveReflection(toStoredReflection(kept));
      else void hostStore.set("veyra:reflections", JSON.stringify(next));
    },
    [setReflections],
  );

  const reflectInPlayground = useCallback((text: string) => {
    setDraft(quoteDraft(text));
    setTab("playground");
  }, []);

  // ---- lock, auto-lock, wipe ----
  const lock = useCallback(async () => {
    setView("locked");
    setOpenEntry(null);
    setPendingMirror(null);
    setPendingDream(null);
    setFloatPassage(null);
    setLetterTarget(null);
    setFindOpen(false);
    setTab("today");
    await backend.lockVault();
  }, []);

  useEffect(() => {
    if (view !== "open" || autoLockMode === "manual") return;
    return startAutoLock(autoLockMode, () => void lock());
  }, [view, autoLockMode, lock]);

  const setAutoLockMode = useCallback((mode: AutoLockMode) => {
    setAutoLockModeState(mode);
    void hostStore.set("veyra:autolock", mode);
  }, []);

  const wipe = useCallback(
    async (keepCapsulesAlive: boolean) => {
      setEntries([]);
      setReflections([]);
      setOpenEntry(null);
      // The draft is journal text too; it must not outlive the vault it was written in.
      setDraft(emptyDraft());
      if (!inShell()) {
        await hostStore.delete("veyra:entries");
        await hostStore.delete("veyra:reflections");
        return;
      }
      if (!keepCapsulesAlive) {
        const queue = (await backend.legacyQueueLoad()) ?? [];
        const failed: QueuedLetter[] = [];
        for (const letter of pendingCapsules(queue)) {
          const ok = await backend.legacyTimeCapsuleCancel(String(letter.serverId)).catch(() => false);
          if (!ok) failed.push(letter);
        }
        if (failed.length > 0) {
          setNotice(wipePausedMessage(failed));
          return;
        }
      }
      await backend.wipeVault();
      setVaultKnown(false);
      setFindOpen(false);
      setTab("today");
      setView("ceremony");
    },
    [setEntries, setReflections],
  );

  // ---- gate and ceremony ----
  const tryUnlock = useCallback(
    async (passphrase: string): Promise<string | null> => {
      if (!vaultKnown) {
        setView("ceremony");
        return null;
      }
      const r = await backend.unlockVault(passphrase);
      if (!r.ok) return "Wrong passphrase.";
      await reload();
      setView("open");
      return null;
    },
    [vaultKnown, reload],
  );

  const seal = useCallback(async (passphrase: string): Promise<string | null> => {
    const r = await backend.unlockVault(passphrase);
    if (!r.ok) return r.error || "vault could not be initialized.";
    setVaultKnown(true);
    return null;
  }, []);

  const finishCeremony = useCallback(
    async (text: string) => {
      const entry = firstEntry(text);
      local.set("vr-show-import-cta", "true");
      if (entry) {
        const next = upsertEntry(entriesRef.current, entry);
        setEntries(next);
        if (inShell()) {
          const ok = await backend.saveEntry(entry).catch(() => false);
          if (!ok) console.error("first-entry save failed:", entry.id);
        } else {
          writePreviewEntries(next);
        }
      }
      await reload();
      setTab("today");
      setView("open");
    },
    [reload, setEntries],
  );

  // ---- find bar: Ctrl/Cmd-F, never the webview's own find ----
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        if (view === "open") {
          setFindOpen(true);
          setFindFocus((n) => n + 1);
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [view]);

  const closeFind = useCallback(() => {
    setFindOpen(false);
    clearFindHighlights();
  }, []);

  const goTab = (id: TabId) => {
    setPendingMirror(null);
    setPendingDream(null);
    setOpenEntry(null);
    setTab(id);
  };

  if (view === "locked") return <Gate onTry={tryUnlock} />;
  if (view === "ceremony") return <Ceremony onSeal={seal} onFinish={finishCeremony} />;

  const closeReading = () => {
    setPendingMirror(null);
    setPendingDream(null);
    setTab(openEntry ? "entry" : "today");
  };
  const toPassage = (e: Entry): PendingPassage => ({ text: e.text, date: e.date, id: e.id });

  let screen: ReactNode;
  switch (tab) {
    case "today":
      screen = <TodayScreen entries={entries} reflections={reflections} onOpenPlayground={() => setTab("playground")} />;
      break;
    case "playground":
      screen = (
        <PlaygroundScreen
          draft={draft}
          setDraft={setDraft}
          entries={entries}
          onSave={upsert}
          onClear={clearDraft}
          onFloat={setFloatPassage}
          onKeep={keepReflection}
        />
      );
      break;
    case "reflections":
      screen = (
        <ReflectionsScreen
          reflections={reflections}
          entries={entries}
          onOpenEntryById={(id) => {
            const e = entriesRef.current.find((x) => x.id === id);
            if (e) {
              setOpenEntry(e);
              setTab("entry");
            }
          }}
          onReflectInPlayground={reflectInPlayground}
        />
      );
      break;
    case "patterns":
      screen = <PatternsScreen entries={entries} />;
      break;
    case "echoes":
      screen = <EchoesScreen onKeep={keepReflection} onReflectInPlayground={reflectInPlayground} />;
      break;
    case "legacy":
      screen = (
        <LegacyScreen
          onCompose={() => setLetterTarget({ entry: null, existingItem: null })}
          onEdit={(letter) => setLetterTarget({ entry: null, existingItem: letter })}
        />
      );
      break;
    case "settings":
      screen = (
        <SettingsScreen
          entries={entries}
          privacyMode={privacyMode}
          setPrivacyMode={setPrivacyMode}
          autoLockMode={autoLockMode}
          setAutoLockMode={setAutoLockMode}
          onWipe={(keep) => void wipe(keep)}
          onImport={(list) => void importEntries(list)}
          onLock={() => void lock()}
        />
      );
      break;
    case "mirror":
      screen = <MirrorScreen pending={pendingMirror} onKeep={keepReflection} onClose={closeReading} />;
      break;
    case "dream":
      screen = <DreamScreen pending={pendingDream} onKeep={keepReflection} onClose={closeReading} />;
      break;
    case "entry":
    case "vault":
      screen =
        tab === "entry" && openEntry ? (
          <EntryView
            entry={openEntry}
            reflections={reflections.filter((r) => r.entryId === openEntry.id)}
            onBack={() => {
              setOpenEntry(null);
              setTab("vault");
            }}
            onMirror={(e) => {
              setPendingMirror(toPassage(e));
              setTab("mirror");
            }}
            onDream={(e) => {
              setPendingDream(toPassage(e));
              setTab("dream");
            }}
            onFloat={setFloatPassage}
            onSendAsLetter={(e) => setLetterTarget({ entry: e, existingItem: null })}
            onDelete={deleteOne}
          />
        ) : (
          <VaultScreen
            entries={entries}
            onOpenEntry={(e) => {
              setOpenEntry(e);
              setTab("entry");
            }}
            onDeleteMany={deleteMany}
          />
        );
      break;
  }

  const activeTab: TabId | null = TABS.some((t) => t.id === tab) ? (tab as TabId) : tab === "entry" ? "vault" : null;

  return (
    <div className="app-grid" data-testid="app-open">
      <aside className="sidebar">
        <div className="brand">
          <span className="brand-dot" />
          <span className="brand-name">
            Vey<em>ra</em>
          </span>
          {!inShell() && <span className="preview-badge">preview</span>}
        </div>
        <nav className="nav">
          {TABS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              className={`nav-item${activeTab === id ? " active" : ""}`}
              onClick={() => goTab(id)}
              title={label}
              aria-current={activeTab === id ? "page" : undefined}
              data-testid={`tab-${id}`}
            >
              <Icon size={16} strokeWidth={1.5} />
              <span className="nav-label">{label}</span>
            </button>
          ))}
          <div className="nav-divider" />
          <button className="nav-item" onClick={() => void lock()} title="lock vault" data-testid="lock">
            <Lock size={16} strokeWidth={1.5} />
            <span className="nav-label">lock vault</span>
          </button>
        </nav>
        <div className="sidebar-foot">
          <div className="open-line">
            <LockOpen size={12} strokeWidth={1.6} />
            vault open
          </div>
          <div>v0.2 · prototype</div>
        </div>
      </aside>

      <main className="main">
        <header className="topbar">
          <div className="topbar-left">
            <span className="breath-dot" />
            <span className={`mode-${privacyMode}`} data-testid="privacy-label">
              {PRIVACY_LABELS[privacyMode]}
            </span>
          </div>
          <div className="topbar-right">
            <span>{todayKey()}</span>
            <span data-testid="entry-count">{entries.length} entries</span>
            <span data-testid="reflection-count">{reflections.length} reflections</span>
            <button className="icon-button" onClick={() => void lock()} title="Lock vault now" data-testid="quick-lock">
              <Lock size={14} strokeWidth={1.6} />
            </button>
          </div>
        </header>
        {loaded ? screen : <p className="opening-line">opening the vault…</p>}
      </main>

      {floatPassage !== null && <FloatDialog passage={floatPassage} onClose={() => setFloatPassage(null)} />}
      {letterTarget !== null && (
        <LetterComposer
          target={letterTarget}
          onClose={() => setLetterTarget(null)}
          onQueued={() => {
            setLetterTarget(null);
            setTab("legacy");
          }}
        />
      )}
      {notice !== null && (
        <div className="dialog-veil" onClick={() => setNotice(null)}>
          <div className="dialog danger" role="alertdialog" onClick={(e) => e.stopPropagation()} data-testid="notice">
            <p className="reading-text" style={{ whiteSpace: "pre-wrap" }}>
              {notice}
            </p>
            <div className="dialog-actions">
              <button className="btn" onClick={() => setNotice(null)} data-testid="notice-dismiss">
                ok
              </button>
            </div>
          </div>
        </div>
      )}
      {findOpen && <FindBar query={findQuery} setQuery={setFindQuery} onClose={closeFind} focusKey={findFocus} />}
    </div>
  );
}
