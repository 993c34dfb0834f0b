// The interface's stand-in for the desktop shell in unit tests: the bridge object the shell
// injects, answering from an in-memory vault. Rejections take the shell's shape ({message, kind},
// frozen, toString giving the text) unless a test asks for the older plain-text form.
import type { ErrorKind } from "../base/backend";

type Args = Record<string, unknown>;
export type Handler = (args: Args) => unknown;

export interface FakeVault {
  exists: boolean;
  passphrase: string | null;
  entries: Args[];
  reflections: Args[];
  queue: Args[];
  unreadable: { name: string; reason: string }[] | null; // null: the command is unknown
  /** The sealed draft's text, or null. */
  draft: string | null;
  trash: { kind: string; deleted_at: number; record: Args }[];
  /** Entries per page of a paged listing after its first answer. */
  pageSize: number;
}

export interface FakeBridge {
  vault: FakeVault;
  /** Every invoke, in order: [command, arguments]. */
  calls: [string, Args][];
  /** The arguments of each call of one command. */
  called(cmd: string): Args[];
  /** Replaces (or adds) the answer of a command; a handler may return a promise. */
  on(cmd: string, handler: Handler): FakeBridge;
  /** Makes a command fail with this text and kind; kind null rejects with the plain text. */
  fail(cmd: string, text: string, kind?: ErrorKind | null): FakeBridge;
  /** Holds every call of a command until the test settles it. */
  hold(cmd: string): Held;
  findCount: number;
  findCalls: [string, boolean | undefined][];
  cleared: number;
}

interface Held {
  pending: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[];
  /** The latest held call. */
  last(): { resolve: (v: unknown) => void; reject: (e: unknown) => void };
}

/** The shell's rejection value for a failed command. */
export function shellError(text: string, kind: ErrorKind | null = "io"): unknown {
  if (kind === null) return text;
  return Object.freeze({ message: text, kind, toString: () => text });
}

