// The one modal dialog: the veil, the card, and the keyboard a modal owes its user. Focus goes in
// when it opens (to the element marked data-autofocus, else the first field, else the primary
// action), Tab and Shift-Tab stay inside, Escape is the dialog's cancel, and focus goes back to
// whatever opened it when it closes.
import { useEffect, useRef, type ReactNode } from "react";

export interface DialogProps {
  /** The dialog's name when no heading names it. */
  label?: string;
  /** The id of the element that names it (its heading). */
  labelledBy?: string;
  /** alertdialog for a confirmation that asks before something happens. */
  role?: "dialog" | "alertdialog";
  /** Escape and (unless veilCancels is false) a click on the veil; absent while it must stay. */
  onCancel?: () => void;
  veilCancels?: boolean;
  /** Classes added to the card beside "dialog" ("danger", a screen's own). */
  className?: string;
  /** data-testid on the veil, and on the card, where journeys and tests look for the dialog. */
  testId?: string;
  cardTestId?: string;
  children: ReactNode;
}

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");
const FIELDS = "input:not([disabled]):not([type='hidden']):not([type='checkbox']):not([type='radio']),select:not([disabled]),textarea:not([disabled])";
const PRIMARY = ".btn-primary:not([disabled]),.btn-terra:not([disabled]),.dialog-actions button:not([disabled])";

function visible(el: HTMLElement): boolean {
  // jsdom lays nothing out, so only what is hidden on purpose counts as hidden there.
  return !el.closest("[hidden],[inert]") && getComputedStyle(el).visibility !== "hidden";
}

export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(visible);
}

function firstFocus(root: HTMLElement): HTMLElement {
  for (const css of ["[data-autofocus]", FIELDS, PRIMARY, FOCUSABLE]) {
    const el = [...root.querySelectorAll<HTMLElement>(css)].find(visible);
    if (el) return el;
  }
  return root;
}

// Open dialogs, innermost last: only the innermost answers the keyboard.
const open: HTMLElement[] = [];

export function Dialog({
  label,
  labelledBy,
  role = "dialog",
  onCancel,
  veilCancels = true,
  className,
  testId,
  cardTestId,
  children,
}: DialogProps) {
  const card = useRef<HTMLDivElement>(null);
  const cancel = useRef(onCancel);
  useEffect(() => {
    cancel.current = onCancel;
  }, [onCancel]);

  useEffect(() => {
    const root = card.current;
    if (!root) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    open.push(root);
    firstFocus(root).focus();

    const top = () => open[open.length - 1] === root;
    const onKey = (e: KeyboardEvent) => {
      if (!top()) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        cancel.current?.();
        return;
      }
      if (e.key !== "Tab") return;
      const list = focusables(root);
      if (list.length === 0) {
        e.preventDefault();
        root.focus();
        return;
      }
      const first = list[0]!;
      const last = list[list.length - 1]!;
      const at = document.activeElement;
      const inside = at instanceof Node && root.contains(at);
      if (e.shiftKey && (!inside || at === first || at === root)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (!inside || at === last)) {
        e.preventDefault();
        first.focus();
      }
    };
    // Focus that lands behind the veil (a click on it, a script) is brought back in.
    const onFocusIn = (e: FocusEvent) => {
      if (!top()) return;
      if (e.target instanceof Node && !root.contains(e.target)) firstFocus(root).focus();
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      open.splice(open.indexOf(root), 1);
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  const veilClick = veilCancels ? () => cancel.current?.() : undefined;
  return (
    <div className="dialog-veil" onClick={veilClick} data-testid={testId}>
      <div
        ref={card}
        className={className ? `dialog ${className}` : "dialog"}
        role={role}
        aria-modal="true"
        aria-label={labelledBy ? undefined : label}
        aria-labelledby={labelledBy}
        tabIndex={-1}
        data-testid={cardTestId}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}
