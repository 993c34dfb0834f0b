// The one service through which every screen reaches the backend. It hides the command names,
// preview mode and the failure policy: loads never fail outward (log, empty list), background
// saves log and yield false, a save the user watches yields its failure to show, deletes, wipes,
// imports, keys, capsules and the letter queue fail outward after logging, readings fail outward
// silently. In preview mode journal operations yield null so the caller uses the host store. Every
// failure that leaves this file is a BackendError. The rooms of keeping (keep/keepBackend.ts) and
// of the synced folder (sync/syncBackend.ts) are parts of this service on the same `invoke`.
import { hostStore, inShell } from "./bridge";
import { isErrorKind, KINDLESS, type Command, type ErrorKind } from "./wire";

// Preview mode keeps the draft in the host store.
const DRAFT_KEY = "veyra:draft";
import type {
  CapsuleStatusReply,
  DreamReading,
  Entry,
  FloatReading,
  ImportResult,
  IntelligenceStatus,
  LocalServerStatus,
  MirrorReading,
  ReadingRoute,
  StoredEntry,
  StoredReflection,
  TrashItem,
  UnreadableRecord,
} from "./types";

export type { Command, ErrorKind } from "./wire";

/** A failed command: the backend's own text and the kind beside it. */
export class BackendError extends Error {
  readonly kind: ErrorKind;
  /** What the backend gave beside the text, such as a local model's unreadable reply. */
  readonly details?: string;
  constructor(message: string, kind: ErrorKind = KINDLESS, details?: string) {
    super(message);
    this.name = "BackendError";
    this.kind = kind;
    if (details !== undefined) this.details = details;
  }
  override toString(): string {
    return this.message;
  }
}

function textOf(err: unknown): string {
  if (typeof err === "string") return err;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  return typeof err === "number" || typeof err === "boolean" ? String(err) : "";
}

/** Any rejection as a BackendError: the bridge's {message, kind}, a plain text, or an Error. */
export function toBackendError(err: unknown): BackendError {
  if (err instanceof BackendError) return err;
  const kind = err && typeof err === "object" ? (err as { kind?: unknown }).kind : undefined;
  const details = err && typeof err === "object" ? (err as { details?: unknown }).details : undefined;
  return new BackendError(textOf(err), isErrorKind(kind) ? kind : KINDLESS, typeof details === "string" ? details : undefined);
}

export const errorKind = (err: unknown): ErrorKind => toBackendError(err).kind;

/** The text a failure shows; `fallback` when it has none. */
export function errorText(err: unknown, fallback = ""): string {
  return textOf(err) || fallback;
}

function log(cmd: Command, err: unknown): void {
  console.error(`${cmd}:`, errorText(err));
}

/** The one call into the backend: every room's module goes through it. Fails with a BackendError;
 *  outside the shell with `previewFailure`. */
export async function invoke<T = unknown>(cmd: Command, args: object = {}, previewFailure = "Desktop app required for this action."): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__veyra__ : undefined;
  if (!bridge) throw new BackendError(previewFailure);
  try {
    return (await bridge.invoke(cmd, args)) as T;
  } catch (err) {
    throw toBackendError(err);
  }
}

export const defaultStatus = (): IntelligenceStatus => ({
  mode: "proxy",
  proxy_url: "",
  proxy_usage: null,
});

async function loadList<T>(cmd: Command): Promise<T[] | null> {
  if (!inShell()) return null;
  try {
    const r = await invoke(cmd);
    if (!Array.isArray(r)) throw new Error("expected a list");
    return r as T[];
  } catch (err) {
    log(cmd, err);
    return [];
  }
}

/** A side store's JSON text read as a list; bad JSON counts as a load failure. */
async function loadJsonList<T>(cmd: Command): Promise<T[] | null> {
  if (!inShell()) return null;
  try {
    const text = await invoke(cmd);
    if (typeof text !== "string") throw new Error("expected JSON text");
    if (text.trim() === "") return [];
    const list = JSON.parse(text);
    if (!Array.isArray(list)) throw new Error("expected a JSON list");
    return list as T[];
  } catch (err) {
    log(cmd, err);
    return [];
  }
}

/** Like loadJsonList, but a failure reaches the caller (after logging); null in preview. */
async function readJsonList(cmd: Command): Promise<unknown[] | null> {
  if (!inShell()) return null;
  try {
    const text = await invoke(cmd);
    if (typeof text !== "string") throw new BackendError(`${cmd}: expected JSON text`);
    if (text.trim() === "") return [];
    let list: unknown;
    try {
      list = JSON.parse(text);
    } catch {
      throw new BackendError(`${cmd}: the stored list is not JSON`, "json");
    }
    if (!Array.isArray(list)) throw new BackendError(`${cmd}: expected a JSON list`, "json");
    return list;
  } catch (err) {
    log(cmd, err);
    throw toBackendError(err);
  }
}

