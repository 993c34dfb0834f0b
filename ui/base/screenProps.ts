// What the root hands to each screen. Screens never call each other; they ask the root through
// these callbacks, and persist through the service object `backend`.
import type { SaveOutcome } from "./backend";
import type { Draft, Entry, PendingPassage, Reflection, TrashItem } from "./types";

export interface TodayProps {
  entries: Entry[];
  /** False while the rest of the list arrives: the parts read from it wait. */
  listed?: boolean;
  reflections: Reflection[];
  onOpenPlayground: () => void;
  onOpenEntry?: (entry: Entry) => void; // "on this day"
}

export interface VaultListProps {
  entries: Entry[];
  onOpenEntry: (entry: Entry) => void;
  onDeleteMany: (ids: string[]) => void;
  trash?: TrashAccess;
  /** The words the search looks for, for the entry view to mark. */
  onSearchWords?: (words: string[]) => void;
}

/** The vault's trash as the Vault screen reaches it. */
export interface TrashAccess {
  load: () => Promise<TrashItem[]>;
  /** Puts an item back; false when it stayed in the trash. */
  restore: (item: TrashItem) => Promise<boolean>;
  /** Deletes an item for good; false when it stayed. */
  erase: (item: TrashItem) => Promise<boolean>;
}

export interface EntryViewProps {
  entry: Entry;
  reflections: Reflection[]; // the kept reflections whose entryId is this entry's id
  onBack: () => void;
  onMirror: (entry: Entry) => void;
  onDream: (entry: Entry) => void;
  onFloat: (text: string) => void;
  onSendAsLetter: (entry: Entry) => void;
  onDelete: (entry: Entry) => void;
  onEdit?: (entry: Entry) => void;
  /** The Vault search's words, marked in the text. */
  marks?: string[];
  /** Saves the entry with other tags. */
  onRetag?: (entry: Entry, tags: string[]) => void;
  tagsInUse?: string[];
}

export interface PlaygroundProps {
  draft: Draft;
  /** Changes the draft shown; a whole other draft comes through the root, which asks first. */
  setDraft: (change: (prev: Draft) => Draft) => void;
  entries: Entry[];
  // root upserts, persists, then sets draft.savedAsId. previousDate: the day the same id is filed
  // under when this save moves it to another.
  /** Resolves to the save's outcome: the screen shows a failure, never "saved" for it. */
  onSave: (entry: Entry, previousDate?: string | null) => Promise<SaveOutcome>;
  onClear: () => void; // the root's clear routine
  onCancelEdit?: () => void; // an edit given up: the entry as it was, shown again
  onFloat: (text: string) => void;
  onKeep: (r: Reflection) => Promise<SaveOutcome>; // keep a reading made in place
}

export interface MirrorProps {
  pending: PendingPassage | null;
  /** Resolves to the save's outcome: the screen shows a failure, never "saved" for it. */
  onKeep: (r: Reflection) => Promise<SaveOutcome>;
  onClose: () => void;
}

export type DreamProps = MirrorProps;

export interface ReflectionsProps {
  reflections: Reflection[];
  entries: Entry[];
  onOpenEntryById: (id: string) => void;
  onReflectInPlayground: (text: string) => void; // quote to draft, tab playground
  onDelete?: (r: Reflection) => void; // to the trash, with an undo
}

import type { LocalChoice } from "./readingRoute";
import type { AutoLockMode, ImportPlan, LetterTarget, PrivacyMode, QueuedLetter } from "./types";

export interface PatternsProps {
  entries: Entry[];
}

export interface EchoesProps {
  /** Resolves to the save's outcome: the screen shows a failure, never "saved" for it. */
  onKeep: (r: Reflection) => Promise<SaveOutcome>;
  onReflectInPlayground: (text: string) => void; // quote to draft, tab playground
}

export interface LegacyProps {
  onCompose: () => void;
  onEdit: (letter: QueuedLetter) => void;
  queueVersion?: number; // raised each time the composer queues a letter: the tab loads afresh
}

export interface SettingsProps {
  entries: Entry[];
  privacyMode: PrivacyMode;
  /** Sets the vault's reading route; "future" needs the local server chosen. Fails outward. */
  setPrivacyMode: (mode: PrivacyMode, local?: LocalChoice) => Promise<void>;
  autoLockMode: AutoLockMode;
  setAutoLockMode: (mode: AutoLockMode) => void;
  onWipe: (keepCapsulesAlive: boolean) => void;
  /** Writes what the confirmation counted: the plan's new entries. */
  onImport: (plan: ImportPlan, fileName?: string) => void;
  /** Takes an import of this session back by its batch id. */
  onUndoImport?: (batch: string) => Promise<void>;
  onLock: () => void;
}

export interface FloatDialogProps {
  passage: string;
  onClose: () => void;
  onSent?: () => void; // after the sent line has shown, just before closing
}

export interface LetterComposerProps {
  target: LetterTarget;
  onClose: () => void;
  onQueued: (letter: QueuedLetter) => void;
}
