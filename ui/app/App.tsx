// The root of the interface: gate, ceremony or the open journal. It only wires the journal, the
// navigation and the screen table together; each of those lives in its own file.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { ImportProgressPanel } from "../import/ImportProgressPanel";
import type { ImportProgress } from "../import/importRoutine";
import { KeptPatterns } from "../insight/KeptPatterns";
import { onPatternsProgress, partReady, preparePatterns } from "../insight/patterns";
import { DailyBackup } from "../keep/DailyBackup";
import { usePhotoSweep } from "../base/photos";
import { keep } from "../keep/keepBackend";
import { FloatDialog } from "../screens/FloatDialog";
import { LetterComposer } from "../screens/LetterComposer";
import { forgetLetters, prefetchLetters } from "../screens/letterQueue";
import { SyncWatch } from "../sync/SyncWatch";
import { sync } from "../sync/syncBackend";
import { parseAutoLockMode, startAutoLock } from "./autolock";
import { backend, BackendError, errorKind, errorText } from "../base/backend";
import { modeOfRoute, ReadingsOff, routeOfMode, type LocalChoice } from "../base/readingRoute";
import { hostStore, inShell } from "../base/bridge";
import { Ceremony } from "./Ceremony";
import { useFindBar } from "./FindBar";
import { NoticeDialog, Sidebar, Topbar, UnreadableNotice } from "./Frame";
import { Gate, type GateAction } from "./Gate";
import { local } from "../base/helpers";
import { dropAllReadings } from "../base/readingKeep";
import { entryCount, findById, firstEntry, isWhole, pendingCapsules, sampleEntries, wipePausedMessage, wipeUnreadQueueMessage } from "../journal/entries";
import { navItemFor, OpeningLine, screenDef } from "./screens";
import type { ScreenContext } from "./screens";
import { useDraftKeeper } from "./useDraftKeeper";
import { useJournal } from "./useJournal";
import { handOver, isDraftEmpty, parseDraftPayload } from "../journal/playground";
import { Dialog } from "../base/Dialog";
import { useNavigation } from "./useNavigation";
import type { AutoLockMode, Draft, Entry, LetterTarget, PrivacyMode, QueuedLetter, Reflection, StoredEntry, StoredReflection } from "../base/types";
import { toScreenEntry } from "../journal/entries";
import { fromStoredReflection } from "../journal/reflections";
import { counted } from "../base/numbers";

/** How long "deleted · undo" stays. */
export const UNDO_MS = 8000;

type View = "locked" | "ceremony" | "open";


