import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StrictMode, useState } from "react";
import { MirrorScreen } from "./MirrorScreen";
import { DreamScreen } from "./DreamScreen";
import { PlaygroundScreen } from "./PlaygroundScreen";
import { dropAllReadings } from "../base/readingKeep";
import { ReflectionsScreen } from "./ReflectionsScreen";
import { TodayScreen } from "./TodayScreen";
import { editDraft } from "./playground";
import { todayKey } from "../base/helpers";
import { computeMetrics } from "../insight/metrics";
import type { Draft, Entry, Reflection } from "../base/types";
import type { PlaygroundProps } from "../base/screenProps";
import { BackendError, type SaveOutcome } from "../base/backend";
import { installFakeBridge, installHostStore, shellError } from "../test/fakeBridge";

type Reply = { ok: unknown } | { err: string };

const keptFine = (): Promise<SaveOutcome> => Promise.resolve(true);

/** The fake shell answering the given commands from a table; every call is recorded. */
function shell(replies: Record<string, Reply | ((args: Record<string, unknown>) => Reply)>) {
  const bridge = installFakeBridge();
  for (const [cmd, r] of Object.entries(replies)) {
    bridge.on(cmd, (args) => {
      const reply = typeof r === "function" ? r(args) : r;
      if ("err" in reply) throw shellError(reply.err, "model");
      return reply.ok;
    });
  }
  return bridge.calls;
}

const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

const mirrorReading = { what_i_hear: ["x"], pattern: "p", tension: "t", question: "q?", reflection: "r." };
const entry = (id: string, date: string, tags: string[] = [], text = "text"): Entry =>
  ({ id, date, text, mood: 3, tags, metrics: computeMetrics(text) });

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  dropAllReadings();
  delete window.__veyra__;
  delete window.storage;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("mirror and dream screens", () => {
  const pending = { text: "I stood at the door.", date: "2025-03-04", id: "e-1" };

  it("shows a failure with its text and waits for try again", async () => {
    let fail = true;
    const calls = shell({ mirror_reflect: () => (fail ? { err: "echo: rate limited" } : { ok: mirrorReading }) });
    render(<MirrorScreen pending={pending} onKeep={keptFine} onClose={() => {}} />);
    await flush();
    expect(screen.getByText("the channel could not open")).toBeTruthy();
    expect(screen.getByTestId("reading-error-text").textContent).toBe("echo: rate limited");
    await flush();
    expect(calls.filter(([c]) => c === "mirror_reflect")).toHaveLength(1);
    fail = false;
    fireEvent.click(screen.getByText("try again"));
    await flush();
    expect(calls.filter(([c]) => c === "mirror_reflect")).toHaveLength(2);
    expect(screen.getByText("pattern emerging")).toBeTruthy();
  });

  it.each([
    ["in the shell", true],
    ["in preview", false],
  ])("asks once per passage in development mode (effects run twice) %s", async (_n, inShell) => {
    const calls = shell({ mirror_reflect: { ok: mirrorReading } });
    if (!inShell) delete window.__veyra__;
    const { rerender } = render(
      <StrictMode><MirrorScreen pending={pending} onKeep={keptFine} onClose={() => {}} /></StrictMode>,
    );
    await flush();
    expect(screen.getByText("pattern emerging")).toBeTruthy();
    expect(calls.filter(([c]) => c === "mirror_reflect")).toHaveLength(inShell ? 1 : 0);
    const next = { ...pending, id: "e-2", text: "Another door." };
    rerender(<StrictMode><MirrorScreen pending={next} onKeep={keptFine} onClose={() => {}} /></StrictMode>);
    await flush();
    expect(screen.getByTestId("passage-text").textContent).toBe("Another door.");
    expect(screen.getByText("pattern emerging")).toBeTruthy();
    expect(calls.filter(([c]) => c === "mirror_reflect").map(([, a]) => a.passage)).toEqual(
      inShell ? [pending.text, "Another door."] : [],
    );
  });

  it("keeps a new reflection on every press", async () => {
    shell({ mirror_reflect: { ok: mirrorReading } });
    const kept: Reflection[] = [];
    render(<MirrorScreen pending={pending} onKeep={(r) => (kept.push(r), keptFine())} onClose={() => {}} />);
    await flush();
    fireEvent.click(screen.getByTestId("reading-keep"));
    await flush();
    expect(screen.getByTestId("reading-keep").textContent).toContain("saved");
    fireEvent.click(screen.getByTestId("reading-keep"));
    expect(kept).toHaveLength(2);
    expect(kept[0]!.id).not.toBe(kept[1]!.id);
    expect(kept[0]).toMatchObject({ kind: "mirror", date: "2025-03-04", entryText: pending.text, entryId: "e-1", reflection: mirrorReading });
    expect(kept[0]!.id).toMatch(/^r-\d+/);
  });

  it("a reading the vault does not take is not shown as saved, and can be kept again", async () => {
    shell({ mirror_reflect: { ok: mirrorReading } });
    const outcomes: SaveOutcome[] = [new BackendError("io: No space left on device", "io"), true];
    const kept: Reflection[] = [];
    render(<MirrorScreen pending={pending} onKeep={(r) => (kept.push(r), Promise.resolve(outcomes.shift()!))} onClose={() => {}} />);
    await flush();
    fireEvent.click(screen.getByTestId("reading-keep"));
    await flush();
    expect(screen.getByTestId("reading-keep").textContent).not.toContain("saved");
    expect(screen.getByTestId("save-failed").textContent?.trim()).toBe("not saved — io: No space left on device · retry");
    fireEvent.click(screen.getByTestId("save-retry"));
    await flush();
    expect(kept).toHaveLength(2);
    expect(screen.queryByTestId("save-failed")).toBeNull();
    expect(screen.getByTestId("reading-keep").textContent).toContain("saved");
  });

  it("dream: keeps with a d- id, and an empty lens list shows no lens section", async () => {
    const dream = { image: "a door", lenses: [], shadow: "s", waking_thread: "w", question: "q" };
    shell({ dream_interpret: { ok: dream } });
    const kept: Reflection[] = [];
    const onClose = vi.fn();
    render(<DreamScreen pending={{ ...pending, date: "" }} onKeep={(r) => (kept.push(r), keptFine())} onClose={onClose} />);
    await flush();
    expect(screen.queryByText("how others might see it")).toBeNull();
    fireEvent.click(screen.getByText("keep this interpretation"));
    expect(kept[0]).toMatchObject({ kind: "dream", date: todayKey() });
    expect(kept[0]!.id).toMatch(/^d-/);
    fireEvent.click(screen.getByText("let it return to sleep"));
    expect(onClose).toHaveBeenCalled();
  });

  it("without a passage shows the invitation and asks nothing", () => {
    const calls = shell({});
    render(<MirrorScreen pending={null} onKeep={keptFine} onClose={() => {}} />);
    expect(screen.getByText("A reflection on what you have written.")).toBeTruthy();
    expect(screen.getByText("mirror this entry")).toBeTruthy();
    expect(calls).toHaveLength(0);
  });
});

