import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FIRST_CARDS, LegacyScreen } from "./LegacyScreen";
import { forgetLetters, prefetchLetters } from "./letterQueue";
import type { Letter } from "./letters";

configure({ asyncUtilTimeout: 5000 });

const dayKey = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

/** n letters: every fourth a draft, every seventh held, the rest capsules due far out, then soon. */
function queue(n: number): Letter[] {
  return Array.from({ length: n }, (_, i) => {
    const draft = i % 4 === 0;
    const held = !draft && i % 7 === 0;
    const due = new Date();
    due.setDate(due.getDate() + (i % 2 ? 400 + i : 10));
    const key = dayKey(due);
    return {
      id: `lt-${i}`,
      created: "2026-01-01",
      text: `Dear friend number ${i}`,
      composeMode: "text",
      durationSeconds: null,
      recipients: [{ name: `Friend ${i}`, email: `friend${i}@example.org` }],
      rule: held ? { kind: "manual" } : { kind: "date", date: key },
      mode: draft ? "draft" : "capsule",
      releaseDate: held ? null : key,
      status: draft ? "draft" : held ? "held" : "queued",
      sourceEntryId: null,
      senderLabel: "",
    } as Letter;
  });
}

/** The shell's queue commands over `letters`; while `gate` is set, loads wait for it. */
function installShell(letters: Letter[], gate?: { wait: Promise<void> | null; loads: number }) {
  const saved: Letter[][] = [];
  window.__veyra__ = {
    invoke: async (cmd, args) => {
      if (cmd === "legacy_queue_load") {
        if (gate) {
          gate.loads++;
          await gate.wait;
        }
        return JSON.stringify(letters);
      }
      if (cmd === "legacy_queue_save") {
        saved.push(JSON.parse((args as { json: string }).json));
        return true;
      }
      if (cmd === "legacy_queue_status") return { capsules: [] };
      throw `args: unknown command ${cmd}`;
    },
    find: async () => 0,
    findClear: () => {},
  };
  return saved;
}

afterEach(() => {
  cleanup();
  forgetLetters();
  vi.restoreAllMocks();
  delete window.__veyra__;
});

const heading = (group: string) => within(screen.getByTestId(`group-${group}`)).getByRole("heading").textContent;
const cards = () => screen.queryAllByTestId("letter-card");

// Slices follow one another on a busy machine too; waiting for the last one may take a while.
describe("a long queue", { timeout: 60_000 }, () => {
  const N = 300;
  const letters = queue(N);
  const inGroup = (status: string) => letters.filter((l) => l.status === status).length;

  it("is drawn with its groups' full counts at once, and every letter follows", async () => {
    installShell(letters);
    render(<LegacyScreen onCompose={() => {}} onEdit={() => {}} />);
    await screen.findByTestId("group-drafts");
    expect(screen.getByTestId("legacy-count").textContent).toBe(`${N} letters queued`);
    expect(heading("drafts")).toBe(`Drafts · ${inGroup("draft")}`);
    expect(heading("held")).toBe(`Held — release manually · ${inGroup("held")}`);
    const soon = screen.getByTestId("group-soon").textContent;
    const later = screen.getByTestId("group-later").textContent;
    expect(Number(soon!.match(/· (\d+)/)![1]) + Number(later!.match(/· (\d+)/)![1])).toBe(inGroup("queued"));
    expect(cards().length).toBeLessThan(N);
    expect(cards().length).toBeGreaterThanOrEqual(FIRST_CARDS);

    await waitFor(() => expect(cards().length).toBe(N), { timeout: 30000 });
    // Each letter exactly once, in its group.
    const ids = cards().map((c) => c.dataset.letterId);
    expect(new Set(ids).size).toBe(N);
    expect(within(screen.getByTestId("group-drafts")).getAllByTestId("letter-card")).toHaveLength(inGroup("draft"));
  });

  it("releases and cancels letters drawn in a later slice", async () => {
    const saved = installShell(letters);
    render(<LegacyScreen onCompose={() => {}} onEdit={() => {}} />);
    await waitFor(() => expect(cards().length).toBe(N), { timeout: 30000 });
    const lastHeld = within(screen.getByTestId("group-held")).getAllByTestId("letter-card").at(-1)!;
    const heldId = lastHeld.dataset.letterId!;
    fireEvent.click(within(lastHeld).getByTestId("letter-release"));
    await waitFor(() => expect(heading("held")).toBe(`Held — release manually · ${inGroup("held") - 1}`));
    expect(saved.at(-1)!.find((l) => l.id === heldId)!.status).toBe("queued");

    const lastDraft = within(screen.getByTestId("group-drafts")).getAllByTestId("letter-card").at(-1)!;
    const draftId = lastDraft.dataset.letterId!;
    fireEvent.click(within(lastDraft).getByTestId("letter-cancel"));
    fireEvent.click(await screen.findByTestId("cancel-yes"));
    await waitFor(() => expect(screen.getByTestId("legacy-count").textContent).toBe(`${N - 1} letters queued`));
    expect(saved.at(-1)!.some((l) => l.id === draftId)).toBe(false);
    expect(cards().some((c) => c.dataset.letterId === draftId)).toBe(false);
    expect(cards()).toHaveLength(N - 1);
  });

  it("hands a letter from a later slice to the composer", async () => {
    installShell(letters);
    const onEdit = vi.fn();
    render(<LegacyScreen onCompose={() => {}} onEdit={onEdit} />);
    await waitFor(() => expect(cards().length).toBe(N), { timeout: 30000 });
    const last = cards().at(-1)!;
    fireEvent.click(within(last).getByTestId("letter-edit"));
    expect(onEdit).toHaveBeenCalledWith(expect.objectContaining({ id: last.dataset.letterId }));
  });
});