/** Installs the fake as window.__veyra__; remove it with `delete window.__veyra__`. */
export function installFakeBridge(init: Partial<FakeVault> = {}): FakeBridge {
  const vault: FakeVault = {
    exists: false, passphrase: null, entries: [], reflections: [], queue: [], unreadable: null, pageSize: 1000,
    draft: null, trash: [],
    ...init,
  };
  // The paged listing the backend holds between pages: a snapshot, gone after its last page, a
  // newer listing or a lock.
  let held: { token: string; entries: Args[] } | null = null;
  let tokens = 0;
  const gone = () => shellError("vault: this listing is no longer held; list the entries again", "vault");
  const page = (entries: Args[], from: number, to: number) => ({
    next: to < entries.length ? to : null,
    // Through JSON, as the bridge hands pages over: no object is shared with the fake vault.
    entries: JSON.parse(JSON.stringify(entries.slice(from, to))) as Args[],
  });
  const handlers = new Map<string, Handler>(
    Object.entries({
      vault_exists: () => vault.exists,
      vault_unlock: (a: Args) => {
        if (!vault.exists) {
          vault.exists = true;
          vault.passphrase = String(a.passphrase);
          return null;
        }
        if (a.passphrase !== vault.passphrase) throw shellError("vault: wrong passphrase", "wrong_passphrase");
        return null;
      },
      vault_lock: () => {
        held = null;
        return null;
      },
      vault_wipe: () => {
        vault.exists = false;
        vault.entries = [];
        vault.reflections = [];
        vault.queue = [];
        return null;
      },
      vault_unreadable: () => {
        if (vault.unreadable === null) throw shellError("unknown command: vault_unreadable", "args");
        return vault.unreadable;
      },
      entry_load_all: () => vault.entries,
      entry_list_open: (a: Args) => {
        const entries = [...vault.entries];
        const first = Math.min(Number(a.first), entries.length);
        const token = `t${++tokens}`;
        held = first < entries.length ? { token, entries } : null;
        // The digest names the listing's text, as the backend's does.
        const digest = `d${JSON.stringify(entries).length}:${[...JSON.stringify(entries)].reduce((h, c) => (h * 31 + c.charCodeAt(0)) | 0, 7)}`;
        return { total: entries.length, token, digest, ...page(entries, 0, first) };
      },
      entry_list_page: (a: Args) => {
        if (!held || a.token !== held.token) throw gone();
        const from = Number(a.from);
        const to = Math.min(from + Math.max(1, vault.pageSize), held.entries.length);
        const answer = page(held.entries, from, to);
        if (answer.next === null) held = null;
        return answer;
      },
      entry_save: (a: Args) => {
        // Filed by date and id, as the backend files them; previous_date's copy goes after.
        const entry = a.entry as Args;
        const before = typeof a.previous_date === "string" ? a.previous_date : null;
        vault.entries = [
          entry,
          ...vault.entries.filter((e) => !(e.id === entry.id && (e.date === entry.date || e.date === before))),
        ];
        return null;
      },
      entry_delete: (a: Args) => {
        vault.entries = vault.entries.filter((e) => e.id !== a.id);
        return null;
      },
      draft_load: () => vault.draft,
      draft_save: (a: Args) => {
        vault.draft = String(a.json);
        return null;
      },
      draft_clear: () => {
        vault.draft = null;
        return null;
      },
      entry_trash: (a: Args) => {
        const refs = a.entries as { id: string; date: string }[];
        const moved = vault.entries.filter((e) => refs.some((r) => r.id === e.id && r.date === e.date));
        vault.entries = vault.entries.filter((e) => !moved.includes(e));
        vault.trash = [...moved.map((record) => ({ kind: "entry", deleted_at: 1, record })), ...vault.trash];
        return { trashed: moved.length };
      },
      reflection_trash: (a: Args) => {
        const ids = a.ids as string[];
        const moved = vault.reflections.filter((r) => ids.includes(String(r.id)));
        vault.reflections = vault.reflections.filter((r) => !moved.includes(r));
        vault.trash = [...moved.map((record) => ({ kind: "reflection", deleted_at: 1, record })), ...vault.trash];
        return { trashed: moved.length };
      },
      trash_list: () => vault.trash,
      trash_restore: (a: Args) => {
        const item = vault.trash.find((t) => t.kind === a.kind && t.record.id === a.id);
        if (!item) throw shellError(`vault: trash: no ${String(a.kind)} with that id`, "vault");
        vault.trash = vault.trash.filter((t) => t !== item);
        if (item.kind === "entry") vault.entries = [item.record, ...vault.entries];
        else vault.reflections = [item.record, ...vault.reflections];
        return null;
      },
      trash_delete: (a: Args) => {
        vault.trash = vault.trash.filter((t) => !(t.kind === a.kind && t.record.id === a.id));
        return null;
      },
      reflection_delete: (a: Args) => {
        vault.reflections = vault.reflections.filter((r) => r.id !== a.id);
        return null;
      },
      reflection_load_all: () => vault.reflections,
      reflection_save: (a: Args) => {
        vault.reflections = [a.reflection as Args, ...vault.reflections];
        return null;
      },
      legacy_queue_load: () => JSON.stringify(vault.queue),
      legacy_queue_save: (a: Args) => {
        vault.queue = JSON.parse(String(a.json)) as Args[];
        return null;
      },
      legacy_capsule_cancel: () => null,
      todos_load: () => "[]",
      todos_save: () => null,
      goals_load: () => "[]",
      goals_save: () => null,
      intelligence_status: () => ({ mode: "proxy", proxy_url: "", proxy_usage: null }),
      reading_cancel: () => null,
      vault_backup_daily: () => null,
      vault_backups: () => [],
      vault_progress: () => null,
      sync_changes: () => ({
        entries: false, reflections: false, todos: false, goals: false, legacy: false, manifest: false,
        conflicts: false, last_change: null,
      }),
      sync_merge: () => ({ entries: [], reflections: 0, lists: [], removed: 0, left: [] }),
      vault_folder: () => ({ dir: "/home/you/Veyra", source: "default", last_change: null }),
      sync_status: () => ({ configured: false }),
      vault_folder_check: () => null,
      vault_folder_use: (a: Args) => ({ dir: String(a.dir), locked: false }),
    }),
  );

  const bridge: FakeBridge = {
    vault,
    calls: [],
    called: (cmd) => bridge.calls.filter(([c]) => c === cmd).map(([, a]) => a),
    on(cmd, handler) {
      handlers.set(cmd, handler);
      return bridge;
    },
    fail(cmd, text, kind = "io") {
      return bridge.on(cmd, () => {
        throw shellError(text, kind);
      });
    },
    hold(cmd) {
      const held: Held = {
        pending: [],
        last() {
          const p = held.pending[held.pending.length - 1];
          if (!p) throw new Error(`no held call of ${cmd}`);
          return p;
        },
      };
      bridge.on(cmd, () => new Promise((resolve, reject) => held.pending.push({ resolve, reject })));
      return held;
    },
    findCount: 0,
    findCalls: [],
    cleared: 0,
  };

  window.__veyra__ = {
    invoke: async (cmd, args) => {
      const a = (args ?? {}) as Args;
      bridge.calls.push([cmd, a]);
      const h = handlers.get(cmd);
      if (!h) throw shellError(`unknown command: ${cmd}`, "args");
      return h(a);
    },
    find: async (q, back) => {
      bridge.findCalls.push([q, back]);
      return q ? bridge.findCount : 0;
    },
    findClear: () => void bridge.cleared++,
  };
  return bridge;
}

/** A host key-value store over a map, as a hosting page provides it in preview mode. */
export function installHostStore(data: Record<string, string> = {}): Map<string, string> {
  const store = new Map(Object.entries(data));
  window.storage = {
    get: async (k) => {
      const value = store.get(k);
      return value === undefined ? null : { value };
    },
    set: async (k, v) => void store.set(k, v),
    delete: async (k) => void store.delete(k),
  };
  return store;
}
