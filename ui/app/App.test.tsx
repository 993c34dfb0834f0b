import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { installFakeBridge, installHostStore, shellError } from "../test/fakeBridge";
import type { FakeBridge, FakeVault } from "../test/fakeBridge";

const installShell = (init: Partial<FakeVault> = {}) => installFakeBridge(init);

// The machine is shared; give rendering room before a find gives up.
configure({ asyncUtilTimeout: 5000 });

const called = (v: FakeBridge, cmd: string) => v.calls.filter(([c]) => c === cmd);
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

async function openWithVault(v: FakeBridge, pass = "correct horse") {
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
    expect((screen.getByTestId("entry-count")).textContent).toContain("1 entry");
  });

  it("draws the charts out of sight while waiting, then drops them, keeping the field's focus", async () => {
    installShell({ exists: true, passphrase: "pw" });
    render(<App />);
    const warming = await waitFor(() => {
      const el = document.querySelector(".charts-warming");
      expect(el).not.toBeNull();
      return el!;
    });
    expect(warming.getAttribute("aria-hidden")).toBe("true");
    expect(warming.hasAttribute("inert")).toBe(true);
    expect(warming.querySelector(".recharts-responsive-container")).not.toBeNull();
    await waitFor(() => expect(document.querySelector(".charts-warming")).toBeNull());
    expect(document.querySelector(".recharts-responsive-container")).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId("gate-passphrase"));
  });

  it.each(["entry_list_open", "entry_list_page"])("opens with an empty journal when %s fails", async (cmd) => {
    const entries = Array.from({ length: 205 }, (_, i) => ({ id: `e-${i}`, date: "2025-01-01", text: "t", mood: 3, tags: [] }));
    const v = installShell({ exists: true, passphrase: "pw", entries }).fail(cmd, `io: ${cmd} failed`);
    await openWithVault(v, "pw");
    await waitFor(() => expect((screen.getByTestId("entry-count")).textContent).toContain("0 entries"));
  });

  it("shows the newest entries and the whole count at once; the screens that read the list wait for all of it", async () => {
    const entries = Array.from({ length: 230 }, (_, i) => ({
      id: `e-${i}`, date: `2025-01-${String(28 - Math.floor(i / 10)).padStart(2, "0")}`, text: `day ${i}`, mood: 3, tags: [],
    }));
    const v = installShell({ exists: true, passphrase: "pw", entries, pageSize: 10 });
    const pages = v.hold("entry_list_page");
    await openWithVault(v, "pw");
    expect(screen.getByTestId("entry-count").textContent).toContain("230 entries");
    expect(screen.getByTestId("screen-today")).toBeTruthy();
    expect(screen.getByTestId("today-question-waiting")).toBeTruthy();
    fireEvent.click(screen.getByTestId("tab-vault"));
    expect(screen.queryByTestId("vault-count")).toBeNull();
    expect(screen.getByText("opening the vault…")).toBeTruthy();
    // The Playground writes and saves at once.
    fireEvent.click(screen.getByTestId("tab-playground"));
    type("playground-text", "written while the list arrives");
    fireEvent.click(screen.getByTestId("playground-save"));
    expect(screen.getByTestId("entry-count").textContent).toContain("231 entries");
    const saved = v.vault.entries[0]!;
    expect(saved.text).toBe("written while the list arrives");
    // The rest arrives; then the Vault lists every entry, the new one first.
    const answer = (from: number) => ({ next: from + 10 < 230 ? from + 10 : null, entries: entries.slice(from, from + 10) });
    for (let from = 200; from < 230; from += 10) {
      await waitFor(() => expect(pages.pending.length).toBe((from - 200) / 10 + 1));
      await act(async () => pages.last().resolve(answer(from)));
    }
    fireEvent.click(screen.getByTestId("tab-vault"));
    expect((await screen.findByTestId("vault-count")).textContent).toContain("231 entries");
    expect(screen.getByTestId("entry-count").textContent).toContain("231 entries");
  });
});

