import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";

// The machine is shared; give rendering room before a find gives up.
configure({ asyncUtilTimeout: 5000 });

interface FakeVault {
  exists: boolean;
  passphrase: string | null;
  entries: Record<string, unknown>[];
  queue: Record<string, unknown>[];
  calls: [string, Record<string, unknown>][];
  fail: Set<string>;
  findCount: number;
  findCalls: [string, boolean | undefined][];
  cleared: number;
}

/** Stands in for the native shell: the command surface with an in-memory vault. */
function installShell(init: Partial<FakeVault> = {}): FakeVault {
  const v: FakeVault = {
    exists: false, passphrase: null, entries: [], queue: [], calls: [], fail: new Set(),
    findCount: 0, findCalls: [], cleared: 0, ...init,
  };
  const handlers: Record<string, (a: Record<string, unknown>) => unknown> = {
    vault_exists: () => v.exists,
    vault_unlock: (a) => {
      if (!v.exists) {
        v.exists = true;
        v.passphrase = a.passphrase as string;
        return null;
      }
      if (a.passphrase !== v.passphrase) throw "vault: wrong passphrase";
      return null;
    },
    vault_lock: () => null,
    vault_wipe: () => {
      v.exists = false;
      v.entries = [];
      return null;
    },
    entry_load_all: () => v.entries,
    entry_save: (a) => {
      v.entries = [a.entry as Record<string, unknown>, ...v.entries];
      return null;
    },
    reflection_load_all: () => [],
    legacy_queue_load: () => JSON.stringify(v.queue),
    legacy_capsule_cancel: () => null,
    todos_load: () => "[]",
    goals_load: () => "[]",
    intelligence_status: () => ({ mode: "proxy", proxy_url: "", proxy_usage: null }),
  };
  window.__veyra__ = {
    invoke: async (cmd, args) => {
      const a = (args ?? {}) as Record<string, unknown>;
      v.calls.push([cmd, a]);
      if (v.fail.has(cmd)) throw `io: ${cmd} failed`;
      const h = handlers[cmd];
      if (!h) throw `no such command: ${cmd}`;
      return h(a);
    },
    find: async (q, back) => {
      v.findCalls.push([q, back]);
      return q ? v.findCount : 0;
    },
    findClear: () => void v.cleared++,
  };
  return v;
}

const called = (v: FakeVault, cmd: string) => v.calls.filter(([c]) => c === cmd);
const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__veyra__;
  delete window.storage;
  localStorage.clear();
  vi.restoreAllMocks();
});

async function openWithVault(v: FakeVault, pass = "correct horse") {
  render(<App />);
  await waitFor(() => expect(called(v, "vault_exists").length).toBe(1));
  type("gate-passphrase", pass);
  fireEvent.click(screen.getByTestId("gate-submit"));
  await screen.findByTestId("app-open");
}

describe("gate", () => {
  it("needs text, refuses a wrong passphrase quietly, then opens on today with fresh metrics", async () => {
    const v = installShell({
      exists: true,
      passphrase: "correct horse",
      entries: [{ id: "e-1", date: "2025-01-01", text: "I was happy", mood: 4, tags: [], metrics: { wordCount: 99 } }],
    });
    render(<App />);
    await waitFor(() => expect(called(v, "vault_exists").length).toBe(1));
    const submit = screen.getByTestId("gate-submit");
    expect((submit) as HTMLButtonElement).toHaveProperty("disabled", true);
    expect(document.activeElement).toBe(screen.getByTestId("gate-passphrase"));
    fireEvent.submit(submit.closest("form")!);
    expect(called(v, "vault_unlock")).toEqual([]);

    type("gate-passphrase", "wrong horse");
    fireEvent.click(submit);
    expect(await screen.findByText("Wrong passphrase.")).toBeTruthy();
    expect(screen.queryByText(/vault: wrong passphrase/)).toBeNull();
    expect((screen.getByTestId("gate-passphrase")) as HTMLInputElement).toHaveProperty("value", "wrong horse");

    type("gate-passphrase", "correct horse");
    fireEvent.click(submit);
    await screen.findByTestId("app-open");
    expect((screen.getByTestId("tab-today")).getAttribute("aria-current")).toBe("page");
    expect((screen.getByTestId("entry-count")).textContent).toContain("1 entries");
  });

  it("opens with an empty journal when the load fails", async () => {
    const v = installShell({ exists: true, passphrase: "pw", fail: new Set(["entry_load_all"]) });
    await openWithVault(v, "pw");
    expect((screen.getByTestId("entry-count")).textContent).toContain("0 entries");
  });
});