async function mutate(cmd: Command, args: object = {}): Promise<boolean | null> {
  if (!inShell()) return null;
  try {
    await invoke(cmd, args);
    return true;
  } catch (err) {
    log(cmd, err);
    return false;
  }
}

/** What a save the user watches yields: true, null in preview, or why it failed (logged). */
export type SaveOutcome = true | null | BackendError;

async function save(cmd: Command, args: object): Promise<SaveOutcome> {
  if (!inShell()) return null;
  try {
    await invoke(cmd, args);
    return true;
  } catch (err) {
    log(cmd, err);
    return toBackendError(err);
  }
}

/** A change the user must hear about when it fails: true, or a BackendError thrown after logging. */
async function change(cmd: Command, args: object = {}): Promise<true | null> {
  if (!inShell()) return null;
  try {
    await invoke(cmd, args);
    return true;
  } catch (err) {
    log(cmd, err);
    throw err;
  }
}

async function outward<T>(cmd: Command, args: object, previewFailure: string): Promise<T> {
  if (!inShell()) throw new BackendError(previewFailure);
  try {
    return (await invoke(cmd, args)) as T;
  } catch (err) {
    log(cmd, err);
    throw err;
  }
}

/** `id` names the reading for cancelReading. */
function reading<T>(cmd: Command, passage: string, previewFailure: string, id?: string): Promise<T> {
  if (!inShell()) return Promise.reject(new BackendError(previewFailure));
  return invoke<T>(cmd, id === undefined ? { passage } : { passage, id });
}

/** The newest entries of a listing, its exact count, and where its next page starts (null: none). */
export interface ListingStart {
  total: number;
  token: string;
  /** Names the whole listing's text: equal digests, the same listing. */
  digest?: string;
  next: number | null;
  entries: StoredEntry[];
}

export interface ListingPage {
  next: number | null;
  entries: StoredEntry[];
}

const isNext = (v: unknown): v is number | null => v === null || (typeof v === "number" && Number.isInteger(v) && v >= 0);

function checkPage(cmd: Command, r: unknown): asserts r is ListingPage {
  const p = r as Partial<ListingPage> | null;
  if (!p || typeof p !== "object" || !Array.isArray(p.entries) || !isNext(p.next))
    throw new BackendError(`${cmd}: unexpected answer`);
}