describe("Patterns right after unlock", () => {
  it("draws an unchanged journal from the figures kept for its listing before the rest arrives, and a changed one once it is whole", async () => {
    const entries = Array.from({ length: 230 }, (_, i) => ({
      id: `e-${i}`, date: `2025-01-${String(28 - Math.floor(i / 10)).padStart(2, "0")}`, text: `day ${i} by the river, i think`, mood: 3, tags: [],
    }));
    const v = installShell({ exists: true, passphrase: "pw", entries, pageSize: 10 });
    const kept = new Map<string, string>();
    v.on("patterns_summary_read", (a) => ({ text: kept.get(`${String(a.digest)}|${String(a.version)}`) ?? "" }));
    v.on("patterns_summary_write", (a) => {
      kept.set(`${String(a.digest)}|${String(a.version)}`, String(a.text));
      return null;
    });
    // The screen is kept mounted, hidden, between visits: only a shown one counts.
    const shownCard = () => {
      const card = screen.queryAllByTestId("card-words").find((c) => !c.closest(".kept-hidden"));
      return card ? card.textContent : null;
    };
    const findShownCard = async () => {
      await waitFor(() => expect(shownCard()).not.toBeNull());
      return shownCard();
    };
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-patterns"));
    const words = await findShownCard();
    // 230 entries of six words each.
    expect(words).toContain("1,380");
    const subline = screen.getByTestId("patterns-subline").textContent;
    expect(subline).toContain("230 entries");
    // Kept once the window is quiet.
    await waitFor(() => expect(kept.size).toBe(1), { timeout: 8000 });

    // Locked and opened again, the pages held back: Patterns shows the same figures at once.
    const unlockAgain = async () => {
      fireEvent.click(screen.getByTestId("lock"));
      type("gate-passphrase", "pw");
      fireEvent.click(await screen.findByTestId("gate-submit"));
      await screen.findByTestId("app-open");
    };
    let pages = v.hold("entry_list_page");
    await unlockAgain();
    fireEvent.click(screen.getByTestId("tab-patterns"));
    expect(await findShownCard()).toBe(words);
    expect(pages.pending.length).toBeLessThanOrEqual(1);
    expect(screen.queryByText("opening the vault…")).toBeNull();
    expect(screen.getAllByTestId("patterns-subline").map((l) => l.textContent)).toContain(subline);
    const answer = (list: typeof entries, from: number) => ({ next: from + 10 < list.length ? from + 10 : null, entries: list.slice(from, from + 10) });
    for (let from = 200; from < 230; from += 10) {
      await waitFor(() => expect(pages.pending.length).toBe((from - 200) / 10 + 1));
      await act(async () => pages.last().resolve(answer(entries, from)));
    }
    expect(shownCard()).toBe(words);

    // A changed journal: the waiting line until the whole list is in, then its own figures.
    const changed = entries.map((e, i) => (i === 225 ? { ...e, text: `${e.text} and the snow` } : e));
    v.vault.entries = changed;
    pages = v.hold("entry_list_page");
    await unlockAgain();
    fireEvent.click(screen.getByTestId("tab-patterns"));
    expect(shownCard()).toBeNull();
    expect(screen.getByText("opening the vault…")).toBeTruthy();
    for (let from = 200; from < 230; from += 10) {
      await waitFor(() => expect(pages.pending.length).toBe((from - 200) / 10 + 1));
      await act(async () => pages.last().resolve(answer(changed, from)));
    }
    expect(await findShownCard()).not.toBe(words);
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
    v.fail("vault_unlock", "io: vault_unlock failed");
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
      const entry = saves[0]![1].entry as Record<string, unknown>;
      expect(entry).toMatchObject({ text: "one true thing", mood: 3, tags: [] });
      expect(entry.id).toMatch(/^e-\d+-[0-9a-z]{3}$/);
      expect(entry.created).toMatch(/Z$/);
    }
    expect((screen.getByTestId("entry-count")).textContent).toContain(saved === 1 ? "1 entry" : `${saved} entries`);
    expect(localStorage.getItem("vr-show-import-cta")).toBe("true");
  });

  describe("a second device takes the synced vault instead", () => {
    // The vault that arrived in the folder already has its passphrase.
    const secondDevice = (chosen: string | null) => {
      const v = installShell();
      window.__veyra__!.chooseFolder = async () => chosen;
      v.on("vault_folder_use", (a) => {
        v.vault.exists = true;
        v.vault.passphrase = "from the laptop";
        return { dir: String(a.dir), locked: false };
      });
      return v;
    };

    it("opens it at the gate with its own passphrase, making no vault and no first entry", async () => {
      const v = secondDevice("/media/sync/Veyra");
      render(<App />);
      fireEvent.click(await screen.findByTestId("ceremony-use-folder"));
      await screen.findByTestId("gate");
      expect(called(v, "vault_folder_use")).toEqual([["vault_folder_use", { dir: "/media/sync/Veyra" }]]);
      expect(screen.getByTestId("gate-error").textContent).toContain("unlock it with its own passphrase");
      type("gate-passphrase", "from the laptop");
      fireEvent.click(screen.getByTestId("gate-submit"));
      await screen.findByTestId("app-open");
      expect(called(v, "entry_save")).toEqual([]);
      expect(localStorage.getItem("vr-show-import-cta")).toBeNull();
    });

    it.each([
      ["a cancelled chooser", null, null, ""],
      ["a folder without a vault", "/tmp/empty", "there is no vault in that folder (/tmp/empty)", "there is no vault in that folder"],
    ])("stays in the ceremony after %s", async (_n, chosen, refusal, line) => {
      const v = secondDevice(chosen);
      if (refusal) v.fail("vault_folder_use", refusal, "vault");
      render(<App />);
      fireEvent.click(await screen.findByTestId("ceremony-use-folder"));
      await waitFor(() => expect((screen.getByTestId("ceremony-use-folder") as HTMLButtonElement).disabled).toBe(false));
      expect(screen.getByTestId("ceremony-folder-message").textContent).toContain(line);
      expect(screen.getByTestId("ceremony-begin")).toBeTruthy();
      expect(called(v, "vault_unlock")).toEqual([]);
    });
  });
});