describe("the queue held in the window", () => {
  const opened = (version = 1) =>
    render(<LegacyScreen onCompose={() => {}} onEdit={() => {}} queueVersion={version} />);
  const shownIds = () => cards().map((c) => c.dataset.letterId);
  const settled = () => new Promise((r) => setTimeout(r, 20));

  async function held(letters: Letter[]) {
    const gate = { wait: null as Promise<void> | null, loads: 0 };
    const saved = installShell(letters, gate);
    prefetchLetters(1, 0);
    await waitFor(() => expect(gate.loads).toBe(1));
    await settled();
    return { gate, saved };
  }

  it("draws at once without reading again, and reads afresh when the queue changed outside", async () => {
    const letters = queue(6);
    const { gate } = await held(letters);
    gate.wait = new Promise(() => {}); // a read from here on would never answer
    const view = opened();
    expect(screen.queryByText("opening the queue…")).toBeNull();
    expect(cards()).toHaveLength(6);
    await settled();
    expect(gate.loads).toBe(1);

    // Synced from another machine: the root raises the version.
    letters.pop();
    let open!: () => void;
    gate.wait = new Promise((r) => (open = r));
    view.rerender(<LegacyScreen onCompose={() => {}} onEdit={() => {}} queueVersion={2} />);
    open();
    await waitFor(() => expect(cards()).toHaveLength(5));
    expect(shownIds()).not.toContain("lt-5");
  });

  it("keeps a change made while a read was on its way, and draws it next time", async () => {
    const letters = queue(6);
    const { gate, saved } = await held(letters);
    const view = opened();
    let open!: () => void;
    gate.wait = new Promise((r) => (open = r));
    view.rerender(<LegacyScreen onCompose={() => {}} onEdit={() => {}} queueVersion={2} />);
    await waitFor(() => expect(gate.loads).toBe(2));
    const draft = within(screen.getByTestId("group-drafts")).getAllByTestId("letter-card")[0]!;
    fireEvent.click(within(draft).getByTestId("letter-cancel"));
    fireEvent.click(await screen.findByTestId("cancel-yes"));
    await waitFor(() => expect(cards()).toHaveLength(5));
    open();
    await settled();
    expect(cards()).toHaveLength(5);
    expect(saved.at(-1)).toHaveLength(5);

    cleanup();
    gate.wait = new Promise(() => {});
    opened(2);
    expect(cards()).toHaveLength(5);
  });

  it("holds nothing after lock, for another version, or from a failed read", async () => {
    const { gate } = await held(queue(3));
    gate.wait = new Promise(() => {});
    opened(2);
    expect(screen.getByText("opening the queue…")).toBeTruthy();
    cleanup();
    forgetLetters();
    opened(1);
    expect(screen.getByText("opening the queue…")).toBeTruthy();
    cleanup();

    let fail = true;
    window.__veyra__!.invoke = async (cmd) => {
      if (cmd !== "legacy_queue_load") throw `args: unknown command ${cmd}`;
      if (fail) throw "io: the queue could not be read";
      return JSON.stringify(queue(3));
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    opened(3);
    await waitFor(() => expect(screen.queryByText("opening the queue…")).toBeNull());
    expect(cards()).toHaveLength(0);
    cleanup();
    fail = false;
    opened(3);
    await waitFor(() => expect(cards()).toHaveLength(3));
  });
});
