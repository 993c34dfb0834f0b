// Every dialog the screens open, driven from the keyboard as a person would: focus lands inside,
// twenty Tabs either way never leave it, Escape closes it as its cancel does, and focus goes
// back to the button that opened it.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ExportDialog } from "../keep/ExportDialog";
import { installFakeBridge } from "../test/fakeBridge";
import { walkKeyboard } from "../test/keyboard";
import { FloatDialog } from "./FloatDialog";
import { ImportConfirmDialog, ImportPausedDialog } from "./ImportDialogs";
import { LetterComposer } from "./LetterComposer";
import { WipeDialog } from "./SettingsScreen";

afterEach(() => {
  cleanup();
  delete window.__veyra__;
  localStorage.clear();
});

function Opener({ dialog }: { dialog: (close: () => void) => ReactNode }) {
  const [shown, setShown] = useState(false);
  return (
    <main>
      <button data-testid="opener" onClick={() => setShown(true)}>
        open
      </button>
      {shown && dialog(() => setShown(false))}
      <button>behind</button>
    </main>
  );
}

const pending = { fileName: "days.txt", format: "text", entries: [{ id: "a", date: "2025-01-02", text: "x" }], warnings: [] };

const dialogs: { name: string; role: string; first: (card: HTMLElement) => Element | null; dialog: (close: () => void) => ReactNode }[] = [
  {
    name: "the letter composer",
    role: "dialog",
    first: () => screen.getByTestId("composer-text"),
    dialog: (close) => <LetterComposer target={{ entry: null, existingItem: null }} onClose={close} onQueued={() => {}} />,
  },
  {
    name: "float",
    role: "dialog",
    first: () => screen.getByTestId("float-close"),
    dialog: (close) => <FloatDialog passage="a quiet morning" onClose={close} />,
  },
  {
    name: "wipe",
    role: "alertdialog",
    first: () => screen.getByTestId("wipe-dismiss"),
    dialog: (close) => <WipeDialog onWipe={() => {}} onCancel={close} />,
  },
  {
    name: "export",
    role: "dialog",
    first: () => screen.getByTestId("export-acknowledge"),
    dialog: (close) => <ExportDialog onClose={close} />,
  },
  {
    name: "the import's confirmation",
    role: "dialog",
    first: () => screen.getByTestId("import-confirm-go"),
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    dialog: (close) => <ImportConfirmDialog pending={pending as any} alreadyThere={0} onImport={() => {}} onCancel={close} />,
  },
  {
    name: "the import's pause",
    role: "alertdialog",
    first: () => screen.getByTestId("import-paused-dismiss"),
    dialog: (close) => <ImportPausedDialog message="the file is empty" onDismiss={close} />,
  },
];

describe("every dialog from the keyboard", () => {
  it.each(dialogs)("$name", async ({ role, first, dialog }) => {
    const bridge = installFakeBridge();
    bridge.on("float_anonymize", () => new Promise(() => {})).on("legacy_queue_load", () => "[]");
    render(<Opener dialog={dialog} />);
    const opener = screen.getByTestId("opener");
    opener.focus();
    await act(async () => fireEvent.click(opener));
    const card = screen.getByRole(role);
    expect(card.getAttribute("aria-modal")).toBe("true");
    expect(card.getAttribute("aria-label") || card.getAttribute("aria-labelledby")).toBeTruthy();
    expect(document.activeElement).toBe(first(card));
    expect(walkKeyboard(20).every((el) => card.contains(el))).toBe(true);
    expect(walkKeyboard(20, true).every((el) => card.contains(el))).toBe(true);
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    });
    expect(screen.queryByRole(role)).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