describe("restore from a backup, with no vault open", () => {
  const withArchive = (start: { exists: boolean; passphrase?: string }, kept: string | null) => {
    const v = installShell(start);
    window.__veyra__!.chooseFile = async () => "/media/usb/veyra-2026-01-02-090000.vbak";
    v.on("vault_backup_restore_file", () => {
      v.vault.exists = true;
      v.vault.passphrase = "of that day";
      return { kept };
    });
    return v;
  };

  it.each([
    ["the gate, over a vault that does not open", { exists: true, passphrase: "forgotten" }, "veyra-x-before-restore.vbak", "gate-restore"],
    ["the first-launch screen of a new machine", { exists: false }, null, "ceremony-restore"],
  ])("from %s: the archive is put in place and opens with its own passphrase", async (_n, start, kept, button) => {
    const v = withArchive(start, kept);
    render(<App />);
    fireEvent.click(await screen.findByTestId(button));
    await waitFor(() =>
      expect(screen.getByTestId("gate-error").textContent).toContain(
        "opens with the passphrase that was in force when it was written",
      ),
    );
    expect(called(v, "vault_backup_restore_file")).toEqual([
      ["vault_backup_restore_file", { path: "/media/usb/veyra-2026-01-02-090000.vbak" }],
    ]);
    expect(screen.getByTestId("gate-error").textContent?.includes("kept as a backup")).toBe(kept !== null);
    type("gate-passphrase", "of that day");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
  });
});