describe("first-launch ceremony", () => {
  async function toSealStep() {
    render(<App />);
    fireEvent.click(await screen.findByTestId("ceremony-begin"));
    fireEvent.click(screen.getByTestId("ceremony-understand"));
  }

  it.each([
    ["abcde", "abcde", "please choose something at least 6 characters long."],
    ["abcdef", "abcdeg", "the two passphrases don't match."],
  ])("refuses %j / %j without calling the backend", async (a, b, message) => {
    const v = installShell();
    await toSealStep();
    type("ceremony-pass1", a);
    type("ceremony-pass2", b);
    fireEvent.click(screen.getByTestId("ceremony-seal"));
    expect((screen.getByTestId("ceremony-error")).textContent).toContain(message);
    expect(called(v, "vault_unlock")).toEqual([]);
  });

  it("shows the strength verdict only while the first field has text", async () => {
    installShell();
    await toSealStep();
    expect(screen.queryByTestId("strength")).toBeNull();
    type("ceremony-pass1", "Abcdefghijklmn1!");
    expect((screen.getByTestId("strength-verdict")).textContent).toContain("fortress");
    expect((screen.getByTestId("ceremony-seal")) as HTMLButtonElement).toHaveProperty("disabled", true);
  });

  it("shows the backend's own text when sealing fails", async () => {
    const v = installShell();
    v.fail.add("vault_unlock");
    await toSealStep();
    type("ceremony-pass1", "abcdef");
    type("ceremony-pass2", "abcdef");
    fireEvent.click(screen.getByTestId("ceremony-seal"));
    await waitFor(() => expect((screen.getByTestId("ceremony-error")).textContent).toContain("io: vault_unlock failed"));
  });

  it.each([
    ["enter the vault", "ceremony-enter", 1],
    ["i'll write later", "ceremony-later", 0],
  ])("%s", async (_n, button, saved) => {
    const v = installShell();
    await toSealStep();
    type("ceremony-pass1", "six ch");
    type("ceremony-pass2", "six ch");
    fireEvent.click(screen.getByTestId("ceremony-seal"));
    await screen.findByTestId("ceremony-step-4");
    type("ceremony-text", "  one true thing  ");
    fireEvent.click(screen.getByTestId(button));
    await screen.findByTestId("app-open");
    expect(called(v, "vault_unlock")).toEqual([["vault_unlock", { passphrase: "six ch" }]]);
    const saves = called(v, "entry_save");
    expect(saves.length).toBe(saved);
    if (saved) {
      const entry = saves[0][1].entry as Record<string, unknown>;
      expect(entry).toMatchObject({ text: "one true thing", mood: 3, tags: [] });
      expect(entry.id).toMatch(/^e-\d+-[0-9a-z]{3}$/);
      expect(entry.created).toMatch(/Z$/);
    }
    expect((screen.getByTestId("entry-count")).textContent).toContain(`${saved} entries`);
    expect(localStorage.getItem("vr-show-import-cta")).toBe("true");
  });
});

describe("lock, find bar and wipe", () => {
  it("locks from the side bar and comes back on today", async () => {
    const v = installShell({ exists: true, passphrase: "pw" });
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-settings"));
    fireEvent.click(screen.getByTestId("lock"));
    await screen.findByTestId("gate");
    expect(called(v, "vault_lock").length).toBe(1);
    type("gate-passphrase", "pw");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
    expect((screen.getByTestId("tab-today")).getAttribute("aria-current")).toBe("page");
  });

  it("Ctrl-F opens the find bar only in the open view", async () => {
    const v = installShell({ exists: true, passphrase: "pw", findCount: 0 });
    render(<App />);
    await waitFor(() => expect(called(v, "vault_exists").length).toBe(1));
    const ev = fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    expect(ev).toBe(false); // default suppressed even on the gate
    expect(screen.queryByTestId("find-bar")).toBeNull();

    type("gate-passphrase", "pw");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
    fireEvent.keyDown(window, { key: "F", metaKey: true });
    const input = await screen.findByTestId("find-input");
    type("find-input", "zebra");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(await screen.findByTestId("find-no-match")).toBeTruthy();
    type("find-input", "zebr");
    expect(screen.queryByTestId("find-no-match")).toBeNull();
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true });
    await waitFor(() => expect(v.findCalls).toEqual([["zebra", false], ["zebr", true]]));
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByTestId("find-bar")).toBeNull();
    expect(v.cleared).toBe(1);
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    expect((await screen.findByTestId("find-input")) as HTMLInputElement).toHaveProperty("value", "zebr");
  });

  const capsule = {
    id: "lt-1", mode: "capsule", status: "queued", serverId: "srv-1",
    recipients: [{ name: "A", email: "a@example.org" }], releaseDate: "2030-01-01",
  };

  async function wipeFromSettings(v: FakeVault, button: string) {
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-settings"));
    fireEvent.click(screen.getByTestId("wipe-vault"));
    fireEvent.click(await screen.findByTestId(button));
  }

  it("pauses the wipe when a capsule cannot be cancelled", async () => {
    const v = installShell({ exists: true, passphrase: "pw", queue: [capsule], fail: new Set(["legacy_capsule_cancel"]) });
    await wipeFromSettings(v, "wipe-cancel-capsules");
    const notice = await screen.findByTestId("notice");
    expect(notice.textContent).toContain("Wipe paused: 1 scheduled letter(s) couldn't be cancelled on the server.");
    expect(notice.textContent).toContain("• a@example.org (release 2030-01-01)");
    expect(called(v, "vault_wipe")).toEqual([]);
  });

  it.each([
    ["keeping capsules alive skips the cancels", "wipe-keep-capsules", 0],
    ["cancelling capsules cancels each on the server", "wipe-cancel-capsules", 1],
  ])("%s and wipes back to the ceremony", async (_n, button, cancels) => {
    const v = installShell({ exists: true, passphrase: "pw", queue: [capsule] });
    await wipeFromSettings(v, button);
    await screen.findByTestId("ceremony");
    expect(called(v, "legacy_capsule_cancel")).toEqual(cancels ? [["legacy_capsule_cancel", { id: "srv-1" }]] : []);
    expect(called(v, "vault_wipe").length).toBe(1);
  });
});

