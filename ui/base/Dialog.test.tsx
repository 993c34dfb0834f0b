import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";
import { walkKeyboard } from "../test/keyboard";

afterEach(cleanup);

/** A screen with a button behind the veil that opens the dialog. */
function Opener({ dialog }: { dialog: (close: () => void) => ReactNode }) {
  const [shown, setShown] = useState(false);
  return (
    <main>
      <button data-testid="before">before</button>
      <button data-testid="opener" onClick={() => setShown(true)}>
        open
      </button>
      {shown && dialog(() => setShown(false))}
      <button data-testid="after">after</button>
    </main>
  );
}

const cases: { name: string; first: string; role: string; dialog: (close: () => void) => ReactNode }[] = [
  {
    name: "a form focuses its first field",
    first: "field",
    role: "dialog",
    dialog: (close) => (
      <Dialog label="A letter" onCancel={close}>
        <button aria-label="close" onClick={close} />
        <input data-testid="field" aria-label="to" />
        <textarea aria-label="text" />
        <div className="dialog-actions">
          <button className="btn btn-primary">seal</button>
          <button onClick={close}>cancel</button>
        </div>
      </Dialog>
    ),
  },
  {
    name: "a notice focuses its primary action",
    first: "ok",
    role: "dialog",
    dialog: (close) => (
      <Dialog labelledBy="notice-title" onCancel={close}>
        <h2 id="notice-title">Exported</h2>
        <a href="#x">where it went</a>
        <div className="dialog-actions">
          <button className="btn btn-primary" data-testid="ok" onClick={close}>
            ok
          </button>
        </div>
      </Dialog>
    ),
  },
  {
    name: "a confirmation focuses the choice it marks",
    first: "keep",
    role: "alertdialog",
    dialog: (close) => (
      <Dialog role="alertdialog" label="Cancel this letter?" onCancel={close}>
        <div className="dialog-actions">
          <button className="btn btn-terra">cancel the letter</button>
          <button className="btn" data-testid="keep" data-autofocus onClick={close}>
            keep it
          </button>
        </div>
      </Dialog>
    ),
  },
];

describe("dialog keyboard", () => {
  it.each(cases)("$name; Tab ×20 stays inside, Escape cancels, focus returns", async ({ first, role, dialog }) => {
    render(<Opener dialog={dialog} />);
    const opener = screen.getByTestId("opener");
    opener.focus();
    fireEvent.click(opener);
    const card = screen.getByRole(role);
    expect(card.getAttribute("aria-modal")).toBe("true");
    expect(card.getAttribute("aria-label") ?? document.getElementById(card.getAttribute("aria-labelledby")!)?.textContent).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByTestId(first));

    const seen = walkKeyboard(20, false);
    expect(seen.every((el) => card.contains(el))).toBe(true);
    expect(new Set(seen).size).toBeGreaterThan(1);
    expect(walkKeyboard(20, true).every((el) => card.contains(el))).toBe(true);

    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    });
    expect(screen.queryByRole(role)).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("the veil's click cancels unless told not to; without a cancel nothing closes it", () => {
    const onCancel = vi.fn();
    const { rerender } = render(
      <Dialog label="x" onCancel={onCancel} testId="veil">
        <button>ok</button>
      </Dialog>,
    );
    fireEvent.click(screen.getByText("ok"));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("veil"));
    expect(onCancel).toHaveBeenCalledTimes(1);

    rerender(
      <Dialog label="x" onCancel={onCancel} veilCancels={false} testId="veil">
        <button>ok</button>
      </Dialog>,
    );
    fireEvent.click(screen.getByTestId("veil"));
    expect(onCancel).toHaveBeenCalledTimes(1);

    rerender(
      <Dialog label="x" testId="veil">
        <button>ok</button>
      </Dialog>,
    );
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    fireEvent.click(screen.getByTestId("veil"));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("only the innermost of two open dialogs answers Escape", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <Dialog label="outer" onCancel={outer}>
          <button>a</button>
        </Dialog>
        <Dialog label="inner" onCancel={inner}>
          <button>b</button>
        </Dialog>
      </>,
    );
    expect(document.activeElement?.textContent).toBe("b");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });
});
