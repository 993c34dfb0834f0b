import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { FolderCard } from "./FolderCard";
import { LISTS_CHANGED, POLL_MS, SyncWatch } from "./SyncWatch";
import type { MergeReport, SyncStatus } from "./syncBackend";
import { mergeNotice, sinceText, statusLine } from "./syncText";

const none = {
  entries: false, reflections: false, todos: false, goals: false, legacy: false, manifest: false,
  conflicts: false, last_change: null,
};
const report = (r: Partial<MergeReport>): MergeReport => ({ entries: [], reflections: 0, lists: [], removed: 0, left: [], ...r });

describe("merge notice", () => {
  it.each([
    ["nothing differed", report({ removed: 2 }), null],
    ["two entries kept twice", report({ entries: [{ id: "a", date: "2026-12-14", other_id: "a~x" }, { id: "b", date: "2026-12-14", other_id: "b~x" }] }), /2 entries were changed on two devices[^]*tagged "other device"/],
    ["a draft written on both", report({ drafts: 1 }), /1 draft was written on two devices[^]*an entry of its own, tagged "other device"/],
    ["one copy left", report({ left: [{ name: "todos.sync-conflict-20261214-135001-MFZWI3D.vrj", reason: "vault: does not open with this vault's key" }] }), /1 copy from the other device could not be merged and stays[^]*does not open/],
  ])("%s", (_, r, want) => {
    const text = mergeNotice(r);
    if (want === null) expect(text).toBeNull();
    else expect(text).toMatch(want);
  });
});

describe("status line and last change", () => {
  const now = new Date("2026-12-14T15:00:00Z");
  it.each([
    [null, /Give Syncthing's address and API key/],
    [{ configured: true, address: "http://127.0.0.1:8384", running: false, reason: "the API key was refused" }, /not answering at http:\/\/127.0.0.1:8384: the API key was refused/],
    [{ configured: true, running: true, device: "MFZWI3D", folder: null }, /running \(device MFZWI3D\) but does not share/],
    [{ configured: true, running: true, folder: { id: "v", label: "Journal", state: "idle", need_files: 0, devices: 1, connected: 1 } }, /"Journal": up to date, 1 of 1 other device connected/],
    [{ configured: true, running: true, folder: { id: "v", label: "", state: "syncing", need_files: 3, devices: 2, connected: 0 } }, /"v": syncing, 3 files to fetch, 0 of 2 other devices connected/],
  ] as [SyncStatus | null, RegExp][])("%#", (s, want) => expect(statusLine(s)).toMatch(want));
  it.each([
    [null, "nothing has arrived since the vault was opened"],
    ["2026-12-14T14:59:50Z", "just now"],
    ["2026-12-14T14:48:00Z", "12 minutes ago"],
    ["2026-12-14T12:00:00Z", "3 hours ago"],
  ])("%s", (iso, want) => expect(sinceText(iso, now)).toBe(want));
});

describe("SyncWatch", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge({ exists: true });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    delete window.__veyra__;
  });

  const poll = async () => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(POLL_MS);
    });
  };

  it("reloads what changed, merges copies and tells the user, and stops when closed", async () => {
    let answer = { ...none };
    bridge.on("sync_changes", () => answer);
    bridge.on("sync_merge", () => report({ entries: [{ id: "a", date: "2026-12-14", other_id: "a~x" }], lists: ["todos"], removed: 2 }));
    const onJournalChanged = vi.fn(async () => {});
    const onLettersChanged = vi.fn();
    const notify = vi.fn();
    const lists = vi.fn();
    window.addEventListener(LISTS_CHANGED, lists);
    const view = render(<SyncWatch ready onJournalChanged={onJournalChanged} onLettersChanged={onLettersChanged} notify={notify} onMustLock={() => {}} />);
    await poll();
    expect(onJournalChanged).not.toHaveBeenCalled();

    answer = { ...none, entries: true, legacy: true };
    await poll();
    expect(onJournalChanged).toHaveBeenCalledTimes(1);
    expect(onLettersChanged).toHaveBeenCalledTimes(1);
    expect(bridge.called("sync_merge")).toHaveLength(0);

    answer = { ...none, conflicts: true };
    await poll();
    expect(bridge.called("sync_merge")).toHaveLength(1);
    expect(onJournalChanged).toHaveBeenCalledTimes(2);
    expect(lists).toHaveBeenCalledTimes(1);
    expect(notify).toHaveBeenCalledWith(expect.stringMatching(/1 entry was changed on two devices/));

    view.unmount();
    const polled = bridge.called("sync_changes").length;
    await poll();
    await poll();
    expect(bridge.called("sync_changes")).toHaveLength(polled);
    window.removeEventListener(LISTS_CHANGED, lists);
  });

  it("says once that the passphrase changed elsewhere, and locks when the folder changes key", async () => {
    const changed = { kind: "passphrase_changed", message: "The passphrase was changed on your other device.", stops_writing: false };
    let answer: object = { ...none, manifest: true, problem: changed };
    bridge.on("sync_changes", () => answer);
    const notify = vi.fn();
    const onMustLock = vi.fn();
    render(<SyncWatch ready onJournalChanged={async () => {}} onLettersChanged={() => {}} notify={notify} onMustLock={onMustLock} />);
    await poll();
    await poll();
    expect(notify).toHaveBeenCalledTimes(1);
    expect(notify).toHaveBeenCalledWith(changed.message);

    answer = { ...none, manifest: true, conflicts: true, problem: { kind: "other_vault", message: "This folder holds a second vault", stops_writing: true } };
    await poll();
    expect(onMustLock).toHaveBeenCalledWith("This folder holds a second vault");
    expect(bridge.called("sync_merge")).toHaveLength(0);
    const polled = bridge.called("sync_changes").length;
    await poll();
    expect(bridge.called("sync_changes")).toHaveLength(polled);
  });
});

