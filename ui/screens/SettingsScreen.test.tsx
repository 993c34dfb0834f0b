import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Entry, ImportPlan, IntelligenceStatus } from "../base/types";
import { PIECE } from "../import/importBackend";
import { forgetBatches, markUndone, recordBatch } from "../import/importBatches";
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
      setPrivacyMode={() => Promise.resolve()}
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
  forgetBatches();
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
    const others = new Set(["intelligence_status", "intelligence_route", "vault_backups", "vault_backups_folder", "vault_folder", "sync_status"]);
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

  type Read = { format: string; entries: Record<string, unknown>[]; warnings?: string[]; photos?: number };
  /** The backend's import steps over a reader of (file name, bytes); pages of two entries. */
  function backendImport(read: (name: string, bytes: string) => Read) {
    const jobs = new Map<string, { name: string; bytes: string; read?: Read }>();
    let n = 0;
    return {
      import_begin: (a: Record<string, unknown>) => {
        const token = String(++n).padStart(32, "0");
        jobs.set(token, { name: a.filename as string, bytes: "" });
        return { token };
      },
      import_append: (a: Record<string, unknown>) => {
        jobs.get(a.token as string)!.bytes += atob(a.bytesB64 as string);
        return null;
      },
      import_run: (a: Record<string, unknown>) => {
        const job = jobs.get(a.token as string)!;
        job.read = read(job.name, job.bytes);
        const { entries, ...rest } = job.read;
        return { ...rest, total: entries.length, digest: "00112233445566ff" };
      },
      import_progress: () => ({ found: 0, running: true }),
      import_entries: (a: Record<string, unknown>) => {
        const from = a.from as number;
        const all = jobs.get(a.token as string)!.read!.entries;
        return { entries: all.slice(from, from + 2), next: from + 2 < all.length ? from + 2 : null };
      },
      import_cancel: () => null,
    };
  }
  const entryOf = (date: string, text: string) => ({ id: "imp-x", date, text, mood: 3, tags: ["imported"], metrics: null });

  it("every file goes to the backend's reading in pieces; its entries come in pages, named by the file", async () => {
    const read = vi.fn((_name: string, bytes: string) => ({
      format: "text",
      entries: [entryOf("2020-01-06", "one two"), entryOf("2020-03-03", "three"), entryOf("2020-03-04", bytes.slice(0, 4))],
      warnings: ["the text above the first date has no date of its own"],
      photos: 1200,
    }));
    const calls = installShell({ intelligence_status: () => proxy(null), ...backendImport(read) });
    const onImport = renderSettings();
    const content = "x".repeat(PIECE + 5);
    for (const round of [1, 2]) {
      pickFile(new File([content], "diary.txt"));
      await screen.findByTestId("import-confirm");
      expect(screen.getByTestId("import-confirm-heading").textContent).toBe("Import 3 entries?");
      expect(screen.getByTestId("import-from").textContent).toBe("From diary.txt · TEXT.");
      expect(screen.getByTestId("import-span").textContent).toBe("Spanning 2020-01-06 → 2020-03-04 (3 distinct dates)");
      expect(screen.getByTestId("import-warnings").textContent).toContain("no date of its own");
      expect(screen.getByTestId("import-photos").textContent).toMatch(/^1,200 photos stay behind/);
      fireEvent.click(screen.getByTestId("import-confirm-go"));
      expect(onImport).toHaveBeenCalledTimes(round);
    }
    expect(read).toHaveBeenCalledWith("diary.txt", content);
    // Two pieces per pick, each short enough to cross the bridge in a moment.
    expect(calls.filter(([c]) => c === "import_append")).toHaveLength(4);
    expect(calls.some(([c]) => c === "import_file_bytes")).toBe(false);
    const [first, second] = onImport.mock.calls.map((c) => (c[0] as ImportPlan).fresh);
    expect(onImport.mock.calls[0]![1]).toBe("diary.txt");
    expect(first!.map((e) => e.id)).toEqual(["imp-00112233445566ff-0", "imp-00112233445566ff-1", "imp-00112233445566ff-2"]);
    expect(first!.map((e) => e.id)).toEqual(second!.map((e) => e.id));
    expect(first![0]!.metrics.wordCount).toBe(2);
  });

  it("what the confirmation counts as already there is what is left out of the write", async () => {
    const read = () => ({ format: "text", entries: [entryOf("2020-01-06", "one"), entryOf("2020-01-07", "two"), entryOf("2020-01-08", "three")] });
    installShell({ intelligence_status: () => proxy(null), ...backendImport(read) });
    const had = { id: "imp-00112233445566ff-1", date: "2020-01-07", text: "two", mood: 3, tags: [] } as unknown as Entry;
    const onImport = renderSettings(vi.fn(), [had]);
    pickFile(new File(["x"], "diary.txt"));
    await screen.findByTestId("import-confirm");
    expect(screen.getByTestId("import-already").textContent).toMatch(/^1 of them are already in/);
    fireEvent.click(screen.getByTestId("import-confirm-go"));
    const plan = onImport.mock.calls[0]![0] as ImportPlan;
    expect([plan.fresh.map((e) => e.id), plan.skipped]).toEqual([["imp-00112233445566ff-0", "imp-00112233445566ff-2"], 1]);
  });

  it("where the shell takes pieces as the body of a POST they go so, in order; its refusal is the message", async () => {
    const read = vi.fn((_name: string, bytes: string) => ({ format: "text", entries: [entryOf("2020-01-06", bytes.slice(-6))] }));
    const steps = backendImport(read);
    const posted: string[] = [];
    let refusal: string | null = null;
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      const token = /^\/import\/([0-9a-f]{32})$/.exec(url)?.[1];
      if (!token || init.method !== "POST") return new Response("not found", { status: 404 });
      if (refusal) return new Response(refusal, { status: 400 });
      const piece = new TextDecoder().decode(init.body as ArrayBuffer);
      posted.push(token);
      steps.import_append({ token, bytesB64: btoa(piece) });
      return new Response(null, { status: 204 });
    });
    try {
      const calls = installShell({ intelligence_status: () => proxy(null), ...steps });
      renderSettings();
      const content = "x".repeat(2 * PIECE) + "ending";
      pickFile(new File([content], "diary.txt"));
      await screen.findByTestId("import-confirm");
      expect(read).toHaveBeenCalledWith("diary.txt", content);
      expect(posted).toHaveLength(3);
      expect(calls.some(([c]) => c === "import_append")).toBe(false);
      fireEvent.click(screen.getByTestId("import-confirm-cancel"));

      refusal = "the file is larger than 512 MiB";
      pickFile(new File(["words"], "big.txt"));
      await screen.findByTestId("import-paused");
      expect(screen.getByTestId("import-message").textContent).toBe("Could not import big.txt: the file is larger than 512 MiB");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ["notes.log", "plain words here", "notes.log.txt"],
    ["mail.mbox", mailbox, "mail.mbox"],
    ["book.odt", "PK", "book.odt"],
  ])("%s is read by the backend as %s", async (name, content, sentAs) => {
    const read = vi.fn((_name: string, _bytes: string) => ({ format: "text", entries: [entryOf("2020-01-01", "words")] }));
    installShell({ intelligence_status: () => proxy(null), ...backendImport(read) });
    renderSettings();
    pickFile(new File([content], name));
    await screen.findByTestId("import-confirm");
    expect(read.mock.calls[0]![0]).toBe(sentAs);
  });

  it.each([
    ["PK\u0003\u0004 rest", "archive.bin", "This file looks like a .zip archive."],
    ["%PDF-1.7 not really text", "journal.txt", "This file looks like a PDF. Rename it to end in .pdf and try again."],
  ])("%j named %s is refused before it is sent", async (content, name, message) => {
    const read = vi.fn();
    installShell({ intelligence_status: () => proxy(null), ...backendImport(read) });
    renderSettings();
    pickFile(new File([content], name));
    await screen.findByTestId("import-paused");
    expect(screen.getByTestId("import-message").textContent).toContain(message);
    expect(read).not.toHaveBeenCalled();
  });

  it("a backend refusal reads 'Could not import'; a format the backend lacks falls back to the interface's own reading", async () => {
    installShell({
      intelligence_status: () => proxy(null),
      ...backendImport((name) => {
        if (name.endsWith(".rtf")) throw { message: "import: unsupported format .rtf; supported: txt", kind: "import" };
        throw { message: "import: docx zip: Not a zip archive", kind: "import" };
      }),
    });
    renderSettings();
    pickFile(new File(["x"], "a.docx"));
    await screen.findByTestId("import-paused");
    expect(screen.getByTestId("import-message").textContent).toBe("Could not import a.docx: import: docx zip: Not a zip archive");
    fireEvent.click(screen.getByTestId("import-paused-dismiss"));
    pickFile(new File(["{\\rtf1 Dear diary, the rain came back again today.}"], "old.rtf"));
    await screen.findByTestId("import-confirm");
    expect(screen.getByTestId("import-from").textContent).toBe("From old.rtf · RTF.");
  });

  it("in preview mode the interface reads text itself and refuses the desktop formats", async () => {
    const onImport = renderSettings();
    pickFile(new File([mailbox], "box.txt"));
    await screen.findByTestId("import-confirm");
    expect(screen.getByTestId("import-from").textContent).toBe("From box.txt · EML.");
    fireEvent.click(screen.getByTestId("import-confirm-go"));
    expect((onImport.mock.calls[0]![0] as ImportPlan).fresh[0]).toMatchObject({ date: "2020-01-06", tags: ["imported", "email"] });
    for (const [content, name, message] of [
      ["%PDF-1.7 not really text", "journal.txt", "This file looks like a PDF. Rename it to end in .pdf and try again."],
      ["x", "b.pdf", ".pdf import requires the desktop app — the browser preview can only handle plain text."],
      ["x", "c.odt", ".odt import requires the desktop app — the browser preview can only handle plain text."],
    ]) {
      pickFile(new File([content!], name!));
      await screen.findByTestId("import-paused");
      expect(screen.getByTestId("import-message").textContent).toBe(message);
      fireEvent.click(screen.getByTestId("import-paused-dismiss"));
    }
  });

  it("this session's imports can be taken back from the Vault card", async () => {
    recordBatch("import-1", "box.mbox", [{ id: "imp-1", date: "2020-01-01" }, { id: "imp-2", date: "2020-01-02" }]);
    const onUndo = vi.fn(async (batch: string) => markUndone(batch));
    render(
      <SettingsScreen entries={[]} privacyMode="mirror" setPrivacyMode={() => Promise.resolve()} autoLockMode="manual"
        setAutoLockMode={() => {}} onWipe={() => {}} onImport={() => {}} onUndoImport={onUndo} onLock={() => {}} />,
    );
    expect(screen.getByTestId("import-batch").textContent).toContain("box.mbox · 2 entries");
    fireEvent.click(screen.getByTestId("import-batch-undo"));
    await waitFor(() => expect(screen.queryByTestId("import-batches")).toBeNull());
    expect(onUndo).toHaveBeenCalledWith("import-1");
  });

  it("the invitation shows while the key says so and goes when dismissed", () => {
    localStorage.setItem("vr-show-import-cta", "true");
    renderSettings();
    fireEvent.click(screen.getByLabelText("dismiss"));
    expect(screen.queryByTestId("import-invite")).toBeNull();
    expect(localStorage.getItem("vr-show-import-cta")).toBeNull();
  });
});
