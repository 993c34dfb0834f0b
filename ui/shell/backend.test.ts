import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backend, defaultStatus } from "./backend";
import { hostStore } from "./bridge";

type Handler = (args: Record<string, unknown>) => unknown;

/** A bridge that answers like the shell: the result, or the backend's plain error text. */
function installBridge(handlers: Record<string, Handler>) {
  const calls: [string, unknown][] = [];
  window.__veyra__ = {
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      const h = handlers[cmd];
      if (!h) return Promise.reject(`no handler for ${cmd}`);
      try {
        return Promise.resolve(h((args ?? {}) as Record<string, unknown>));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    find: async () => 0,
    findClear: () => {},
  };
  return calls;
}
const failing = (text: string): Handler => () => {
  throw text;
};

let errors: unknown[][];
beforeEach(() => {
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...a: unknown[]) => void errors.push(a));
});
afterEach(() => {
  delete window.__veyra__;
  delete window.storage;
  vi.restoreAllMocks();
});

describe("inside the shell, on failure", () => {
  it.each([
    ["loadEntries", "entry_load_all", () => backend.loadEntries(), []],
    ["loadReflections", "reflection_load_all", () => backend.loadReflections(), []],
    ["loadTodos", "todos_load", () => backend.loadTodos(), []],
    ["loadGoals", "goals_load", () => backend.loadGoals(), []],
    ["legacyQueueLoad", "legacy_queue_load", () => backend.legacyQueueLoad(), []],
    ["saveEntry", "entry_save", () => backend.saveEntry({} as never), false],
    ["deleteEntry", "entry_delete", () => backend.deleteEntry("e-1", "2025-01-01"), false],
    ["saveReflection", "reflection_save", () => backend.saveReflection({} as never), false],
    ["wipeVault", "vault_wipe", () => backend.wipeVault(), false],
    ["clearApiKey", "api_key_clear", () => backend.clearApiKey(), false],
    ["saveTodos", "todos_save", () => backend.saveTodos([]), false],
    ["legacyTimeCapsuleCancel", "legacy_capsule_cancel", () => backend.legacyTimeCapsuleCancel("x"), false],
    ["legacyQueueStatus", "legacy_queue_status", () => backend.legacyQueueStatus(["x"]), null],
    ["intelligenceStatus", "intelligence_status", () => backend.intelligenceStatus(), defaultStatus()],
  ] as const)("%s logs and yields a safe value", async (_name, cmd, op, expected) => {
    installBridge({ [cmd]: failing("locked") });
    await expect(op()).resolves.toEqual(expected);
    expect(errors).toEqual([[`${cmd}:`, "locked"]]);
  });

  it.each([
    ["importFileBytes", "import_file_bytes", () => backend.importFileBytes("a.pdf", "AA==")],
    ["setApiKey", "api_key_set", () => backend.setApiKey("sk")],
    ["legacyTimeCapsuleStore", "legacy_capsule_store", () => backend.legacyTimeCapsuleStore({})],
    ["legacyTimeCapsuleStoreAudio", "legacy_capsule_store_audio", () => backend.legacyTimeCapsuleStoreAudio({})],
  ] as const)("%s logs and fails outward with the same value", async (_n, cmd, op) => {
    installBridge({ [cmd]: failing("echo: 502 Bad Gateway") });
    await expect(op()).rejects.toBe("echo: 502 Bad Gateway");
    expect(errors).toEqual([[`${cmd}:`, "echo: 502 Bad Gateway"]]);
  });

  it.each([
    ["mirror_reflect", () => backend.mirrorReflect("p")],
    ["dream_interpret", () => backend.dreamInterpret("p")],
    ["float_anonymize", () => backend.floatAnonymize("p")],
  ] as const)("%s fails outward without logging", async (cmd, op) => {
    installBridge({ [cmd]: failing("echo: rate limited — try again in a minute") });
    await expect(op()).rejects.toBe("echo: rate limited — try again in a minute");
    expect(errors).toEqual([]);
  });

  it("unlockVault yields ok false with the text, and logs nothing", async () => {
    installBridge({ vault_unlock: failing("vault: wrong passphrase") });
    await expect(backend.unlockVault("x")).resolves.toEqual({ ok: false, error: "vault: wrong passphrase" });
    expect(errors).toEqual([]);
  });

  it("vaultExists and lockVault swallow failures silently", async () => {
    installBridge({ vault_exists: failing("io: boom"), vault_lock: failing("io: boom") });
    await expect(backend.vaultExists()).resolves.toBe(false);
    await expect(backend.lockVault()).resolves.toBeUndefined();
    expect(errors).toEqual([]);
  });

  it.each([
    ["not JSON", "{not json"],
    ["JSON that is not a list", '{"a":1}'],
    ["a non-text result", 42],
  ])("a side store holding %s is a logged load failure", async (_n, stored) => {
    installBridge({ todos_load: () => stored });
    await expect(backend.loadTodos()).resolves.toEqual([]);
    expect(errors.length).toBe(1);
    expect(errors[0][0]).toBe("todos_load:");
  });
});

