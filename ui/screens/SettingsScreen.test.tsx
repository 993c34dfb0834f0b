import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Entry, IntelligenceStatus } from "../base/types";
import { SettingsScreen } from "./SettingsScreen";

configure({ asyncUtilTimeout: 5000 });

type Handler = (a: Record<string, unknown>) => unknown;

/** The shell's command surface, answering from the given handlers. */
function installShell(handlers: Record<string, Handler>) {
  const calls: [string, Record<string, unknown>][] = [];
  window.__veyra__ = {
    invoke: async (cmd, args) => {
      const a = (args ?? {}) as Record<string, unknown>;
      calls.push([cmd, a]);
      const h = handlers[cmd];
      if (!h) throw `args: unknown command ${cmd}`;
      return h(a);
    },
    find: async () => 0,
    findClear: () => {},
  };
  return calls;
}

function renderSettings(onImport = vi.fn(), entries: Entry[] = []) {
  render(
    <SettingsScreen
      entries={entries}
      privacyMode="mirror"
      setPrivacyMode={() => {}}
      autoLockMode="manual"
      setAutoLockMode={() => {}}
      onWipe={() => {}}
      onImport={onImport}
      onLock={() => {}}
    />,
  );
  return onImport;
}

afterEach(() => {
  cleanup();
  delete window.__veyra__;
  localStorage.clear();
});

const proxy = (usage: IntelligenceStatus["proxy_usage"]): IntelligenceStatus => ({
  mode: "proxy",
  proxy_url: "http://127.0.0.1:8910/v1/messages",
  proxy_usage: usage,
});

describe("the intelligence card", () => {
  it.each([
    [{ used: 3, limit: 20, resets_in_seconds: 3600 }, "3 of 20 reflections used in the current window."],
    [
      { used: 20, limit: 20, resets_in_seconds: 90000 },
      "20 of 20 reflections used in the current window — limit reached, resets in ~1d 1h.",
    ],
    [null, "Usage state unavailable. Reflections still work."],
  ])("proxy line with %j", async (usage, text) => {
    installShell({ intelligence_status: () => proxy(usage) });
    renderSettings();
    await waitFor(() =>
      expect(screen.getByTestId("proxy-line").textContent).toContain("Reflections route through 127.0.0.1:8910."),
    );
    expect(screen.getByTestId("proxy-usage").textContent).toBe(text);
  });

  it("saves a trimmed key, shows the own-key line, and switches back", async () => {
    let key = "";
    const calls = installShell({
      intelligence_status: () => (key ? { mode: "vault_key", proxy_url: "x", proxy_usage: null } : proxy(null)),
      api_key_set: (a) => {
        key = a.key as string;
        return null;
      },
      api_key_clear: () => {
        key = "";
        return null;
      },
    });
    renderSettings();
    fireEvent.click(await screen.findByTestId("key-open"));
    const input = screen.getByTestId("key-input") as HTMLInputElement;
    expect(input.type).toBe("password");
    expect(input.getAttribute("spellcheck")).toBe("false");
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.click(screen.getByTestId("key-save"));
    expect(screen.getByTestId("key-error").textContent).toBe("paste a key first.");
    expect(calls.some(([c]) => c === "api_key_set")).toBe(false);

    fireEvent.change(input, { target: { value: "  sk-ant-test  " } });
    fireEvent.click(screen.getByTestId("key-save"));
    await screen.findByTestId("own-key-line");
    expect(key).toBe("sk-ant-test");
    expect(screen.queryByTestId("key-input")).toBeNull();

    fireEvent.click(screen.getByTestId("key-switch-back"));
    await screen.findByTestId("proxy-line");
    const others = new Set(["intelligence_status", "vault_backups", "vault_folder", "sync_status"]);
    const keyCalls = calls.map(([c]) => c).filter((c) => !others.has(c));
    expect(keyCalls).toEqual(["api_key_set", "api_key_clear"]);
  });

  it("a refused key shows the backend's words", async () => {
    installShell({
      intelligence_status: () => proxy(null),
      api_key_set: () => {
        throw { message: "vault: could not write api_key.vrj", kind: "vault" };
      },
    });
    renderSettings();
    fireEvent.click(await screen.findByTestId("key-open"));
    fireEvent.change(screen.getByTestId("key-input"), { target: { value: "k" } });
    fireEvent.click(screen.getByTestId("key-save"));
    await waitFor(() => expect(screen.getByTestId("key-error").textContent).toBe("vault: could not write api_key.vrj"));
  });
});