function Playground({ initial, entries = [], onSave = () => Promise.resolve(true), onClear, onCancelEdit }: {
  initial: Draft; entries?: Entry[]; onSave?: PlaygroundProps["onSave"]; onClear?: () => void; onCancelEdit?: () => void;
}) {
  const [draft, setDraft] = useState(initial);
  return (
    <PlaygroundScreen draft={draft} setDraft={setDraft} entries={entries} onSave={onSave}
      onClear={onClear ?? (() => setDraft({ text: "", mood: 3, tags: [], savedAsId: null }))}
      onFloat={() => {}} onKeep={keptFine} onCancelEdit={onCancelEdit} />
  );
}

const draft = (over: Partial<Draft> = {}): Draft => ({ text: "", mood: 3, tags: [], savedAsId: null, ...over });
const disabled = (id: string) => (screen.getByTestId(id) as HTMLButtonElement).disabled;

describe("playground", () => {
  it("disables everything on blank text, and clear too unless saved before", () => {
    render(<Playground initial={draft({ text: "   " })} />);
    for (const id of ["playground-save", "playground-mirror", "playground-dream", "playground-float", "playground-clear"])
      expect(disabled(id)).toBe(true);
    cleanup();
    render(<Playground initial={draft({ text: "  ", savedAsId: "e-1" })} />);
    expect(disabled("playground-save")).toBe(true);
    expect(disabled("playground-clear")).toBe(false);
  });

  it("clears only on a second click within 4 seconds", () => {
    vi.useFakeTimers();
    const onClear = vi.fn();
    render(<Playground initial={draft({ text: "words" })} onClear={onClear} />);
    const clear = screen.getByTestId("playground-clear");
    expect(clear.title).toContain("stays in the vault");
    fireEvent.click(clear);
    expect(clear.textContent).toContain("click again to clear");
    act(() => void vi.advanceTimersByTime(4001));
    expect(clear.textContent).not.toContain("click again");
    fireEvent.click(clear);
    act(() => void vi.advanceTimersByTime(3000));
    fireEvent.click(clear);
    expect(onClear).toHaveBeenCalledTimes(1);
  });

  it("removes a reading at the first keystroke", async () => {
    shell({ mirror_reflect: { ok: mirrorReading } });
    render(<Playground initial={draft({ text: "a passage" })} />);
    fireEvent.click(screen.getByTestId("playground-mirror"));
    await flush();
    expect(screen.getByTestId("mirror-layout")).toBeTruthy();
    fireEvent.change(screen.getByTestId("playground-text"), { target: { value: "a passage!" } });
    expect(screen.queryByTestId("playground-reading")).toBeNull();
  });

  it("saves while a reading runs, stops it, and shows a reading that came back after a tab switch", async () => {
    const bridge = installFakeBridge();
    const held = bridge.hold("mirror_reflect");
    const saved: Entry[] = [];
    const view = render(<Playground initial={draft({ text: "a passage" })} onSave={(e) => (saved.push(e), Promise.resolve(true as const))} />);
    fireEvent.click(screen.getByTestId("playground-mirror"));
    await flush();
    expect(screen.getByTestId("stage-display")).toBeTruthy();
    expect(disabled("playground-save")).toBe(false);
    fireEvent.click(screen.getByTestId("playground-save"));
    expect(saved).toHaveLength(1);

    // stop: the backend is told to end that request, and its answer ("cancelled") shows nowhere.
    fireEvent.click(screen.getByTestId("reading-stop"));
    expect(screen.queryByTestId("stage-display")).toBeNull();
    expect(bridge.called("reading_cancel")).toEqual([{ id: bridge.called("mirror_reflect")[0]!.id }]);
    await act(async () => held.last().reject(shellError("the reading was stopped", "cancelled")));
    await flush();
    expect(screen.queryByTestId("mirror-layout")).toBeNull();
    expect(screen.queryByTestId("reading-error-text")).toBeNull();

    // Asked again, then the screen goes away (a tab switch) while it runs, and comes back.
    fireEvent.click(screen.getByTestId("playground-mirror"));
    await flush();
    view.unmount();
    render(<Playground initial={draft({ text: "a passage" })} />);
    expect(screen.getByTestId("stage-display")).toBeTruthy();
    await act(async () => held.last().resolve(mirrorReading));
    await flush();
    expect(screen.getByTestId("mirror-layout")).toBeTruthy();
    expect(bridge.called("mirror_reflect")).toHaveLength(2);

    // Once answered, coming back shows it at once, asked no more; another passage does not.
    cleanup();
    render(<Playground initial={draft({ text: "a passage" })} />);
    expect(screen.getByTestId("mirror-layout")).toBeTruthy();
    cleanup();
    render(<Playground initial={draft({ text: "something else" })} />);
    expect(screen.queryByTestId("playground-reading")).toBeNull();
    expect(bridge.called("mirror_reflect")).toHaveLength(2);
  });

  it("a failed reading says what happened in plain words, the service asked, and the text behind details", async () => {
    shell({ mirror_reflect: { err: "echo: proxy http: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server" } });
    render(<Playground initial={draft({ text: "a passage" })} />);
    fireEvent.click(screen.getByTestId("playground-mirror"));
    await flush();
    expect(screen.getByTestId("reading-failure").textContent).toBe(
      "couldn't reach the reading service — check your connection, or try again",
    );
    expect(screen.getByText("through Veyra's proxy")).toBeTruthy();
    expect(screen.getByTestId("reading-error-text").closest("details")?.open).toBe(false);
    expect(screen.getByTestId("reading-error-text").textContent).toMatch(/^echo: proxy http: Failed to connect/);
  });

  it.each([
    ["same day: filed where it was", todayKey(), true, null],
    ["after midnight: moved to today, the old day named", "2000-01-01", true, "2000-01-01"],
    ["after midnight, save failed", "2000-01-01", false, "2000-01-01"],
  ])("re-save %s", async (_n, storedDate, saveOk, previousDate) => {
    shell({});
    const saved: [Entry, string | null | undefined][] = [];
    const outcome = saveOk ? true : new BackendError("io: No space left on device", "io");
    render(<Playground initial={draft({ text: " again ", savedAsId: "e-1", tags: ["rest"] })}
      entries={[entry("e-1", storedDate)]} onSave={(e, before) => (saved.push([e, before]), Promise.resolve(outcome))} />);
    fireEvent.click(screen.getByTestId("playground-save"));
    await flush();
    expect(saved[0]![0]).toMatchObject({ id: "e-1", date: todayKey(), text: "again", tags: ["rest"] });
    expect(saved[0]![1]).toBe(previousDate);
    expect(screen.getByTestId("playground-save").textContent).toContain(saveOk ? "saved" : "save as today");
    expect(screen.queryByTestId("save-failed")?.textContent?.trim() ?? null).toBe(saveOk ? null : "not saved — io: No space left on device · retry");
  });

  it("a failed save keeps the draft, says why, and retries it", async () => {
    shell({});
    const outcomes: SaveOutcome[] = [new BackendError("vault: the vault is locked", "locked"), true];
    const saved: Entry[] = [];
    render(<Playground initial={draft({ text: "words to keep" })} onSave={(e) => (saved.push(e), Promise.resolve(outcomes.shift()!))} />);
    fireEvent.click(screen.getByTestId("playground-save"));
    await flush();
    expect(screen.getByTestId("save-failed").textContent?.trim()).toBe("not saved — vault: the vault is locked · retry");
    expect((screen.getByTestId("playground-text") as HTMLTextAreaElement).value).toBe("words to keep");
    fireEvent.click(screen.getByTestId("save-retry"));
    await flush();
    expect(saved.map((e) => e.text)).toEqual(["words to keep", "words to keep"]);
    expect(screen.queryByTestId("save-failed")).toBeNull();
    expect(screen.getByTestId("playground-save").textContent).toContain("saved");
  });

  it("an edit saves changes under its own day, and a day picked for a new page reads \"save\"", async () => {
    const saved: Entry[] = [];
    const original = entry("e-7", "2024-02-03");
    render(<Playground initial={editDraft(original)} entries={[original]} onSave={(e) => (saved.push(e), Promise.resolve(true))} onCancelEdit={() => {}} />);
    expect(screen.getByTestId("playground-save").textContent?.trim()).toBe("save changes");
    expect((screen.getByTestId("entry-date") as HTMLInputElement).value).toBe("2024-02-03");
    fireEvent.change(screen.getByTestId("playground-text"), { target: { value: "corrected, #late" } });
    expect(screen.getByTestId("hashtag-preview").textContent).toBe("saving adds #late");
    fireEvent.click(screen.getByTestId("playground-save"));
    expect(saved[0]).toMatchObject({ id: "e-7", date: "2024-02-03", text: "corrected, #late", tags: ["late"] });
    expect(screen.getByTestId("playground-cancel")).toBeTruthy();
    cleanup();

    render(<Playground initial={draft({ text: "yesterday's page" })} />);
    expect(screen.getByTestId("playground-save").textContent?.trim()).toBe("save as today");
    const date = screen.getByTestId("entry-date") as HTMLInputElement;
    expect(date.max).toBe(todayKey());
    fireEvent.change(date, { target: { value: "2020-05-05" } });
    expect(screen.getByTestId("playground-save").textContent?.trim()).toBe("save");
    fireEvent.change(date, { target: { value: "2999-01-01" } });
    expect(date.value).toBe("2020-05-05");
  });

  it.each([
    ["Ctrl+S saves and keeps the page", { key: "s", ctrlKey: true }, "words", 1],
    ["Ctrl+Enter saves and clears", { key: "Enter", ctrlKey: true }, "", 1],
    ["plain Enter is only a line", { key: "Enter" }, "words", 0],
  ])("%s", async (_n, key, after, saves) => {
    const onSave = vi.fn(() => Promise.resolve(true as const));
    render(<Playground initial={draft({ text: "words" })} onSave={onSave} />);
    fireEvent.keyDown(screen.getByTestId("playground-text"), key);
    await flush();
    expect(onSave).toHaveBeenCalledTimes(saves);
    expect((screen.getByTestId("playground-text") as HTMLTextAreaElement).value).toBe(after);
  });
});