describe("inside the shell, on success", () => {
  it("sends the documented command names and argument objects", async () => {
    const calls = installBridge({
      vault_exists: () => true,
      vault_unlock: () => null,
      entry_save: () => null,
      entry_delete: () => null,
      todos_load: () => "",
      goals_load: () => '[{"id":"g-1"}]',
      todos_save: () => null,
      api_key_set: () => null,
      import_file_bytes: () => ({ entries: [] }),
      legacy_queue_status: () => ({ capsules: [] }),
    });
    expect(await backend.vaultExists()).toBe(true);
    expect(await backend.unlockVault(undefined)).toEqual({ ok: true });
    expect(await backend.saveEntry({ id: "e-1" } as never)).toBe(true);
    expect(await backend.deleteEntry("e-1", "2025-01-02")).toBe(true);
    expect(await backend.loadTodos()).toEqual([]);
    expect(await backend.loadGoals()).toEqual([{ id: "g-1" }]);
    expect(await backend.saveTodos([{ id: "t-1" }])).toBe(true);
    expect(await backend.setApiKey(null)).toBe(true);
    expect(await backend.importFileBytes("j.pdf", "QQ==")).toEqual({ entries: [] });
    expect(await backend.legacyQueueStatus(["a"])).toEqual({ capsules: [] });
    expect(calls).toEqual([
      ["vault_exists", {}],
      ["vault_unlock", { passphrase: "" }],
      ["entry_save", { entry: { id: "e-1" } }],
      ["entry_delete", { id: "e-1", date: "2025-01-02" }],
      ["todos_load", {}],
      ["goals_load", {}],
      ["todos_save", { json: '[{"id":"t-1"}]' }],
      ["api_key_set", { key: "" }],
      ["import_file_bytes", { filename: "j.pdf", bytesB64: "QQ==" }],
      ["legacy_queue_status", { ids: ["a"] }],
    ]);
    expect(errors).toEqual([]);
  });
});

describe("preview mode", () => {
  it("journal operations yield null so callers use the host store", async () => {
    const results = await Promise.all([
      backend.loadEntries(), backend.saveEntry({} as never), backend.deleteEntry("a", "b"),
      backend.loadReflections(), backend.saveReflection({} as never), backend.wipeVault(),
      backend.setApiKey("k"), backend.clearApiKey(), backend.loadTodos(), backend.saveTodos([]),
      backend.loadGoals(), backend.saveGoals([]), backend.legacyQueueLoad(),
      backend.legacyQueueSave([]), backend.legacyTimeCapsuleCancel("x"), backend.legacyQueueStatus([]),
    ]);
    expect(results.every((r) => r === null)).toBe(true);
  });

  it("fixed answers and fixed refusals", async () => {
    expect(await backend.vaultExists()).toBe(false);
    expect(await backend.unlockVault("")).toEqual({ ok: true });
    expect(await backend.intelligenceStatus()).toEqual(defaultStatus());
    await expect(backend.importFileBytes("a.pdf", "")).rejects.toThrow(
      "importing this format requires the desktop app",
    );
    await expect(backend.legacyTimeCapsuleStore({})).rejects.toThrow("time capsule requires the desktop app");
    await expect(backend.legacyTimeCapsuleStoreAudio({})).rejects.toThrow(
      "audio time capsule requires the desktop app",
    );
    await expect(backend.mirrorReflect("p")).rejects.toThrow("Mirror requires the desktop app.");
    await expect(backend.dreamInterpret("p")).rejects.toThrow("Dream requires the desktop app.");
    await expect(backend.floatAnonymize("p")).rejects.toThrow("Float requires the desktop app.");
  });
});

describe("host key-value store", () => {
  it("reads nothing and writes nothing without a store", async () => {
    expect(await hostStore.get("veyra:entries")).toBeNull();
    await expect(hostStore.set("veyra:entries", "[]")).resolves.toBeUndefined();
    await expect(hostStore.delete("veyra:entries")).resolves.toBeUndefined();
  });

  it("swallows a throwing store and treats corrupt JSON as nothing", async () => {
    const data = new Map<string, string>([["veyra:reflections", "{corrupt"]]);
    window.storage = {
      get: async (k) => (data.has(k) ? { value: data.get(k)! } : null),
      set: async () => {
        throw new Error("quota");
      },
      delete: async () => {
        throw new Error("nope");
      },
    };
    expect(await hostStore.getJson("veyra:reflections")).toBeNull();
    await expect(hostStore.set("k", "v")).resolves.toBeUndefined();
    await expect(hostStore.delete("k")).resolves.toBeUndefined();
  });
});
