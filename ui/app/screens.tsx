// The one table of screens: the side bar lists those with an icon, the body renders whichever is
// current. A new screen is one row here; its render reads what it needs from the context.
import { BookOpen, ChartColumn, Mail, PenLine, Quote, Settings, Sun, Wind } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { DreamScreen } from "../journal/DreamScreen";
import { MirrorScreen } from "../journal/MirrorScreen";
import { PlaygroundScreen } from "../journal/PlaygroundScreen";
import { ReflectionsScreen } from "../journal/ReflectionsScreen";
import { TodayScreen } from "../journal/TodayScreen";
import { EchoesScreen } from "../screens/EchoesScreen";
import { EntryView } from "../screens/EntryView";
import { LegacyScreen } from "../screens/LegacyScreen";
import { SettingsScreen } from "../screens/SettingsScreen";
import { VaultScreen } from "../screens/VaultScreen";
import type { Backend, SaveOutcome } from "../base/backend";
import type { LocalChoice } from "../base/readingRoute";
import type { Journal } from "./useJournal";
import type { TrashAccess } from "../base/screenProps";
import { tagCounts } from "../journal/tagCounts";
import { quoteDraft } from "../journal/entries";
import { editDraft } from "../journal/playground";
import type {
  AutoLockMode, Draft, Entry, ImportPlan, LetterTarget, PendingPassage, PrivacyMode, Screen, TabId,
} from "../base/types";

/** What every screen's render may use: the journal, the backend and the root's routines. */
export interface ScreenContext {
  /** The open journal; a screen changes its draft only through changeDraft and offerDraft. */
  journal: Omit<Journal, "setDraft">;
  entries: Entry[];
  /** False while the newest entries are shown and the rest is still arriving. */
  listed: boolean;
  reflections: Journal["reflections"];
  backend: Backend;
  openEntry: Entry | null;
  passage: PendingPassage | null;
  privacyMode: PrivacyMode;
  setPrivacyMode: (mode: PrivacyMode, local?: LocalChoice) => Promise<void>;
  autoLockMode: AutoLockMode;
  setAutoLockMode: (mode: AutoLockMode) => void;
  go: (screen: Screen) => void;
  openEntryView: (entry: Entry) => void;
  openEntryById: (id: string) => void;
  backToVault: () => void;
  read: (kind: "mirror" | "dream", entry: Entry) => void;
  closeReading: () => void;
  keepReflection: Journal["keep"];
  deleteEntry: (entry: Entry) => void;
  deleteEntries: (ids: string[]) => void;
  /** Moves a kept reflection to the trash, with an undo. */
  deleteReflection: (r: Journal["reflections"][number]) => void;
  trash: TrashAccess;
  /** The Vault search's words, which the entry view marks. */
  searchWords: string[];
  /** Saves an entry with other tags and shows it so. */
  retag: (entry: Entry, tags: string[]) => void;
  setSearchWords: (words: string[]) => void;
  /** The Playground's own changes to the draft it shows. */
  changeDraft: (change: (draft: Draft) => Draft) => void;
  /**
   * Puts another draft in the Playground and opens it, asking first when unsaved words would go:
   * the only way a screen replaces the draft (a quote, an edit, anything added later).
   */
  offerDraft: (next: Draft) => void;
  /** Gives an edit up: the entry as it stood before, shown again. */
  cancelEdit: () => void;
  /** The Playground's save: the entry, then the kept draft goes. */
  saveDraft: (entry: Entry, previousDate?: string | null) => Promise<SaveOutcome>;
  importEntries: (plan: ImportPlan, fileName?: string) => void;
  /** Takes an import of this session back by its batch id. */
  undoImport: (batch: string) => Promise<void>;
  float: (passage: string) => void;
  composeLetter: (target: LetterTarget) => void;
  /** Raised each time the composer queues a letter, so the Legacy tab loads the queue afresh. */
  queueVersion: number;
  lock: () => void;
  wipe: (keepCapsulesAlive: boolean) => void;
  /** A short message in a dialog the user dismisses. */
  notify: (text: string) => void;
}

export interface ScreenDef {
  id: Screen;
  label: string;
  /** Screens with an icon stand in the side bar; the others are reached from a screen. */
  icon?: LucideIcon;
  /** The side-bar item lit while a screen without its own item is showing. */
  under?: TabId;
  /** Reads the whole entry list: waits, with the opening line, until all of it is in. */
  wholeList?: true;
  render: (ctx: ScreenContext) => ReactNode;
}