describe("import from the picker", () => {
  const pickFile = (file: File) =>
    fireEvent.change(screen.getByTestId("import-picker"), { target: { files: [file] } });
  const mailbox = [
    "From: a@example.org\nDate: Mon, 6 Jan 2020 10:00:00 +0000\nSubject: First\n\nthe first letter has words enough\n",
    "From: b@example.org\nDate: Tue, 3 Mar 2020 10:00:00 +0000\n\nthe second letter has words enough\n",
  ].join("");

  it("a mailbox goes to the confirmation with its span, and the same file twice confirms twice", async () => {
    installShell({ intelligence_status: () => proxy(null) });
    const onImport = renderSettings();
    for (const round of [1, 2]) {
      pickFile(new File([mailbox], "box.txt"));
      const dialog = await screen.findByTestId("import-confirm");
      expect(screen.getByTestId("import-confirm-heading").textContent).toBe("Import 2 entries?");
      expect(screen.getByTestId("import-from").textContent).toBe("From box.txt · EML.");
      expect(screen.getByTestId("import-span").textContent).toBe("Spanning 2020-01-06 → 2020-03-03 (2 distinct dates)");
      expect(dialog.textContent).not.toContain("warnings");
      fireEvent.click(screen.getByTestId("import-confirm-go"));
      expect(onImport).toHaveBeenCalledTimes(round);
    }
    const [first, second] = onImport.mock.calls.map((c) => c[0] as Entry[]);
    // Named by the file's content and position: the second import names the same entries.
    expect(first!.map((e) => e.id)).toEqual(second!.map((e) => e.id));
    expect(first![0]).toMatchObject({ date: "2020-01-06", text: "First\n\nthe first letter has words enough", tags: ["imported", "email"] });
    expect(first![0]!.metrics.wordCount).toBe(7);
  });

  it.each([
    ["%PDF-1.7 not really text", "journal.txt", "This file looks like a PDF. Rename it to end in .pdf and try again."],
    ["PK\u0003\u0004", "notes.md", "This looks like a .zip or .rtfd bundle."],
    ["From: x\n\ntoo short", "mail.eml", "No entries could be detected in this file."],
  ])("%j named %s is refused", async (content, name, message) => {
    installShell({ intelligence_status: () => proxy(null) });
    renderSettings();
    pickFile(new File([content], name));
    const paused = await screen.findByTestId("import-paused");
    expect(paused.textContent).toContain("Import paused");
    expect(screen.getByTestId("import-message").textContent).toContain(message);
    fireEvent.click(screen.getByTestId("import-paused-dismiss"));
    expect(screen.queryByTestId("import-paused")).toBeNull();
  });

  it("JSON in capitals takes the desktop path, with the backend's warnings and fresh metrics", async () => {
    const calls = installShell({
      intelligence_status: () => proxy(null),
      import_file_bytes: () => ({
        source_filename: "vr-import-x.JSON",
        format: "json",
        entries: [
          { id: "imp-1", date: "2020-01-01", text: "one two", mood: 3, tags: ["imported"], metrics: { wordCount: 2 } },
          { id: "imp-2", date: "2020-01-01", text: "three", mood: 3, tags: ["imported"], metrics: null },
        ],
        warnings: ["2 entries share a date"],
      }),
    });
    const onImport = renderSettings();
    pickFile(new File(['[{"date":"2020-01-01","text":"one two"}]'], "NOTES.JSON"));
    await screen.findByTestId("import-confirm");
    const sent = calls.find(([c]) => c === "import_file_bytes")![1];
    expect(sent.filename).toBe("NOTES.JSON");
    expect(atob(sent.bytesB64 as string)).toBe('[{"date":"2020-01-01","text":"one two"}]');
    expect(screen.getByTestId("import-from").textContent).toBe("From NOTES.JSON · JSON.");
    expect(screen.queryByTestId("import-span")).toBeNull();
    expect(screen.getByTestId("import-warnings").textContent).toBe("· 2 entries share a date");
    fireEvent.click(screen.getByTestId("import-confirm-go"));
    const entries = onImport.mock.calls[0]![0] as Entry[];
    expect(entries.map((e) => e.metrics.linguistic)).toHaveLength(2);
    expect(entries.every((e) => /^imp-[0-9a-f]{16}-\d$/.test(e.id))).toBe(true);
  });

  it("a backend refusal reads 'Could not import'; preview mode refuses the desktop formats", async () => {
    installShell({
      intelligence_status: () => proxy(null),
      import_file_bytes: () => {
        throw { message: "import: docx zip: Not a zip archive", kind: "import" };
      },
    });
    renderSettings();
    pickFile(new File(["x"], "a.docx"));
    await screen.findByTestId("import-paused");
    expect(screen.getByTestId("import-message").textContent).toBe("Could not import a.docx: import: docx zip: Not a zip archive");
    cleanup();
    delete window.__veyra__;
    renderSettings();
    pickFile(new File(["x"], "b.pdf"));
    await screen.findByTestId("import-paused");
    expect(screen.getByTestId("import-message").textContent).toBe(
      ".pdf import requires the desktop app — the browser preview can only handle plain text.",
    );
  });

  it("the invitation shows while the key says so and goes when dismissed", () => {
    localStorage.setItem("vr-show-import-cta", "true");
    renderSettings();
    fireEvent.click(screen.getByLabelText("dismiss"));
    expect(screen.queryByTestId("import-invite")).toBeNull();
    expect(localStorage.getItem("vr-show-import-cta")).toBeNull();
  });
});
