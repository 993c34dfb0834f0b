import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backend, BackendError, defaultStatus, errorKind, errorText, toBackendError } from "./backend";
import { hostStore } from "./bridge";
import { installFakeBridge, shellError } from "../test/fakeBridge";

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
    ["clearApiKey", "api_key_clear", () => backend.clearApiKey(), false],
    ["saveTodos", "todos_save", () => backend.saveTodos([]), false],
    ["legacyTimeCapsuleCancel", "legacy_capsule_cancel", () => backend.legacyTimeCapsuleCancel("x"), false],
    ["legacyQueueStatus", "legacy_queue_status", () => backend.legacyQueueStatus(["x"]), null],
    ["intelligenceStatus", "intelligence_status", () => backend.intelligenceStatus(), defaultStatus()],
  ] as const)("%s logs and yields a safe value", async (_name, cmd, op, expected) => {
    installFakeBridge().fail(cmd, "locked", "locked");
    await expect(op()).resolves.toEqual(expected);
    expect(errors).toEqual([[`${cmd}:`, "locked"]]);
  });

  it.each([
    ["saveEntry", "entry_save", () => backend.saveEntry({} as never)],
    ["saveReflection", "reflection_save", () => backend.saveReflection({} as never)],
  ] as const)("%s logs and yields the failure, for the screen to show", async (_n, cmd, op) => {
    installFakeBridge().fail(cmd, "io: No space left on device", "io");
    const outcome = await op();
    expect(outcome).toBeInstanceOf(BackendError);
    expect([String(outcome), errorKind(outcome)]).toEqual(["io: No space left on device", "io"]);
    expect(errors).toEqual([[`${cmd}:`, "io: No space left on device"]]);
  });

  it.each([
    ["legacyQueueLoad", "legacy_queue_load", () => backend.legacyQueueLoad()],
    ["deleteEntry", "entry_delete", () => backend.deleteEntry("e-1", "2025-01-01")],
    ["wipeVault", "vault_wipe", () => backend.wipeVault()],
    ["importFileBytes", "import_file_bytes", () => backend.importFileBytes("a.pdf", "AA==")],
    ["setApiKey", "api_key_set", () => backend.setApiKey("sk")],
    ["legacyTimeCapsuleStore", "legacy_capsule_store", () => backend.legacyTimeCapsuleStore({})],
    ["legacyTimeCapsuleStoreAudio", "legacy_capsule_store_audio", () => backend.legacyTimeCapsuleStoreAudio({})],
  ] as const)("%s logs and fails outward with the text and kind", async (_n, cmd, op) => {
    installFakeBridge().fail(cmd, "echo: 502 Bad Gateway", "capsule_server");
    const err = await op().then(() => null, (e: unknown) => e);
    expect(err).toBeInstanceOf(BackendError);
    expect([String(err), errorKind(err)]).toEqual(["echo: 502 Bad Gateway", "capsule_server"]);
    expect(errors).toEqual([[`${cmd}:`, "echo: 502 Bad Gateway"]]);
  });

  it.each([
    ["mirror_reflect", () => backend.mirrorReflect("p")],
    ["dream_interpret", () => backend.dreamInterpret("p")],
    ["float_anonymize", () => backend.floatAnonymize("p")],
  ] as const)("%s fails outward without logging", async (cmd, op) => {
    installFakeBridge().fail(cmd, "echo: rate limited — try again in a minute", "model");
    await expect(op()).rejects.toMatchObject({ message: "echo: rate limited — try again in a minute", kind: "model" });
    expect(errors).toEqual([]);
  });

  it.each([
    ["the shell's {message, kind}", "wrong_passphrase", "wrong_passphrase"],
    ["a plain text without a kind", null, "internal"],
  ] as const)("unlockVault yields the failure from %s, and logs nothing", async (_n, kind, expected) => {
    installFakeBridge().fail("vault_unlock", "vault: wrong passphrase", kind);
    const err = await backend.unlockVault("x");
    expect([err?.message, err?.kind]).toEqual(["vault: wrong passphrase", expected]);
    expect(errors).toEqual([]);
  });

  it.each([
    ["an unknown command", null, "args"],
    ["an unknown command (plain text)", "unknown command: vault_unreadable", null],
  ] as const)("unreadableRecords reads %s as nothing to report", async (_n, text, kind) => {
    const bridge = installFakeBridge();
    if (text) bridge.fail("vault_unreadable", text, kind);
    await expect(backend.unreadableRecords()).resolves.toEqual([]);
  });

  it("unreadableRecords keeps only well-formed records", async () => {
    installFakeBridge({ unreadable: [{ name: "e-1.vrj", reason: "damaged" }, { name: 3 } as never] });
    await expect(backend.unreadableRecords()).resolves.toEqual([{ name: "e-1.vrj", reason: "damaged" }]);
  });

  it("vaultExists and lockVault swallow failures silently", async () => {
    installFakeBridge().fail("vault_exists", "io: boom").fail("vault_lock", "io: boom");
    await expect(backend.vaultExists()).resolves.toBe(false);
    await expect(backend.lockVault()).resolves.toBeUndefined();
    expect(errors).toEqual([]);
  });

  it.each([
    ["not JSON", "{not json"],
    ["JSON that is not a list", '{"a":1}'],
    ["a non-text result", 42],
  ])("a side store holding %s is a logged load failure", async (_n, stored) => {
    installFakeBridge().on("todos_load", () => stored);
    await expect(backend.loadTodos()).resolves.toEqual([]);
    expect(errors.map((e) => e[0])).toEqual(["todos_load:"]);
  });
});