export const SCREENS: readonly ScreenDef[] = [
  {
    id: "today",
    label: "Today",
    icon: Sun,
    render: (c) => (
      <TodayScreen
        entries={c.entries}
        listed={c.listed}
        reflections={c.reflections}
        onOpenPlayground={() => c.go("playground")}
        onOpenEntry={c.openEntryView}
      />
    ),
  },
  {
    id: "playground",
    label: "Playground",
    icon: PenLine,
    render: (c) => (
      <PlaygroundScreen
        draft={c.journal.draft}
        setDraft={c.changeDraft}
        entries={c.entries}
        onSave={c.saveDraft}
        onClear={c.journal.clearDraft}
        onCancelEdit={c.cancelEdit}
        onFloat={c.float}
        onKeep={c.keepReflection}
      />
    ),
  },
  {
    id: "reflections",
    label: "Reflections",
    icon: Quote,
    wholeList: true,
    render: (c) => (
      <ReflectionsScreen
        reflections={c.reflections}
        entries={c.entries}
        onOpenEntryById={c.openEntryById}
        onReflectInPlayground={(text) => c.offerDraft(quoteDraft(text))}
        onDelete={c.deleteReflection}
      />
    ),
  },
  // Drawn by the root's KeptPatterns, which keeps the screen mounted between visits.
  { id: "patterns", label: "Patterns", icon: ChartColumn, wholeList: true, render: () => null },
  {
    id: "echoes",
    label: "Echoes",
    icon: Wind,
    render: (c) => <EchoesScreen onKeep={c.keepReflection} onReflectInPlayground={(text) => c.offerDraft(quoteDraft(text))} />,
  },
  {
    id: "legacy",
    label: "Legacy",
    icon: Mail,
    render: (c) => (
      <LegacyScreen
        onCompose={() => c.composeLetter({ entry: null, existingItem: null })}
        onEdit={(letter) => c.composeLetter({ entry: null, existingItem: letter })}
        queueVersion={c.queueVersion}
      />
    ),
  },
  {
    id: "vault",
    label: "Vault",
    icon: BookOpen,
    wholeList: true,
    render: (c) => <VaultScreen entries={c.entries} onOpenEntry={c.openEntryView} onDeleteMany={c.deleteEntries} trash={c.trash}
      onSearchWords={c.setSearchWords} />,
  },
  {
    id: "settings",
    label: "Settings",
    icon: Settings,
    wholeList: true,
    render: (c) => (
      <SettingsScreen
        entries={c.entries}
        privacyMode={c.privacyMode}
        setPrivacyMode={c.setPrivacyMode}
        autoLockMode={c.autoLockMode}
        setAutoLockMode={c.setAutoLockMode}
        onWipe={c.wipe}
        onImport={c.importEntries}
        onUndoImport={c.undoImport}
        onLock={c.lock}
      />
    ),
  },
  {
    id: "entry",
    label: "Entry",
    under: "vault",
    render: (c) =>
      c.openEntry ? (
        <EntryView
          entry={c.openEntry}
          reflections={c.reflections.filter((r) => r.entryId === c.openEntry?.id)}
          onBack={c.backToVault}
          onMirror={(e) => c.read("mirror", e)}
          onDream={(e) => c.read("dream", e)}
          onFloat={c.float}
          onSendAsLetter={(e) => c.composeLetter({ entry: e, existingItem: null })}
          onDelete={c.deleteEntry}
          onEdit={(entry) => c.offerDraft(editDraft(entry))}
          marks={c.searchWords}
          onRetag={c.retag}
          tagsInUse={tagCounts(c.entries).map((t) => t.tag)}
        />
      ) : c.listed ? (
        <VaultScreen entries={c.entries} onOpenEntry={c.openEntryView} onDeleteMany={c.deleteEntries} trash={c.trash}
      onSearchWords={c.setSearchWords} />
      ) : (
        <OpeningLine />
      ),
  },
  {
    id: "mirror",
    label: "Mirror",
    render: (c) => <MirrorScreen pending={c.passage} onKeep={c.keepReflection} onClose={c.closeReading} />,
  },
  {
    id: "dream",
    label: "Dream",
    render: (c) => <DreamScreen pending={c.passage} onKeep={c.keepReflection} onClose={c.closeReading} />,
  },
];

/** What a screen shows until the vault's list is in. */
export function OpeningLine() {
  return <p className="opening-line">opening the vault…</p>;
}

/** The side bar's items, in order. */
export const NAV_SCREENS = SCREENS.filter(
  (s): s is ScreenDef & { id: TabId; icon: LucideIcon } => s.icon !== undefined,
);

export function screenDef(id: Screen): ScreenDef | undefined {
  return SCREENS.find((s) => s.id === id);
}

/** The side-bar item to light for the current screen. */
export function navItemFor(id: Screen): TabId | null {
  const def = screenDef(id);
  if (!def) return null;
  if (def.icon) return def.id as TabId;
  return def.under ?? null;
}