describe("preview mode", () => {
  function installStore(data: Record<string, string>) {
    const store = new Map(Object.entries(data));
    window.storage = {
      get: async (k) => (store.has(k) ? { value: store.get(k)! } : null),
      set: async (k, val) => void store.set(k, val),
      delete: async (k) => void store.delete(k),
    };
    return store;
  }

  it("falls back quietly on corrupt stored values", async () => {
    installStore({ "veyra:entries": "{not json", "veyra:reflections": "[1,", "veyra:autolock": "fortnightly" });
    render(<App />);
    fireEvent.click(await screen.findByTestId("ceremony-begin"));
    fireEvent.click(screen.getByTestId("ceremony-understand"));
    type("ceremony-pass1", "abcdef");
    type("ceremony-pass2", "abcdef");
    fireEvent.click(screen.getByTestId("ceremony-seal"));
    fireEvent.click(await screen.findByTestId("ceremony-later"));
    await screen.findByTestId("app-open");
    expect((screen.getByTestId("entry-count")).textContent).toContain("10 entries");
    expect((screen.getByTestId("reflection-count")).textContent).toContain("0 reflections");
    fireEvent.click(screen.getByTestId("tab-settings"));
    expect((screen.getByTestId("autolock-manual")).getAttribute("aria-pressed")).toBe("true");
  });

  it("reads stored entries and the auto-lock mode, and the gate opens without a passphrase check", async () => {
    const store = installStore({
      "veyra:entries": JSON.stringify([{ id: "e-9", date: "2025-02-02", text: "kept", mood: 3, tags: [] }]),
      "veyra:autolock": "1hour",
    });
    render(<App />);
    await waitFor(() => expect(screen.getByTestId("gate")).toBeTruthy());
    type("gate-passphrase", "anything");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
    expect((screen.getByTestId("entry-count")).textContent).toContain("1 entries");
    fireEvent.click(screen.getByTestId("tab-settings"));
    expect((screen.getByTestId("autolock-1hour")).getAttribute("aria-pressed")).toBe("true");
    await act(async () => fireEvent.click(screen.getByTestId("autolock-sleep")));
    expect(store.get("veyra:autolock")).toBe("sleep");
  });
});

describe("auto-lock in the root", () => {
  // findBy/waitFor settle on a real timeout, so this test flushes promises by hand instead.
  const flush = async () => {
    for (let i = 0; i < 20; i++) await act(async () => {});
  };

  it("locks an idle open journal and does not run while locked", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const v = installShell({ exists: true, passphrase: "pw" });
      window.storage = {
        get: async (k) => (k === "veyra:autolock" ? { value: "15min" } : null),
        set: async () => {},
        delete: async () => {},
      };
      render(<App />);
      await flush();
      act(() => void vi.advanceTimersByTime(60 * 60_000));
      expect(called(v, "vault_lock")).toEqual([]);

      type("gate-passphrase", "pw");
      fireEvent.click(screen.getByTestId("gate-submit"));
      await flush();
      expect(screen.getByTestId("app-open")).toBeTruthy();
      act(() => void vi.advanceTimersByTime(14 * 60_000));
      fireEvent.keyDown(window, { key: "a" });
      act(() => void vi.advanceTimersByTime(14 * 60_000));
      expect(screen.queryByTestId("gate")).toBeNull();
      act(() => void vi.advanceTimersByTime(60_000));
      await flush();
      expect(screen.getByTestId("gate")).toBeTruthy();
      expect(called(v, "vault_lock").length).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
