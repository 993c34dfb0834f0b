// The one service object through which every screen reaches the backend. It hides the command
// names, preview mode and the failure policy: loads never fail outward (log, empty list), saves
// log and yield false, imports/keys/capsules fail outward after logging, readings fail outward
// silently. In preview mode journal operations yield null so the caller uses the host store.
import { inShell, invoke } from "./bridge";
import type {
  CapsuleStatusReply,
  DreamReading,
  Entry,
  FloatReading,
  ImportResult,
  IntelligenceStatus,
  MirrorReading,
  StoredEntry,
  StoredReflection,
} from "./types";

function log(cmd: string, err: unknown): void {
  console.error(`${cmd}:`, err);
}

export const defaultStatus = (): IntelligenceStatus => ({
  mode: "proxy",
  proxy_url: "",
  proxy_usage: null,
});

/** Failure text of a backend error value: plain string, or an Error's message. */
function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  return String(err ?? "");
}

async function loadList<T>(cmd: string): Promise<T[] | null> {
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
async function loadJsonList<T>(cmd: string): Promise<T[] | null> {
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

async function mutate(cmd: string, args: object = {}): Promise<boolean | null> {
  if (!inShell()) return null;
  try {
    await invoke(cmd, args);
    return true;
  } catch (err) {
    log(cmd, err);
    return false;
  }
}

async function outward<T>(cmd: string, args: object, previewFailure: string): Promise<T> {
  if (!inShell()) throw new Error(previewFailure);
  try {
    return (await invoke(cmd, args)) as T;
  } catch (err) {
    log(cmd, err);
    throw err;
  }
}

function reading<T>(cmd: string, passage: string, previewFailure: string): Promise<T> {
  if (!inShell()) return Promise.reject(new Error(previewFailure));
  return invoke<T>(cmd, { passage });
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
  saveEntry: (entry: Entry | StoredEntry) => mutate("entry_save", { entry }),
  deleteEntry: (id: string, date: string) => mutate("entry_delete", { id, date }),
  loadReflections: () => loadList<StoredReflection>("reflection_load_all"),
  saveReflection: (reflection: StoredReflection) => mutate("reflection_save", { reflection }),

  importFileBytes: (filename: string, bytesB64: string) =>
    outward<ImportResult>(
      "import_file_bytes",
      { filename, bytesB64 },
      "importing this format requires the desktop app",
    ),

  wipeVault: () => mutate("vault_wipe"),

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

  loadTodos: <T = unknown>() => loadJsonList<T>("todos_load"),
  saveTodos: (list: unknown[]) => mutate("todos_save", { json: JSON.stringify(list) }),
  loadGoals: <T = unknown>() => loadJsonList<T>("goals_load"),
  saveGoals: (list: unknown[]) => mutate("goals_save", { json: JSON.stringify(list) }),
  legacyQueueLoad: <T = unknown>() => loadJsonList<T>("legacy_queue_load"),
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

  async unlockVault(passphrase?: string | null): Promise<{ ok: boolean; error?: string }> {
    if (!inShell()) return { ok: true };
    try {
      await invoke("vault_unlock", { passphrase: passphrase ?? "" });
      return { ok: true };
    } catch (err) {
      return { ok: false, error: errorText(err) };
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

  mirrorReflect: (passage: string) =>
    reading<MirrorReading>("mirror_reflect", passage, "Mirror requires the desktop app."),
  dreamInterpret: (passage: string) =>
    reading<DreamReading>("dream_interpret", passage, "Dream requires the desktop app."),
  floatAnonymize: (passage: string) =>
    reading<FloatReading>("float_anonymize", passage, "Float requires the desktop app."),
};

export type Backend = typeof backend;