describe("reflections tab", () => {
  const river: Reflection = {
    id: "r-river-wh-01-1", date: "2025-03-02", kind: "river", entryText: "", entryId: null,
    reflection: { quote: { id: "wh-01", text: "Quote", author: "Author", source: "Work", year: 1855 }, _kind: "river" },
  };
  const mirror: Reflection = { id: "r-1", date: "2025-03-05", kind: "mirror", entryText: "x".repeat(201), entryId: "e-1", reflection: mirrorReading };
  const orphan: Reflection = { ...mirror, id: "r-2", date: "2025-03-01", entryId: "e-gone" };

  it("filters by kind and section, marks drafts and sends river quotes", () => {
    const reflect = vi.fn();
    render(<ReflectionsScreen reflections={[river, mirror, orphan]} entries={[entry("e-1", "2025-03-05")]}
      onOpenEntryById={() => {}} onReflectInPlayground={reflect} />);
    expect(screen.getByTestId("reflections-count").textContent).toBe("3 kept reflections · a second journal of how the mirror has seen you");
    expect(screen.getAllByTestId("open-entry")).toHaveLength(1);
    expect(screen.getByText("from a draft")).toBeTruthy();
    expect(screen.getAllByText("x".repeat(200) + "…")).toHaveLength(2);
    fireEvent.click(screen.getByTestId("section-image"));
    expect(screen.queryByText("pattern emerging")).toBeNull();
    expect(screen.getByText("“Quote”")).toBeTruthy();
    fireEvent.click(screen.getByTestId("reflect-in-playground"));
    expect(reflect).toHaveBeenCalledWith('"Quote"\n— Author, Work · 1855\n\n');
    fireEvent.click(screen.getByTestId("kind-mirror"));
    expect(screen.getAllByTestId("reflection-item").map((el) => el.dataset.kind)).toEqual(["mirror", "mirror"]);
  });
});

