// Shared records of the interface. Stored forms mirror the backend's records; screen forms are
// what the root holds and hands to the screens.

/** The metrics object of the metrics engine (ui/insight/metrics.ts). */
export interface Metrics {
  wordCount: number;
  sentenceCount: number;
  valence: number;
  selfFocus: number;
  intensity: number;
  questionDensity: number;
  futureRatio: number;
  pastCount: number;
  futureCount: number;
  richness: number;
  avgWordLen: number;
  wordFreq: Record<string, number>;
  positive: number;
  negative: number;
  linguistic: {
    i: number; we: number; you: number; they: number; insight: number; causal: number;
    tentative: number; certainty: number; discrepancy: number; negation: number;
    action: number; being: number; abstract: number; concrete: number;
  };
  emotions: { anxiety: number; anger: number; sadness: number; joy: number };
}

/** An entry in screen form. */
export interface Entry {
  id: string;
  date: string; // day key YYYY-MM-DD
  text: string;
  mood: number; // 1..5
  tags: string[];
  metrics: Metrics;
  created?: string; // RFC 3339, UTC; set on entries the interface makes
  attachments?: string[]; // photo ids, when the entry has photos
}

/**
 * An import as its confirmation counts it and as it is written: the entries not yet in the list,
 * how many it leaves alone, and the list (and the file's entries) it was worked out from.
 */
export interface ImportPlan {
  fresh: Entry[];
  /** Entries the list holds already, or that the import repeats. */
  skipped: number;
  against: readonly Entry[];
  imported: readonly Entry[];
}

/** The stored Entry record as the backend keeps it. */
export interface StoredEntry {
  id: string;
  date: string;
  text: string;
  mood: number;
  tags: string[];
  metrics: Record<string, unknown> | null;
  attachments?: string[];
}

export type ReflectionKind = "mirror" | "dream" | "river";

/** A kept reflection in screen form. */
export interface Reflection {
  id: string;
  date: string;
  kind: ReflectionKind;
  entryText: string;
  entryId: string | null;
  reflection: KeptReading | null; // the reading object as stored
}

/** The stored Reflection record: kind and entry id travel inside the reading as _kind/_entryId. */
export interface StoredReflection {
  id: string;
  date: string;
  entryText: string;
  reflection: unknown; // checked when it becomes a screen Reflection
}

export interface MirrorReading {
  what_i_hear: string[];
  pattern: string;
  tension: string;
  question: string;
  reflection: string;
}

export interface DreamReading {
  image: string;
  lenses: { who: string; lens: string }[];
  shadow: string;
  waking_thread: string;
  question: string;
}

/** A river quotation kept as a reflection. */
export interface RiverQuote {
  id?: string;
  text?: string;
  author?: string;
  source?: string | null;
  year?: number | null;
}

/**
 * A kept reading of any kind, as it came back and was stored. Fields are what a well-formed
 * reading holds; a reader still checks each one, since a stored record may be older or damaged.
 */
export type KeptReading = Partial<MirrorReading> &
  Partial<DreamReading> & {
    quote?: RiverQuote;
    _kind?: string;
    _entryId?: string | null;
    [field: string]: unknown;
  };

/** The passage waiting on the Mirror or Dream screen. */
export interface PendingPassage {
  text: string;
  date: string;
  id: string;
}

/** The Playground draft, owned by the root. */
export interface Draft {
  text: string;
  mood: number;
  tags: string[];
  savedAsId: string | null;
  /** The day the entry is for; null: today. */
  date?: string | null;
  /** Set while the Playground edits a saved entry: the entry as it stood before the edit began. */
  editing?: Entry | null;
  /** Photo ids shown with the draft, in order. */
  attachments?: string[];
}

/** An item of the vault's trash. */
export interface TrashItem {
  kind: "entry" | "reflection";
  /** Seconds since 1970. */
  deleted_at: number;
  record: StoredEntry | StoredReflection;
}

export type TabId =
  | "today" | "playground" | "reflections" | "patterns"
  | "echoes" | "legacy" | "vault" | "settings";
export type HiddenScreen = "entry" | "mirror" | "dream";
export type Screen = TabId | HiddenScreen;

export type PrivacyMode = "local" | "mirror" | "future";
export type AutoLockMode = "manual" | "sleep" | "15min" | "1hour";

/** Proxy allowance as the usage endpoint reports it. */
export interface ProxyUsage {
  used: number;
  limit: number;
  window_seconds?: number;
  resets_in_seconds?: number;
}

/** Where the vault sends readings: nowhere, the remote model, or a model server on this machine. */
export type ReadingRouteName = "off" | "remote" | "local";

export interface ReadingRoute {
  route: ReadingRouteName;
  local_url?: string;
  local_model?: string;
}

/** A local model server as the backend found it. */
export interface LocalServerStatus {
  reachable: boolean;
  models: string[];
  error?: string;
  url?: string;
  model?: string;
}

export interface IntelligenceStatus {
  mode: "proxy" | "vault_key";
  proxy_url: string;
  proxy_usage: ProxyUsage | null;
  route?: ReadingRouteName;
  local?: LocalServerStatus;
}

/** What the backend importer yields. */
export interface ImportResult {
  entries: (Omit<Entry, "metrics"> & { metrics?: Metrics | Record<string, unknown> | null })[];
  format?: string;
  warnings?: string[];
}

export interface CapsuleRecipient {
  name: string;
  email: string;
}

/** One letter of the legacy queue, as far as the root needs it. */
export interface QueuedLetter {
  id: string;
  mode: "draft" | "capsule" | string;
  status: string;
  serverId?: string | null;
  recipients?: CapsuleRecipient[];
  releaseDate?: string | null;
  [field: string]: unknown;
}

export interface CapsuleStatusReply {
  capsules: { id: string; delivered: boolean; any_opened: boolean }[];
}

/** The float reading. */
export interface FloatReading {
  essence: string;
  full: string;
  redactions: string[];
}

export type ReadingKind = "mirror" | "dream" | "float" | "voice";

/** What the letter composer edits. */
export interface LetterTarget {
  entry: Entry | null;
  existingItem: QueuedLetter | null;
}

/** A record the vault could not open: its file name and why, never its content. */
export interface UnreadableRecord {
  name: string;
  reason: string;
}