export const backend = {
  async vaultExists(): Promise<boolean> {
    if (!inShell()) return false;
    try {
      return (await invoke("vault_exists")) === true;
    } catch {
      return false;
    }
  },

  loadEntries: () => loadList<StoredEntry>("entry_load_all"),
  /** The listing's first `first` entries and its count; like a load, a failure yields nothing listed. */
  async openListing(first: number): Promise<ListingStart | null> {
    if (!inShell()) return null;
    try {
      const r = await invoke<ListingStart>("entry_list_open", { first });
      checkPage("entry_list_open", r);
      if (typeof r.total !== "number" || typeof r.token !== "string") throw new BackendError("entry_list_open: unexpected answer");
      return r;
    } catch (err) {
      log("entry_list_open", err);
      return { total: 0, token: "", next: null, entries: [] };
    }
  },
  /** The held listing's next piece, or null when it failed (logged). */
  async listingPage(token: string, from: number): Promise<ListingPage | null> {
    if (!inShell()) return null;
    try {
      const r = await invoke<ListingPage>("entry_list_page", { token, from });
      checkPage("entry_list_page", r);
      return r;
    } catch (err) {
      log("entry_list_page", err);
      return null;
    }
  },
  /**
   * The screen shows the outcome: a failed save must never read as "saved". `previousDate`: the
   * day the entry was filed under before this save moved it.
   */
  saveEntry: (entry: Entry | StoredEntry, previousDate?: string | null) =>
    save("entry_save", previousDate ? { entry, previous_date: previousDate } : { entry }),
  /** Many entries at once (imports); fails outward so the caller can say how far it got. */
  saveEntryBatch: (entries: StoredEntry[]) => change("entry_save_batch", { entries }),
  deleteEntry: (id: string, date: string) => change("entry_delete", { id, date }),
  loadReflections: () => loadList<StoredReflection>("reflection_load_all"),
  /** Like saveEntry: the screen that kept the reading shows the outcome. */
  saveReflection: (reflection: StoredReflection) => save("reflection_save", { reflection }),

  /** The sealed draft's JSON text, or null when none is kept (or in preview). */
  async loadDraft(): Promise<string | null> {
    if (!inShell()) return hostStore.get(DRAFT_KEY);
    try {
      const r = await invoke("draft_load");
      return typeof r === "string" ? r : null;
    } catch (err) {
      log("draft_load", err);
      return null;
    }
  },
  saveDraft: (json: string) => (inShell() ? mutate("draft_save", { json }) : hostStore.set(DRAFT_KEY, json).then(() => null)),
  clearDraft: () => (inShell() ? mutate("draft_clear") : hostStore.delete(DRAFT_KEY).then(() => null)),

  /** Moves entries to the trash; fails outward so the screen can say they stayed. */
  trashEntries: (entries: { id: string; date: string }[]) =>
    change("entry_trash", { entries: entries.map(({ id, date }) => ({ id, date })) }),
  trashReflections: (ids: string[]) => change("reflection_trash", { ids }),
  async loadTrash(): Promise<TrashItem[]> {
    if (!inShell()) return [];
    try {
      const r = await invoke("trash_list");
      return Array.isArray(r) ? (r as TrashItem[]) : [];
    } catch (err) {
      log("trash_list", err);
      return [];
    }
  },
  restoreFromTrash: (kind: TrashItem["kind"], id: string, date: string) => change("trash_restore", { kind, id, date }),
  deleteFromTrash: (kind: TrashItem["kind"], id: string, date: string) => change("trash_delete", { kind, id, date }),

  importFileBytes: (filename: string, bytesB64: string) =>
    outward<ImportResult>(
      "import_file_bytes",
      { filename, bytesB64 },
      "importing this format requires the desktop app",
    ),

  wipeVault: () => change("vault_wipe"),

  /** Records the last listing had to skip; an older backend without the command has none. */
  async unreadableRecords(): Promise<UnreadableRecord[]> {
    if (!inShell()) return [];
    try {
      const r = await invoke("vault_unreadable");
      if (!Array.isArray(r)) throw new BackendError("expected a list");
      return r.filter(
        (x): x is UnreadableRecord =>
          !!x && typeof x === "object" && typeof x.name === "string" && typeof x.reason === "string",
      );
    } catch (err) {
      if (errorKind(err) !== "args") log("vault_unreadable", err);
      return [];
    }
  },

  async setApiKey(key?: string | null): Promise<boolean | null> {
    if (!inShell()) return null;
    try {
      await invoke("api_key_set", { key: key ?? "" });
      return true;
    } catch (err) {
      log("api_key_set", err);
      throw err;
    }
  },
  clearApiKey: () => mutate("api_key_clear"),

  async intelligenceStatus(): Promise<IntelligenceStatus> {
    if (!inShell()) return defaultStatus();
    try {
      const r = await invoke<IntelligenceStatus>("intelligence_status");
      return r && typeof r === "object" ? r : defaultStatus();
    } catch (err) {
      log("intelligence_status", err);
      return defaultStatus();
    }
  },

  /** The open vault's reading route; null in preview or when it cannot be read. */
  async intelligenceRoute(): Promise<ReadingRoute | null> {
    if (!inShell()) return null;
    try {
      return await invoke<ReadingRoute>("intelligence_route");
    } catch (err) {
      log("intelligence_route", err);
      return null;
    }
  },
  /** Seals the route into the vault; fails outward (a remote address is refused with its reason). */
  setIntelligenceRoute: (route: ReadingRoute) => invoke<ReadingRoute>("intelligence_route_set", route),
  /** Model servers answering on the usual loopback ports; none in preview or on failure. */
  async localProbe(): Promise<{ url: string; models: string[] }[]> {
    if (!inShell()) return [];
    try {
      return (await invoke<{ servers: { url: string; models: string[] }[] }>("intelligence_local_probe")).servers;
    } catch (err) {
      log("intelligence_local_probe", err);
      return [];
    }
  },
  localModels: (url: string) => invoke<LocalServerStatus>("intelligence_local_models", { local_url: url }),
  localTest: (url: string, model: string) =>
    invoke<{ ms: number; reading: unknown }>("intelligence_local_test", { local_url: url, local_model: model }),

  loadTodos: <T = unknown>() => loadJsonList<T>("todos_load"),
  saveTodos: (list: unknown[]) => mutate("todos_save", { json: JSON.stringify(list) }),
  loadGoals: <T = unknown>() => loadJsonList<T>("goals_load"),
  saveGoals: (list: unknown[]) => mutate("goals_save", { json: JSON.stringify(list) }),
  /** The letter queue, the one way it is read. Fails outward (logged): a wipe that cancels its
   *  capsules, or a save that writes the queue back, must not go on from an empty list. */
  legacyQueueLoad: () => readJsonList("legacy_queue_load"),
  legacyQueueSave: (list: unknown[]) => mutate("legacy_queue_save", { json: JSON.stringify(list) }),

  legacyTimeCapsuleStore: <T = { id?: string; link_half_b64?: string }>(payload: object) =>
    outward<T>("legacy_capsule_store", { payload }, "time capsule requires the desktop app"),
  legacyTimeCapsuleStoreAudio: <T = { id?: string; link_half_b64?: string }>(payload: object) =>
    outward<T>(
      "legacy_capsule_store_audio",
      { payload },
      "audio time capsule requires the desktop app",
    ),
  legacyTimeCapsuleCancel: (id: string) => mutate("legacy_capsule_cancel", { id }),

  async legacyQueueStatus(ids: string[]): Promise<CapsuleStatusReply | null> {
    if (!inShell()) return null;
    try {
      return await invoke<CapsuleStatusReply>("legacy_queue_status", { ids });
    } catch (err) {
      log("legacy_queue_status", err);
      return null;
    }
  },

  /** null when the vault opened (or in preview), else why it did not. */
  async unlockVault(passphrase: string): Promise<BackendError | null> {
    if (!inShell()) return null;
    try {
      await invoke("vault_unlock", { passphrase });
      return null;
    } catch (err) {
      return toBackendError(err);
    }
  },

  async lockVault(): Promise<void> {
    if (!inShell()) return;
    try {
      await invoke("vault_lock");
    } catch {
      /* a failed lock changes nothing the interface can act on */
    }
  },

  mirrorReflect: (passage: string, id?: string) =>
    reading<MirrorReading>("mirror_reflect", passage, "Mirror requires the desktop app.", id),
  dreamInterpret: (passage: string, id?: string) =>
    reading<DreamReading>("dream_interpret", passage, "Dream requires the desktop app.", id),
  floatAnonymize: (passage: string, id?: string) =>
    reading<FloatReading>("float_anonymize", passage, "Float requires the desktop app.", id),
  /** Ends the request of the reading asked with this id; that reading then fails with kind
   *  "cancelled". Never fails: a reading already over has nothing to stop. */
  async cancelReading(id: string): Promise<void> {
    if (!inShell()) return;
    try {
      await invoke("reading_cancel", { id });
    } catch (err) {
      log("reading_cancel", err);
    }
  },
  /** The voice reading of a style summary: the summary is all the model sees. `id` names it for
   *  cancelReading. */
  voiceReading: (summary: string, id?: string): Promise<unknown> =>
    inShell()
      ? invoke("voice_reading", id === undefined ? { summary } : { summary, id })
      : Promise.reject(new BackendError("Desktop app required for this action.")),
};