describe("today", () => {
  it("loads, changes and saves the todo list through the service object", async () => {
    const calls = shell({
      todos_load: { ok: '[{"id":"t-1","text":"old","done":false,"created":1}]' },
      goals_load: { ok: "" },
    });
    render(<TodayScreen entries={[]} reflections={[]} onOpenPlayground={() => {}} />);
    await flush();
    expect(screen.getAllByTestId("todos-item")).toHaveLength(1);
    expect(screen.getByText("what would you like to be true a year from now?")).toBeTruthy();
    expect(screen.getByTestId("today-question-source").textContent).toBe("a starting place");
    const input = screen.getByTestId("todos-input");
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(calls.filter(([c]) => c === "todos_save")).toHaveLength(0);
    fireEvent.change(input, { target: { value: "  new task " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.queryByTestId("clear-completed")).toBeNull();
    fireEvent.click(screen.getAllByTestId("todos-item")[0]!);
    fireEvent.click(screen.getAllByTestId("todos-remove")[1]!);
    fireEvent.click(screen.getByTestId("clear-completed"));
    const saves = calls.filter(([c]) => c === "todos_save").map(([, a]) => (JSON.parse(String(a.json)) as { text: string; done: boolean }[]).map((i) => [i.text, i.done]));
    expect(saves).toEqual([
      [["old", false], ["new task", false]],
      [["old", true], ["new task", false]],
      [["old", true]],
      [],
    ]);
  });

  it("in preview keeps lists and the register under host keys", async () => {
    const store = installHostStore({ "veyra:pen-category": "poetic", "veyra:goals": "not json" });
    render(<TodayScreen entries={[entry("a", "2025-01-01", ["grief"])]} reflections={[]} onOpenPlayground={() => {}} />);
    await flush();
    expect(screen.getByTestId("register-poetic").className).toContain("active");
    expect(screen.getByTestId("today-question-source").textContent).toBe("drawn from your recent writing about grief");
    fireEvent.change(screen.getByTestId("goals-input"), { target: { value: "a garden" } });
    fireEvent.keyDown(screen.getByTestId("goals-input"), { key: "Enter" });
    fireEvent.click(screen.getByTestId("register-motivational"));
    await flush();
    expect(JSON.parse(store.get("veyra:goals")!)[0]).toMatchObject({ text: "a garden", done: false });
    expect(store.get("veyra:pen-category")).toBe("motivational");
  });
});

describe("tags of one's own", () => {
  it("are typed, offered from the tags in use, and kept as the first spelling", () => {
    const onSave = vi.fn((_e: Entry) => Promise.resolve(true as const));
    const entries = [entry("e-1", "2025-01-01", ["Harbour"]), entry("e-2", "2025-01-02", ["Harbour", "tide"])];
    render(<Playground initial={draft({ text: "words" })} entries={entries} onSave={onSave} />);
    const input = screen.getByTestId("tag-input") as HTMLInputElement;
    const offered = () => [...(document.getElementById(input.getAttribute("list")!)?.querySelectorAll("option") ?? [])].map((o) => o.value);
    expect(offered()).toEqual(["Harbour", "tide"]);
    fireEvent.change(input, { target: { value: "harbour" } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.change(input, { target: { value: "  #late night " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByTestId("tag-Harbour").className).toContain("active");
    expect(screen.getByTestId("tag-late-night").className).toContain("active");
    expect(offered()).toEqual(["tide"]);
    fireEvent.click(screen.getByTestId("playground-save"));
    expect(onSave.mock.calls[0]![0]).toMatchObject({ tags: ["Harbour", "late-night"] });
  });
});