describe("inside the shell, on success", () => {
  it("sends the documented command names and argument objects", async () => {
    const bridge = installFakeBridge({ exists: true, passphrase: "" })
      .on("todos_load", () => "")
      .on("goals_load", () => '[{"id":"g-1"}]')
      .on("api_key_set", () => null)
      .on("import_file_bytes", () => ({ entries: [] }))
      .on("legacy_queue_status", () => ({ capsules: [] }));
    expect(await backend.vaultExists()).toBe(true);
    expect(await backend.unlockVault("")).toBeNull();
    expect(await backend.saveEntry({ id: "e-1" } as never)).toBe(true);
    expect(await backend.deleteEntry("e-1", "2025-01-02")).toBe(true);
    expect(await backend.loadTodos()).toEqual([]);
    expect(await backend.loadGoals()).toEqual([{ id: "g-1" }]);
    expect(await backend.saveTodos([{ id: "t-1" }])).toBe(true);
    expect(await backend.setApiKey(null)).toBe(true);
    expect(await backend.importFileBytes("j.pdf", "QQ==")).toEqual({ entries: [] });
    expect(await backend.legacyQueueStatus(["a"])).toEqual({ capsules: [] });
    expect(bridge.calls).toEqual([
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
    expect(await backend.unlockVault("")).toBeNull();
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

describe("error values", () => {
  it.each([
    ["the shell's frozen {message, kind}", shellError("vault: locked", "locked"), "vault: locked", "locked"],
    ["a plain text", "io: boom", "io: boom", "internal"],
    ["an Error", new Error("bad"), "bad", "internal"],
    ["a kind this interface does not know", { message: "x", kind: "weather" }, "x", "internal"],
    ["nothing", undefined, "", "internal"],
    ["an object without text", { code: 7 }, "", "internal"],
  ])("%s becomes a BackendError", (_n, value, text, kind) => {
    const err = toBackendError(value);
    expect(err).toBeInstanceOf(Error);
    expect([err.message, String(err), err.kind, errorText(value), errorKind(value)]).toEqual([text, text, kind, text, kind]);
    expect(toBackendError(err)).toBe(err);
  });

  it("errorText falls back only when there is no text", () => {
    expect([errorText("", "fallback"), errorText(shellError("t"), "fallback")]).toEqual(["fallback", "t"]);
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
