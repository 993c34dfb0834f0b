import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BackupsCard } from "./BackupsCard";
import { EXPORT_WARNED_KEY, ExportButton } from "./ExportDialog";
import { PassphraseCard } from "./PassphraseCard";
import { backupLabel } from "./keepBackend";
import { installFakeBridge, shellError, type Handler } from "../test/fakeBridge";

configure({ asyncUtilTimeout: 5000 });

/** The fake shell with the commands these cards use, and a folder chooser that answers `folder`. */
function installShell(handlers: Record<string, Handler>, folder: string | null = "/home/me/out") {
  const fake = installFakeBridge();
  for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
  window.__veyra__!.chooseFolder = async () => folder;
  return fake;
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  delete window.__veyra__;
});

describe("export", () => {
  it("warns once, then exports into the chosen folder and shows a refusal in words", async () => {
    let clash = false;
    const fake = installShell({
      vault_export: () => {
        if (clash) throw shellError("io: export: the folder already holds 2 files this export would write (a.md); nothing was written");
        return { files: 2 };
      },
    });
    render(<ExportButton />);
    fireEvent.click(screen.getByTestId("export-open"));
    expect(screen.getByTestId("export-warning").textContent).toMatch(/not encrypted/);
    fireEvent.click(screen.getByTestId("export-acknowledge"));
    expect(window.localStorage.getItem(EXPORT_WARNED_KEY)).toBe("true");

    fireEvent.click(screen.getByTestId("export-format-json"));
    fireEvent.change(screen.getByTestId("export-from"), { target: { value: "2024-01-01" } });
    fireEvent.click(screen.getByTestId("export-choose"));
    await waitFor(() => expect(screen.getByTestId("export-dir").textContent).toBe("/home/me/out"));
    fireEvent.click(screen.getByTestId("export-run"));
    await screen.findByText("2 files written to /home/me/out.");
    expect(fake.called("vault_export")[0]).toEqual({
      dir: "/home/me/out", format: "json", from: "2024-01-01", to: null, reflections: "omit",
    });

    clash = true;
    fireEvent.click(screen.getByTestId("export-run"));
    await waitFor(() => expect(screen.getByTestId("export-error").textContent).toMatch(/already holds 2 files/));

    cleanup();
    render(<ExportButton />);
    fireEvent.click(screen.getByTestId("export-open"));
    expect(screen.queryByTestId("export-warning")).toBeNull();
  });
});

describe("backups", () => {
  it("lists newest first in words and restores only after confirmation", async () => {
    let fail = false;
    const fake = installShell({
      vault_backups: () => ["veyra-2026-03-31-180000.vbak", "veyra-2026-03-30-090000-before-restore.vbak"],
      vault_backup_restore: () => {
        if (fail) throw shellError("vault: backup: the archive is damaged", "vault");
        return null;
      },
    });
    const onRestored = vi.fn();
    render(<BackupsCard onRestored={onRestored} />);
    const items = await screen.findAllByTestId("backup-item");
    expect(items.map((i) => i.querySelector("span")?.textContent)).toEqual([
      "31 Mar 2026, 18:00",
      "30 Mar 2026, 09:00 · before a restore",
    ]);

    fail = true;
    fireEvent.click(screen.getAllByTestId("backup-restore")[0]!);
    fireEvent.click(screen.getByTestId("restore-confirm"));
    await waitFor(() => expect(screen.getByTestId("backups-error").textContent).toBe("vault: backup: the archive is damaged"));
    expect(onRestored).not.toHaveBeenCalled();

    fail = false;
    fireEvent.click(screen.getAllByTestId("backup-restore")[1]!);
    expect(fake.called("vault_backup_restore")).toHaveLength(1);
    fireEvent.click(screen.getByTestId("restore-confirm"));
    await waitFor(() => expect(onRestored).toHaveBeenCalledTimes(1));
    expect(fake.called("vault_backup_restore")[1]).toEqual({ name: "veyra-2026-03-30-090000-before-restore.vbak" });
  });

  it("labels names it does not know as they are", () => {
    expect(backupLabel("notes.vbak")).toBe("notes.vbak");
  });
});

describe("passphrase", () => {
  function fill(current: string, next: string, again: string) {
    fireEvent.change(screen.getByTestId("passphrase-current"), { target: { value: current } });
    fireEvent.change(screen.getByTestId("passphrase-next"), { target: { value: next } });
    fireEvent.change(screen.getByTestId("passphrase-again"), { target: { value: again } });
    fireEvent.click(screen.getByTestId("passphrase-change"));
  }

  it("changes it, tells a wrong current one by its kind, and refuses a mismatch before asking", async () => {
    let current = "old words here";
    const fake = installShell({
      vault_change_passphrase: (a) => {
        const args = a as { current: string; next: string };
        if (args.current !== current) throw shellError("vault: wrong passphrase", "wrong_passphrase");
        current = args.next;
        return null;
      },
    });
    render(<PassphraseCard />);

    fill("old words here", "a new long passphrase", "a different one");
    await waitFor(() => expect(screen.getByTestId("passphrase-error").textContent).toBe("the two passphrases don't match."));
    expect(fake.called("vault_change_passphrase")).toHaveLength(0);

    fill("typo", "a new long passphrase", "a new long passphrase");
    await waitFor(() =>
      expect(screen.getByTestId("passphrase-error").textContent).toBe("that is not the current passphrase."));

    fill("old words here", "a new long passphrase", "a new long passphrase");
    await screen.findByTestId("passphrase-done");
    expect(current).toBe("a new long passphrase");
    expect((screen.getByTestId("passphrase-current") as HTMLInputElement).value).toBe("");
  });

  it("shows a failure that is not about the passphrase in its own words", async () => {
    installShell({
      vault_change_passphrase: () => { throw shellError("io: Permission denied", "io"); },
    });
    render(<PassphraseCard />);
    fill("old words here", "a new long passphrase", "a new long passphrase");
    await waitFor(() => expect(screen.getByTestId("passphrase-error").textContent).toBe("io: Permission denied"));
  });
});
