import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LetterComposer } from "./LetterComposer";
import { installFakeBridge } from "../test/fakeBridge";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__veyra__;
  vi.restoreAllMocks();
});

describe("queueing a letter", () => {
  it("writes the queue back with the letter added, and never over a queue it could not read", async () => {
    const kept = { id: "lt-old", mode: "draft", status: "draft", text: "an older letter", recipients: [] };
    const v = installFakeBridge({ exists: true, passphrase: "pw", queue: [kept] });
    const onQueued = vi.fn();
    const draft = async () => {
      render(<LetterComposer target={{ entry: null, existingItem: null }} onClose={() => {}} onQueued={onQueued} />);
      fireEvent.change(screen.getByTestId("composer-text"), { target: { value: "dear you" } });
      fireEvent.change(screen.getByTestId("recipient-email"), { target: { value: "you@example.org" } });
      fireEvent.click(screen.getByTestId("composer-draft"));
    };

    await draft();
    await waitFor(() => expect(onQueued).toHaveBeenCalledTimes(1));
    expect(v.vault.queue.map((l) => l.text)).toEqual(["an older letter", "dear you"]);
    cleanup();

    v.fail("legacy_queue_load", "vault: legacy.vrj: cannot be opened", "vault");
    await draft();
    await waitFor(() => expect(screen.getByTestId("composer-error").textContent).toBe("vault: legacy.vrj: cannot be opened"));
    expect(v.called("legacy_queue_save")).toHaveLength(1);
    expect(onQueued).toHaveBeenCalledTimes(1);
  });

  it("stores no time capsule when the queue that would track it cannot be read", async () => {
    const v = installFakeBridge({ exists: true, passphrase: "pw" }).fail("legacy_queue_load", "vault: legacy.vrj: cannot be opened", "vault");
    render(<LetterComposer target={{ entry: null, existingItem: null }} onClose={() => {}} onQueued={() => {}} />);
    fireEvent.change(screen.getByTestId("composer-text"), { target: { value: "dear you" } });
    fireEvent.change(screen.getByTestId("recipient-email"), { target: { value: "you@example.org" } });
    fireEvent.click(screen.getByTestId("rule-manual"));
    fireEvent.click(screen.getByTestId("composer-capsule"));
    await waitFor(() => expect(screen.getByTestId("composer-error").textContent).toBe("vault: legacy.vrj: cannot be opened"));
    expect([v.called("legacy_capsule_store"), v.called("legacy_queue_save")]).toEqual([[], []]);
  });
});