describe("FolderCard", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge({ exists: true });
    window.__veyra__!.chooseFolder = async () => "/home/you/Sync/Journal";
  });
  afterEach(() => {
    cleanup();
    delete window.__veyra__;
  });

  it("moves the vault into the chosen folder after confirmation and shows where it lives", async () => {
    let dir = "/home/you/Veyra";
    bridge.on("vault_folder", () => ({ dir, source: dir === "/home/you/Veyra" ? "default" : "chosen", last_change: null }));
    bridge.on("vault_move", (a) => {
      dir = String(a.dir);
      return { dir, old_folder_kept: false };
    });
    render(<FolderCard />);
    await waitFor(() => expect(screen.getByTestId("folder-path").textContent).toBe("/home/you/Veyra"));
    fireEvent.click(screen.getByTestId("folder-move"));
    await screen.findByTestId("move-dialog");
    expect(bridge.called("vault_move")).toHaveLength(0);
    fireEvent.click(screen.getByTestId("move-confirm"));
    await waitFor(() => expect(screen.getByTestId("folder-path").textContent).toBe("/home/you/Sync/Journal"));
    expect(bridge.called("vault_move")).toEqual([{ dir: "/home/you/Sync/Journal" }]);
    expect(screen.getByTestId("folder-source").textContent).toBe("chosen here");
    expect(screen.queryByTestId("move-dialog")).toBeNull();
  });

  it("says why a folder is refused, and keeps the key only until it is saved", async () => {
    bridge.fail("vault_move", "vault: that folder holds a different vault, created on another machine", "vault");
    render(<FolderCard />);
    fireEvent.click(await screen.findByTestId("folder-move"));
    fireEvent.click(await screen.findByTestId("move-confirm"));
    await waitFor(() => expect(screen.getByTestId("folder-error").textContent).toMatch(/different vault/));

    let status = { configured: false } as SyncStatus;
    bridge.on("sync_rest_set", () => {
      status = { configured: true, address: "http://127.0.0.1:8384", running: true, device: "MFZWI3D", folder: null };
      return null;
    });
    bridge.on("sync_status", () => status);
    fireEvent.change(screen.getByTestId("sync-key"), { target: { value: "k3y" } });
    fireEvent.click(screen.getByTestId("sync-save"));
    await waitFor(() => expect(screen.getByTestId("sync-status").textContent).toMatch(/running \(device MFZWI3D\)/));
    expect(bridge.called("sync_rest_set")).toEqual([{ address: "127.0.0.1:8384", key: "k3y" }]);
    expect((screen.getByTestId("sync-key") as HTMLInputElement).value).toBe("");
  });
  it("uses the vault already in a chosen folder after confirmation and locks, or says why not", async () => {
    const onLocked = vi.fn();
    bridge.fail("vault_folder_use", "vault: there is no vault in that folder (/home/you/Sync/Journal): it holds no vault.json", "vault");
    render(<FolderCard onLocked={onLocked} />);
    fireEvent.click(await screen.findByTestId("folder-use"));
    await screen.findByTestId("use-dialog");
    expect(bridge.called("vault_folder_use")).toHaveLength(0);
    fireEvent.click(screen.getByTestId("use-confirm"));
    await waitFor(() => expect(screen.getByTestId("folder-error").textContent).toMatch(/no vault in that folder/));
    expect(onLocked).not.toHaveBeenCalled();

    bridge.on("vault_folder_use", (a) => ({ dir: String(a.dir), locked: true }));
    fireEvent.click(screen.getByTestId("folder-use"));
    fireEvent.click(await screen.findByTestId("use-confirm"));
    await waitFor(() => expect(onLocked).toHaveBeenCalledTimes(1));
    expect(bridge.called("vault_folder_use")).toEqual([{ dir: "/home/you/Sync/Journal" }, { dir: "/home/you/Sync/Journal" }]);
  });
});