export function App() {
  const [view, setView] = useState<View>("locked");
  const [vaultKnown, setVaultKnown] = useState(true);
  const [loaded, setLoaded] = useState(false);
  usePhotoSweep(loaded);
  const [privacyMode, setPrivacyModeState] = useState<PrivacyMode>("mirror");
  const [autoLockMode, setAutoLockModeState] = useState<AutoLockMode>("manual");
  const [floatPassage, setFloatPassage] = useState<string | null>(null);
  const [letterTarget, setLetterTarget] = useState<LetterTarget | null>(null);
  const [queueVersion, setQueueVersion] = useState(0);
  const [notice, setNotice] = useState<string | null>(null);
  const [gateNotice, setGateNotice] = useState<string | null>(null);
  const [gateAction, setGateAction] = useState<GateAction | null>(null);
  const [importProgress, setImportProgress] = useState<ImportProgress | null>(null);
  const journal = useJournal();
  const keeper = useDraftKeeper(journal, view === "open");
  // A draft waiting to replace the one being written, once the user says so.
  const [replacing, setReplacing] = useState<{ then: () => void } | null>(null);
  const [searchWords, setSearchWords] = useState<string[]>([]);
  const [undo, setUndo] = useState<{ entries: Entry[]; reflections: Reflection[] } | null>(null);
  const nav = useNavigation();
  const find = useFindBar(view === "open");
  const { reload, show, loadPreview, empty, setDraft, clearDraft } = journal;
  const go = nav.go;
  const closeFind = find.close;
  const bumpQueue = useCallback(() => setQueueVersion((n) => n + 1), []);
  // Takes an import back; the panel, when it shows that import, says how it went.
  const undoImport = useCallback(
    async (batch: string) => {
      const { removed, error } = await journal.undoImport(batch);
      setImportProgress((p) =>
        p && p.batch === batch ? { ...p, undone: removed, ...(error !== undefined ? { undoError: error } : {}) } : p,
      );
      if (error !== undefined) setNotice(`Could not take the whole import back: ${error}`);
    },
    [journal],
  );
  // Patterns only ever reads a whole list: the last one that was complete.
  const listed = isWhole(journal);
  const [whole, setWhole] = useState(journal.entries);
  if (listed && whole !== journal.entries) setWhole(journal.entries);
  // Or, before the list is whole, the figures this machine kept for the same listing.
  const early = useSyncExternalStore(onPatternsProgress, () => !listed && partReady(journal.entries));

  // Start-up, once per window.
  useEffect(() => {
    let live = true;
    (async () => {
      let exists: boolean;
      if (inShell()) exists = await backend.vaultExists();
      else exists = (await loadPreview()) !== null;
      const storedMode = parseAutoLockMode(await hostStore.get("veyra:autolock"));
      if (!live) return;
      setVaultKnown(exists);
      if (!exists) {
        show(sampleEntries());
        setView("ceremony");
      }
      if (storedMode) setAutoLockModeState(storedMode);
      setLoaded(true);
    })().catch((err: unknown) => {
      console.error("start-up:", errorText(err));
      if (live) setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [loadPreview, show]);

  // The ladder is the vault's reading route: read at unlock, sealed when a rung is chosen.
  const readRoute = useCallback(async () => {
    const r = await backend.intelligenceRoute();
    if (r) setPrivacyModeState(modeOfRoute(r.route));
  }, []);
  const setPrivacyMode = useCallback(async (mode: PrivacyMode, chosen?: LocalChoice) => {
    if (inShell()) {
      const route = routeOfMode(mode);
      await backend.setIntelligenceRoute(
        route === "local" && chosen ? { route, local_url: chosen.url, local_model: chosen.model } : { route },
      );
    }
    setPrivacyModeState(mode);
  }, []);

  // ---- lock, auto-lock, wipe ----
  const closeAll = useCallback(() => {
    setFloatPassage(null);
    setLetterTarget(null);
    closeFind();
    go("today");
  }, [closeFind, go]);

  const lock = useCallback(async () => {
    // What the keeper waits to write is sent now, ahead of the lock.
    const kept = keeper.flush();
    setView("locked");
    setUndo(null);
    closeAll();
    empty(true);
    await kept;
    await backend.lockVault();
    // A draft the vault holds comes back at the next unlock; the window need not keep its words.
    if (keeper.release()) clearDraft();
    // The journal's state and readings are let go by now; the engine is asked for a full
    // collection and its memory back (the page module runs it at most every 10 s).
    setTimeout(() => (globalThis as { __veyra_give_back_memory__?: () => boolean }).__veyra_give_back_memory__?.(), 300);
  }, [closeAll, empty, keeper, clearDraft]);

  useEffect(() => {
    if (!undo) return;
    const t = setTimeout(() => setUndo(null), UNDO_MS);
    return () => clearTimeout(t);
  }, [undo]);

  // The Patterns aggregates are worked out in idle moments after each change of the list. While an
  // import is being saved they wait for it: their workers would hold copies of all the new texts
  // while the page still holds the import's own, and the save would share the cores.
  const importSaving = importProgress !== null && !importProgress.finished;
  useEffect(() => {
    if (!importSaving) preparePatterns(whole);
  }, [whole, importSaving]);
  // So is the letter queue, and it leaves memory on lock.
  useEffect(() => (view === "open" && inShell() ? prefetchLetters(queueVersion) : forgetLetters()), [view, queueVersion]);
  // Readings kept across a tab switch hold journal words: they go with the lock too.
  useEffect(() => {
    if (view !== "open") dropAllReadings();
  }, [view]);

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
      if (!inShell()) {
        // Preview keeps the window open on an empty journal.
        empty(false);
        go("today");
        await journal.forgetPreview();
        return;
      }
      if (!keepCapsulesAlive) {
        let queue: unknown[];
        try {
          queue = (await backend.legacyQueueLoad()) ?? [];
        } catch (err) {
          // Without the queue its capsules cannot be cancelled: wiping now would leave them to be sent.
          setNotice(wipeUnreadQueueMessage(errorText(err, "unknown failure")));
          return;
        }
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
      closeAll();
      keeper.cancel();
      empty(false);
      try {
        await backend.wipeVault();
      } catch (err) {
        // A wipe that stopped part-way has locked the vault; the gate opens what is left.
        setGateNotice(`The vault could not be wiped: ${errorText(err, "unknown failure")}`);
        setView("locked");
        return;
      }
      setVaultKnown(false);
      setView("ceremony");
    },
    [closeAll, empty, go, journal, keeper],
  );

  // ---- gate and ceremony ----
  // The folder holds a vault this machine did not expect there: the user may take it as this
  // machine's vault (a second device joining), then unlock with its passphrase.
  const adoptFolderVault = useMemo(
    (): GateAction => ({
      label: "use this vault",
      run: async () => {
        try {
          const folder = await sync.folder();
          await sync.use(folder.dir);
          setGateAction(null);
          return "This machine now opens the vault in that folder: unlock it with its own passphrase.";
        } catch (err) {
          return errorText(err, "that folder's vault could not be chosen.");
        }
      },
    }),
    [],
  );

  const tryUnlock = useCallback(
    async (passphrase: string): Promise<string | null> => {
      setGateNotice(null);
      if (!vaultKnown) {
        setView("ceremony");
        return null;
      }
      const err = await backend.unlockVault(passphrase);
      if (err) {
        // Another vault synced into the folder explains a refusal better than "wrong passphrase".
        const problem = inShell() ? await sync.check().catch(() => null) : null;
        if (problem?.kind === "unexpected_vault") setGateAction(adoptFolderVault);
        if (problem) return problem.message;
        if (errorKind(err) === "wrong_passphrase") return "Wrong passphrase.";
        return errorText(err, "Could not open the vault.");
      }
      setGateAction(null);
      // An export cut short was cleaned away at this unlock; the user is told once.
      if (inShell()) {
        const told = await keep.notices().catch(() => null);
        if (told?.export_unfinished)
          setNotice("The last export did not finish. What it had written was removed; export again to have it.");
      }
      await readRoute();
      await reload();
      // A draft kept before a crash or a restart comes back, unless this window still holds one.
      const kept = parseDraftPayload(await backend.loadDraft());
      if (kept) setDraft((d) => (isDraftEmpty(d) ? kept : d));
      setView("open");
      return null;
    },
    [vaultKnown, reload, adoptFolderVault, setDraft, readRoute],
  );

  const seal = useCallback(async (passphrase: string): Promise<string | null> => {
    const err = await backend.unlockVault(passphrase);
    if (err) return errorText(err, "vault could not be initialized.");
    setVaultKnown(true);
    return null;
  }, []);

  // A second device: the vault synced into a folder becomes this machine's, and the gate opens it
  // with the passphrase it already has.
  const adoptSyncedVault = useCallback(async (): Promise<string> => {
    try {
      const dir = await keep.chooseFolder();
      if (!dir) return "";
      await sync.use(dir);
    } catch (err) {
      return errorText(err, "that folder's vault could not be chosen.");
    }
    setVaultKnown(true);
    setGateNotice("This machine now opens the vault in that folder: unlock it with its own passphrase.");
    setView("locked");
    return "";
  }, []);

  // A vault that does not open, or a new machine: an archive chosen anywhere is put in place, and
  // the gate opens it with the passphrase of its day.
  const restoreFromBackup = useCallback(async (): Promise<string> => {
    try {
      const path = await keep.chooseBackup();
      if (!path) return "";
      const { kept } = await keep.restoreFile(path);
      setVaultKnown(true);
      setGateNotice(
        "The backup is in place. It opens with the passphrase that was in force when it was written." +
          (kept ? " The vault that was in the folder is kept as a backup beside it." : ""),
      );
      setView("locked");
      return "";
    } catch (err) {
      return errorText(err, "the backup could not be restored.");
    }
  }, []);

  const finishCeremony = useCallback(
    async (text: string) => {
      const entry = firstEntry(text);
      local.set("vr-show-import-cta", "true");
      if (entry) {
        // The failure is logged by the service; the journal opens on what the vault holds.
        await journal.save(entry);
      }
      await readRoute();
      await reload();
      go("today");
      setView("open");
    },
    [journal, reload, go, readRoute],
  );

  // ---- what the screens may call ----
  const ctx = useMemo((): ScreenContext => {
    // The one road by which another draft takes the Playground's place: unsaved words are asked for.
    const offerDraft = (next: Draft) => {
      const step = handOver(journal.draft, next, journal.entries);
      const then = () => {
        if (step !== "keep") journal.setDraft(next);
        nav.go("playground");
      };
      if (step === "ask") setReplacing({ then });
      else then();
    };
    const deleteEntries = async (list: Entry[], afterAll: () => void) => {
      const { failed, error } = await journal.remove(list);
      if (failed.length === 0) {
        if (list.length > 0) setUndo({ entries: list, reflections: [] });
        afterAll();
        return;
      }
      setNotice(
        `${counted(failed.length, "entry", "entries")} could not be deleted and ${failed.length === 1 ? "stays" : "stay"} in the vault.` +
          (error ? `\n\n${errorText(error)}` : ""),
      );
    };
    return {
      journal,
      entries: journal.entries,
      listed,
      reflections: journal.reflections,
      backend,
      openEntry: nav.openEntry,
      passage: nav.passage,
      privacyMode,
      setPrivacyMode,
      autoLockMode,
      setAutoLockMode,
      go: nav.go,
      openEntryView: nav.open,
      openEntryById: (id) => {
        const e = findById(journal.entries, id);
        if (e) nav.open(e);
      },
      backToVault: nav.back,
      read: nav.read,
      closeReading: nav.closeReading,
      keepReflection: (r) => journal.keep({ ...r, entryId: nav.passage?.id ?? null }),
      changeDraft: journal.setDraft,
      offerDraft,
      cancelEdit: () => {
        const original = journal.draft.editing;
        if (!original) return;
        // What the keeper saved while the edit went on is put back as it was.
        const now = findById(journal.entries, original.id);
        if (now && now !== original) void journal.save(original, false, now.date !== original.date ? now.date : null);
        journal.clearDraft();
        nav.open(original);
      },
      saveDraft: async (entry, previousDate) => {
        const ok = await journal.save(entry, true, previousDate);
        if (!(ok instanceof BackendError)) {
          // An edit's "cancel" now returns to what was just saved.
          setDraft((d) => (d.editing?.id === entry.id ? { ...d, editing: entry } : d));
          void backend.clearDraft();
        }
        return ok;
      },
      deleteEntry: (entry) => void deleteEntries([entry], nav.back),
      searchWords,
      setSearchWords,
      retag: (entry, tags) => {
        const next = { ...entry, tags };
        nav.open(next);
        void journal.save(next).then((outcome) => {
          if (outcome instanceof BackendError) setNotice(`The tags could not be saved: ${errorText(outcome)}`);
        });
      },
      deleteReflection: (r) =>
        void journal.unkeep(r).then((ok) => {
          if (ok) setUndo({ entries: [], reflections: [r] });
          else setNotice("The reflection could not be deleted and stays in the vault.");
        }),
      trash: {
        load: () => backend.loadTrash(),
        restore: (item) =>
          item.kind === "entry"
            ? journal.restore([toScreenEntry(item.record as StoredEntry)])
            : journal.bringBack(fromStoredReflection(item.record as StoredReflection)),
        erase: (item) =>
          backend.deleteFromTrash(item.kind, item.record.id, item.record.date).then(() => true, () => false),
      },
      deleteEntries: (ids) => {
        const idSet = new Set(ids);
        void deleteEntries(journal.entries.filter((e) => idSet.has(e.id)), () => {});
      },
      importEntries: (plan, fileName) => void journal.importEntries(plan, setImportProgress, fileName),
      undoImport,
      float: setFloatPassage,
      composeLetter: setLetterTarget,
      queueVersion,
      lock: () => void lock(),
      wipe: (keep) => void wipe(keep),
      notify: setNotice,
    };
  }, [journal, listed, nav, privacyMode, setPrivacyMode, autoLockMode, setAutoLockMode, lock, wipe, queueVersion, setDraft, undoImport, searchWords]);

  if (view === "locked")
    return (
      <Gate onTry={tryUnlock} notice={gateNotice} action={gateAction}
        onRestore={inShell() ? restoreFromBackup : undefined} />
    );
  if (view === "ceremony")
    return (
      <Ceremony onSeal={seal} onFinish={finishCeremony} onUseFolder={inShell() ? adoptSyncedVault : undefined}
        onRestore={inShell() ? restoreFromBackup : undefined} />
    );

  const current = screenDef(nav.screen);
  return (
    <ReadingsOff.Provider value={privacyMode === "local"}>
    <div className="app-grid" data-testid="app-open">
      <Sidebar active={navItemFor(nav.screen)} onGo={nav.go} onLock={ctx.lock} />
      <main className="main">
        <Topbar
          privacyMode={privacyMode}
          entryCount={entryCount(journal)}
          reflectionCount={journal.reflections.length}
          onLock={ctx.lock}
        />
        <UnreadableNotice records={journal.unreadable} />
        {loaded && current && (listed || !current.wholeList || (early && current.id === "patterns")) ? (
          current.render(ctx)
        ) : (
          <OpeningLine />
        )}
        {/* Patterns stays mounted, and is drawn ahead while hidden, though not while an import
            reads (in Settings) or saves. */}
        {loaded && (
          <KeptPatterns
            entries={early ? journal.entries : whole}
            shown={current?.id === "patterns" && (listed || early)}
            quiet={current?.id !== "settings" && (!importProgress || importProgress.finished)}
          />
        )}
      </main>

      {floatPassage !== null && <FloatDialog passage={floatPassage} onClose={() => setFloatPassage(null)} />}
      {letterTarget !== null && (
        <LetterComposer
          target={letterTarget}
          onClose={() => setLetterTarget(null)}
          onQueued={() => {
            setLetterTarget(null);
            setQueueVersion((n) => n + 1);
            nav.go("legacy");
          }}
        />
      )}
      {notice !== null && <NoticeDialog text={notice} onClose={() => setNotice(null)} />}
      {replacing && (
        <Dialog role="alertdialog" label="replace the draft you are writing?" testId="replace-draft"
          onCancel={() => setReplacing(null)}>
          <p className="reading-text">replace the draft you are writing?</p>
          <div className="dialog-actions">
            <button className="btn" data-testid="replace-keep" data-autofocus onClick={() => setReplacing(null)}>
              keep writing
            </button>
            <button className="btn btn-terra" data-testid="replace-confirm"
              onClick={() => {
                replacing.then();
                setReplacing(null);
              }}>
              replace
            </button>
          </div>
        </Dialog>
      )}
      {undo && (
        <div className="undo-notice" role="status" data-testid="undo-notice">
          deleted ·{" "}
          <button className="btn btn-ghost small" data-testid="undo"
            onClick={() => {
              const { entries, reflections } = undo;
              setUndo(null);
              void Promise.all([
                entries.length > 0 ? journal.restore(entries) : true,
                ...reflections.map((r) => journal.bringBack(r)),
              ]).then((done) => {
                if (done.includes(false)) setNotice("What was deleted could not all be brought back; the rest waits in the vault's trash.");
              });
            }}>
            undo
          </button>
        </div>
      )}
      {importProgress && (
        <ImportProgressPanel
          progress={importProgress}
          onDismiss={() => setImportProgress(null)}
          onUndo={importProgress.batch ? () => undoImport(importProgress.batch!) : undefined}
        />
      )}
      <DailyBackup ready={loaded} />
      <SyncWatch ready={loaded} onJournalChanged={journal.refresh} onLettersChanged={bumpQueue} notify={setNotice}
        onMustLock={(text) => {
          setGateNotice(text);
          void lock();
        }} />
      {find.bar}
    </div>
    </ReadingsOff.Provider>
  );
}