describe("lock, find bar and wipe", () => {
  it("locks from the side bar and comes back on today", async () => {
    const v = installShell({ exists: true, passphrase: "pw" });
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-settings"));
    const giveBack = vi.fn(() => true);
    (globalThis as { __veyra_give_back_memory__?: () => boolean }).__veyra_give_back_memory__ = giveBack;
    fireEvent.click(screen.getByTestId("lock"));
    await screen.findByTestId("gate");
    expect(called(v, "vault_lock").length).toBe(1);
    await waitFor(() => expect(giveBack).toHaveBeenCalledTimes(1));
    delete (globalThis as { __veyra_give_back_memory__?: () => boolean }).__veyra_give_back_memory__;
    type("gate-passphrase", "pw");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
    expect((screen.getByTestId("tab-today")).getAttribute("aria-current")).toBe("page");
  });

  it("Ctrl-F opens the find bar only in the open view", async () => {
    const v = installShell({ exists: true, passphrase: "pw" });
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

  async function wipeFromSettings(v: FakeBridge, button: string) {
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-settings"));
    fireEvent.click(screen.getByTestId("wipe-vault"));
    fireEvent.click(await screen.findByTestId(button));
  }

  it("pauses the wipe when a capsule cannot be cancelled", async () => {
    const v = installShell({ exists: true, passphrase: "pw", queue: [capsule] }).fail("legacy_capsule_cancel", "io: offline");
    await wipeFromSettings(v, "wipe-cancel-capsules");
    const notice = await screen.findByTestId("notice");
    expect(notice.textContent).toContain("Wipe paused: 1 scheduled letter(s) couldn't be cancelled on the server.");
    expect(notice.textContent).toContain("• a@example.org (release 2030-01-01)");
    expect(called(v, "vault_wipe")).toEqual([]);
  });

  it("stops the wipe, and says so, when the letter queue cannot be read to cancel its capsules", async () => {
    const v = installShell({ exists: true, passphrase: "pw", queue: [capsule] }).fail("legacy_queue_load", "vault: legacy.vrj: cannot be opened", "vault");
    // The dialog cannot count the capsules either, so it offers the plain wipe, which cancels them.
    await wipeFromSettings(v, "wipe-confirm");
    const notice = await screen.findByTestId("notice");
    expect(notice.textContent).toContain("Wipe stopped: the letter queue could not be read (vault: legacy.vrj: cannot be opened)");
    expect(notice.textContent).toContain("Nothing was wiped.");
    expect([called(v, "legacy_capsule_cancel"), called(v, "vault_wipe")]).toEqual([[], []]);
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
  it("falls back quietly on corrupt stored values", async () => {
    installHostStore({ "veyra:entries": "{not json", "veyra:reflections": "[1,", "veyra:autolock": "fortnightly" });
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
    const store = installHostStore({
      "veyra:entries": JSON.stringify([{ id: "e-9", date: "2025-02-02", text: "kept", mood: 3, tags: [] }]),
      "veyra:autolock": "1hour",
    });
    render(<App />);
    await waitFor(() => expect(screen.getByTestId("gate")).toBeTruthy());
    type("gate-passphrase", "anything");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
    expect((screen.getByTestId("entry-count")).textContent).toContain("1 entry");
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
      installHostStore({ "veyra:autolock": "15min" });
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

describe("what the window tells the user", () => {
  it.each([
    ["a wrong passphrase", "Wrong passphrase.", "wrong_passphrase"],
    ["a vault that cannot be read", "vault: cannot read vault.json: Permission denied", "io"],
    ["another process holding the vault", "vault: vault is open in another process", "vault_busy"],
    // Only the kind says the passphrase was wrong: a failure without one shows its own text.
    ["a failure without a kind", "vault: cannot read vault.json: Input/output error", null],
  ] as const)("an unlock refused for %s shows %j", async (_n, shown, kind) => {
    const text = kind === "wrong_passphrase" ? "vault: wrong passphrase" : shown;
    const v = installShell({ exists: true, passphrase: "pw" }).fail("vault_unlock", text, kind);
    render(<App />);
    await waitFor(() => expect(called(v, "vault_exists").length).toBe(1));
    type("gate-passphrase", "pw");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await waitFor(() => expect(screen.getByTestId("gate-error").textContent).toBe(shown));
  });

  it("a vault this machine did not expect in its folder can be taken as its own from the gate", async () => {
    const refusal = "vault: This folder holds a vault created on another machine, not the vault this machine opened here before.";
    let adopted = false;
    const v = installShell({ exists: true, passphrase: "theirs" });
    v.on("vault_unlock", (a) => {
      if (!adopted) throw shellError(refusal, "vault");
      if (a.passphrase !== "theirs") throw shellError("vault: wrong passphrase", "wrong_passphrase");
      return null;
    });
    v.on("vault_folder_check", () =>
      adopted ? null : { kind: "unexpected_vault", message: refusal.slice("vault: ".length), stops_writing: true });
    v.on("vault_folder_use", (a) => {
      adopted = true;
      return { dir: String(a.dir), locked: false };
    });
    render(<App />);
    await waitFor(() => expect(called(v, "vault_exists").length).toBe(1));
    type("gate-passphrase", "theirs");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await waitFor(() => expect(screen.getByTestId("gate-error").textContent).toMatch(/^This folder holds a vault created on another machine/));
    fireEvent.click(screen.getByTestId("gate-action"));
    await waitFor(() => expect(screen.getByTestId("gate-error").textContent).toMatch(/unlock it with its own passphrase/));
    expect(v.called("vault_folder_use")).toEqual([{ dir: "/home/you/Veyra" }]);
    expect(screen.queryByTestId("gate-action")).toBeNull();
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
  });

  const stored = (id: string, date: string, text: string) => ({ id, date, text, mood: 3, tags: [], metrics: null });

  it("a failed delete keeps the entry and says why", async () => {
    const v = installShell({ exists: true, passphrase: "pw", entries: [stored("e-1", "2025-01-01", "kept words")] });
    v.fail("entry_trash", "io: Permission denied", "io");
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-vault"));
    fireEvent.click(await screen.findByTestId("vault-row"));
    fireEvent.click(screen.getByTestId("entry-delete"));
    fireEvent.click(screen.getByTestId("entry-delete"));
    const notice = await screen.findByTestId("notice");
    expect(notice.textContent).toContain("1 entry could not be deleted and stays in the vault.");
    expect(notice.textContent).toContain("io: Permission denied");
    expect(screen.getByTestId("screen-entry")).toBeTruthy();
    expect(screen.getByTestId("entry-count").textContent).toContain("1 entry");
  });

  it("a delete of several moves them to the trash in one go, and undo brings them back", async () => {
    const v = installShell({
      exists: true, passphrase: "pw",
      entries: [stored("e-1", "2025-01-01", "one"), stored("e-2", "2025-01-02", "two"), stored("e-3", "2025-01-03", "three")],
    });
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-vault"));
    fireEvent.click(await screen.findByTestId("vault-select"));
    const rowsNow = () => screen.queryAllByTestId("vault-row").map((r) => r.dataset.id);
    for (const row of screen.getAllByTestId("vault-row").slice(0, 2)) fireEvent.click(row);
    fireEvent.click(screen.getByTestId("delete-selected"));
    fireEvent.click(screen.getByTestId("delete-selected"));
    expect((await screen.findByTestId("undo-notice")).textContent).toBe("deleted · undo");
    expect(v.called("entry_trash")).toEqual([{ entries: [{ id: "e-2", date: "2025-01-02" }, { id: "e-3", date: "2025-01-03" }] }]);
    expect(rowsNow()).toEqual(["e-1"]);
    fireEvent.click(screen.getByTestId("undo"));
    await waitFor(() => expect(rowsNow()).toEqual(["e-3", "e-2", "e-1"]));
    expect(v.vault.trash).toEqual([]);
    expect(screen.queryByTestId("undo-notice")).toBeNull();
  });

  it("a delete that could not reach the trash keeps every entry and says why", async () => {
    const v = installShell({
      exists: true, passphrase: "pw", entries: [stored("e-1", "2025-01-01", "one"), stored("e-2", "2025-01-02", "two")],
    });
    v.fail("entry_trash", "io: No space left on device", "io");
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-vault"));
    fireEvent.click(await screen.findByTestId("vault-select"));
    for (const row of screen.getAllByTestId("vault-row")) fireEvent.click(row);
    fireEvent.click(screen.getByTestId("delete-selected"));
    fireEvent.click(screen.getByTestId("delete-selected"));
    expect((await screen.findByTestId("notice")).textContent).toContain("2 entries could not be deleted and stay in the vault.");
    expect(screen.getAllByTestId("vault-row").map((r) => r.dataset.id)).toEqual(["e-2", "e-1"]);
  });

  it("a failed wipe does not pretend the vault is gone", async () => {
    const v = installShell({ exists: true, passphrase: "pw" }).fail("vault_wipe", "io: Device or resource busy", "io");
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-settings"));
    fireEvent.click(screen.getByTestId("wipe-vault"));
    fireEvent.click(await screen.findByTestId("wipe-confirm"));
    await screen.findByTestId("gate");
    expect(screen.getByTestId("gate-error").textContent).toBe("The vault could not be wiped: io: Device or resource busy");
    expect(screen.queryByTestId("ceremony")).toBeNull();
  });

  it.each([
    ["reports nothing without the command", null, null],
    ["reports nothing when all opened", [], null],
    ["names the records that could not be opened", [
      { name: "2025-01-01_e-1.vrj", reason: "record could not be opened" },
      { name: "2025-01-02_e-2.vrj", reason: "record is larger than any entry" },
    ], "2 entries could not be opened"],
  ] as const)("the unreadable notice %s", async (_n, unreadable, line) => {
    const v = installShell({ exists: true, passphrase: "pw", unreadable: unreadable === null ? null : [...unreadable] });
    await openWithVault(v, "pw");
    if (line === null) {
      expect(screen.queryByTestId("unreadable-notice")).toBeNull();
      return;
    }
    expect(screen.getByTestId("unreadable-toggle").textContent).toContain(line);
    expect(screen.queryByTestId("unreadable-list")).toBeNull();
    fireEvent.click(screen.getByTestId("unreadable-toggle"));
    expect(screen.getByTestId("unreadable-list").textContent).toContain("2025-01-02_e-2.vrj — record is larger than any entry");
    fireEvent.click(screen.getByTestId("lock"));
    await screen.findByTestId("gate");
    v.vault.unreadable = [];
    type("gate-passphrase", "pw");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
    expect(screen.queryByTestId("unreadable-notice")).toBeNull();
  });
});

describe("the draft", () => {
  const river = {
    id: "r-river-1", date: "2025-03-02", entryText: "",
    reflection: { quote: { id: "q", text: "Quote", author: "A", source: "S", year: 1900 }, _kind: "river" },
  };
  const text = () => (screen.getByTestId("playground-text") as HTMLTextAreaElement).value;

  it.each([
    ["lets go of a draft the vault holds: the next unlock shows the vault's", false, "changed on the other device"],
    ["keeps a draft the vault could not take", true, "words only this window holds"],
  ])("a lock %s", async (_n, saveFails, shown) => {
    const v = installShell({ exists: true, passphrase: "pw" });
    if (saveFails) v.fail("draft_save", "io: disk full");
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-playground"));
    type("playground-text", "words only this window holds");
    await waitFor(() => expect(v.called("draft_save").length).toBeGreaterThan(0), { timeout: 3000 });
    fireEvent.click(screen.getByTestId("lock"));
    await screen.findByTestId("gate");
    await waitFor(() => expect(called(v, "vault_lock").length).toBe(1));
    // Changed in the vault while locked (another device): the window shows it only if it let go.
    v.vault.draft = JSON.stringify({ text: "changed on the other device", mood: 3, tags: [], editing: null });
    type("gate-passphrase", "pw");
    fireEvent.click(screen.getByTestId("gate-submit"));
    await screen.findByTestId("app-open");
    fireEvent.click(screen.getByTestId("tab-playground"));
    await waitFor(() => expect(text()).toBe(shown));
  });

  it("is sealed a moment after typing stops and comes back in a new window", async () => {
    const v = installShell({ exists: true, passphrase: "pw" });
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-playground"));
    type("playground-text", "half a thought");
    type("playground-text", "half a thought about the move");
    expect(v.vault.draft).toBeNull();
    await waitFor(() => expect(v.vault.draft).not.toBeNull(), { timeout: 3000 });
    expect(v.called("draft_save")).toHaveLength(1);
    expect(JSON.parse(v.vault.draft!)).toMatchObject({ text: "half a thought about the move", editing: null });

    cleanup();
    render(<App />);
    type("gate-passphrase", "pw");
    fireEvent.click(await screen.findByTestId("gate-submit"));
    await screen.findByTestId("app-open");
    fireEvent.click(screen.getByTestId("tab-playground"));
    expect(text()).toBe("half a thought about the move");
    // Saved, it is no draft any more.
    fireEvent.click(screen.getByTestId("playground-save"));
    await waitFor(() => expect(v.vault.draft).toBeNull());
    expect(v.vault.entries.map((e) => e.text)).toEqual(["half a thought about the move"]);
  });

  it("asks before a quote replaces unsaved words", async () => {
    const v = installShell({ exists: true, passphrase: "pw", reflections: [river] });
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-playground"));
    type("playground-text", "seventeen words I would hate to lose");
    fireEvent.click(screen.getByTestId("tab-reflections"));
    fireEvent.click(await screen.findByTestId("reflect-in-playground"));
    expect(screen.getByTestId("replace-draft").textContent).toContain("replace the draft you are writing?");
    fireEvent.click(screen.getByTestId("replace-keep"));
    expect(screen.queryByTestId("replace-draft")).toBeNull();
    expect(screen.getByTestId("screen-reflections")).toBeTruthy();
    fireEvent.click(screen.getByTestId("reflect-in-playground"));
    fireEvent.click(screen.getByTestId("replace-confirm"));
    expect(text()).toContain("Quote");
  });

  describe("every path into the Playground minds the words being written", () => {
    const WORDS = "words I would hate to lose";
    const page = (id: string, text: string) => ({ id, date: "2024-11-02", text, mood: 3, tags: [], metrics: null });
    const openRow = async (id: string) => {
      fireEvent.click(screen.getByTestId("tab-vault"));
      const rows = await screen.findAllByTestId("vault-row");
      fireEvent.click(rows.find((r) => r.dataset.id === id)!);
    };
    const start = {
      new: () => {
        fireEvent.click(screen.getByTestId("tab-playground"));
        type("playground-text", WORDS);
      },
      edit: async () => {
        await openRow("e-5");
        fireEvent.click(screen.getByTestId("entry-edit"));
        type("playground-text", WORDS);
      },
    };
    const paths = {
      reflections: async () => {
        fireEvent.click(screen.getByTestId("tab-reflections"));
        fireEvent.click(await screen.findByTestId("reflect-in-playground"));
      },
      echoes: async () => {
        fireEvent.click(screen.getByTestId("tab-echoes"));
        fireEvent.click((await screen.findAllByTestId("river-reflect"))[0]!);
      },
      editOther: async () => {
        await openRow("e-6");
        fireEvent.click(screen.getByTestId("entry-edit"));
      },
      editSame: async () => {
        await openRow("e-5");
        fireEvent.click(screen.getByTestId("entry-edit"));
      },
      letter: async () => {
        await openRow("e-6");
        fireEvent.click(screen.getByTestId("entry-letter"));
      },
    };
    it.each([
      ["reflect in the Reflections", "new", "reflections", "asks", /^"Quote"/],
      ["reflect on a river quote", "new", "echoes", "asks", /^"/],
      ["an edit over a new page", "new", "editOther", "asks", /^the sixth page$/],
      ["a second edit over an edit", "edit", "editOther", "asks", /^the sixth page$/],
      ["the same edit again", "edit", "editSame", "opens", null],
      ["send as letter", "new", "letter", "leaves", null],
    ] as const)("%s", async (_n, begin, path, outcome, replaced) => {
      const v = installShell({ exists: true, passphrase: "pw", reflections: [river], entries: [page("e-5", "the fifth page"), page("e-6", "the sixth page")] });
      await openWithVault(v, "pw");
      await start[begin]();
      await paths[path]();
      if (outcome === "opens") {
        expect(screen.queryByTestId("replace-draft")).toBeNull();
        expect(text()).toBe(WORDS);
        return;
      }
      if (outcome === "leaves") {
        // The letter takes the entry's words; the Playground's stay as they are.
        expect(screen.queryByTestId("replace-draft")).toBeNull();
        expect(screen.getByTestId("letter-composer")).toBeTruthy();
        fireEvent.keyDown(screen.getByTestId("letter-composer"), { key: "Escape" });
        await waitFor(() => expect(screen.queryByTestId("letter-composer")).toBeNull());
        fireEvent.click(screen.getByTestId("tab-playground"));
        expect(text()).toBe(WORDS);
        return;
      }
      expect(screen.getByTestId("replace-draft").textContent).toContain("replace the draft you are writing?");
      fireEvent.click(screen.getByTestId("replace-keep"));
      expect(screen.queryByTestId("replace-draft")).toBeNull();
      expect(screen.queryByTestId("screen-playground")).toBeNull();
      fireEvent.click(screen.getByTestId("tab-playground"));
      expect(text()).toBe(WORDS);
      await paths[path]();
      fireEvent.click(screen.getByTestId("replace-confirm"));
      expect(screen.getByTestId("screen-playground")).toBeTruthy();
      expect(text()).toMatch(replaced!);
    });
  });

  it("an edit keeps its id and day, is saved again as it is typed, and cancel puts it back", async () => {
    const v = installShell({
      exists: true, passphrase: "pw",
      entries: [{ id: "e-5", date: "2024-11-02", text: "the first words", mood: 2, tags: ["home"], metrics: null }],
    });
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-vault"));
    fireEvent.click(await screen.findByTestId("vault-row"));
    fireEvent.click(screen.getByTestId("entry-edit"));
    expect(text()).toBe("the first words");
    type("playground-text", "the first words, mended");
    await waitFor(() => expect(v.vault.entries[0]?.text).toBe("the first words, mended"), { timeout: 3000 });
    expect(v.vault.entries).toHaveLength(1);
    expect(v.vault.entries[0]).toMatchObject({ id: "e-5", date: "2024-11-02", mood: 2, tags: ["home"] });
    fireEvent.click(screen.getByTestId("playground-cancel"));
    expect(screen.getByTestId("entry-text").textContent?.trim()).toBe("the first words");
    await waitFor(() => expect(v.vault.entries[0]?.text).toBe("the first words"));
  });
});

describe("the trash", () => {
  const stored = (id: string, date: string, text: string) => ({ id, date, text, mood: 3, tags: [], metrics: null });
  const mirror = { id: "r-1", date: "2025-03-05", entryText: "x", reflection: { reflection: "seen", _kind: "mirror" } };

  it("a kept reflection is deleted on its card, with an undo", async () => {
    const v = installShell({ exists: true, passphrase: "pw", reflections: [mirror] });
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-reflections"));
    fireEvent.click(await screen.findByTestId("reflection-delete"));
    expect(screen.getAllByTestId("reflection-item")).toHaveLength(1);
    fireEvent.click(screen.getByTestId("reflection-delete"));
    await waitFor(() => expect(screen.queryAllByTestId("reflection-item")).toHaveLength(0));
    expect(v.vault.trash.map((t) => t.kind)).toEqual(["reflection"]);
    fireEvent.click(screen.getByTestId("undo"));
    await waitFor(() => expect(screen.getAllByTestId("reflection-item")).toHaveLength(1));
    expect(v.vault.reflections.map((r) => r.id)).toEqual(["r-1"]);
  });

  it("the Vault's trash restores one item and deletes another for good on the second click", async () => {
    const v = installShell({
      exists: true, passphrase: "pw",
      trash: [
        { kind: "entry", deleted_at: Math.floor(Date.now() / 1000) - 86_400, record: stored("e-1", "2025-01-01", "kept after all") },
        { kind: "entry", deleted_at: Math.floor(Date.now() / 1000), record: stored("e-2", "2025-01-02", "let go") },
      ],
    });
    await openWithVault(v, "pw");
    fireEvent.click(screen.getByTestId("tab-vault"));
    fireEvent.click(await screen.findByTestId("vault-trash"));
    await waitFor(() => expect(screen.getAllByTestId("trash-row")).toHaveLength(2));
    expect(screen.getAllByTestId("trash-row")[0]!.textContent).toContain("29 days left");
    fireEvent.click(screen.getAllByTestId("trash-restore")[0]!);
    await waitFor(() => expect(screen.getAllByTestId("trash-row")).toHaveLength(1));
    const del = screen.getByTestId("trash-delete");
    fireEvent.click(del);
    expect(v.vault.trash).toHaveLength(1);
    fireEvent.click(del);
    await screen.findByTestId("trash-empty");
    fireEvent.click(screen.getByTestId("vault-trash"));
    expect(screen.getAllByTestId("vault-row").map((r) => r.dataset.id)).toEqual(["e-1"]);
  });
});