/** What the shell's window does beside commands: find on page, the folder chooser, the zoom. */
export const desktop = {
  /** Matches found, or null outside the shell. */
  find(query: string, backwards: boolean): Promise<number> | null {
    return inShell() ? window.__veyra__!.find(query, backwards) : null;
  },
  findClear(): void {
    try {
      window.__veyra__?.findClear();
    } catch {
      /* nothing to clear */
    }
  },
  /** The native folder chooser: the chosen folder, or null when cancelled. */
  chooseFolder(previewFailure = "Desktop app required for this action."): Promise<string | null> {
    const bridge = inShell() ? window.__veyra__ : undefined;
    if (!bridge?.chooseFolder) return Promise.reject(new BackendError(previewFailure));
    return bridge.chooseFolder();
  },
  /** The native chooser for one file to open: its path, or null when cancelled. */
  chooseFile(what: "photo" | "backup", previewFailure = "Desktop app required for this action."): Promise<string | null> {
    const bridge = inShell() ? window.__veyra__ : undefined;
    if (!bridge?.chooseFile) return Promise.reject(new BackendError(previewFailure));
    return bridge.chooseFile(what);
  },
  /** Zooms the whole view; false where the shell cannot (the page zooms itself then). */
  zoom(level: number): boolean {
    const bridge = inShell() ? window.__veyra__ : undefined;
    if (!bridge?.zoom) return false;
    bridge.zoom(level).catch(() => {});
    return true;
  },
};

export type Backend = typeof backend;
