import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FloatReading } from "../base/types";
import { installFakeBridge, shellError } from "../test/fakeBridge";
import { FloatDialog, KEPT_TEXT } from "./FloatDialog";

function installBridge(reading: FloatReading) {
  const bridge = installFakeBridge();
  bridge.on("float_anonymize", () => reading).on("echo_share", () => null);
  return bridge;
}

const reading: FloatReading = {
  essence: "Something keeps returning.",
  full: "someone walked to the river in a year.",
  redactions: ["1 personal name", "a city"],
};

async function open(onClose = vi.fn(), onSent = vi.fn()) {
  render(<FloatDialog passage="Mara walked to the Danube in 2019." onClose={onClose} onSent={onSent} />);
  await screen.findByTestId("float-essence");
  return { onClose, onSent };
}

afterEach(() => {
  cleanup();
  delete window.__veyra__;
  vi.useRealTimers();
});

describe("float dialog", () => {
  it("sends the essence alone unless the longer version is chosen", async () => {
    const bridge = installBridge(reading);
    await open();
    expect(screen.getByTestId("float-essence").textContent).toBe(`"${reading.essence}"`);
    expect(screen.getAllByTestId("float-redaction").map((e) => e.textContent)).toEqual(["— 1 personal name", "— a city"]);
    expect(screen.getByTestId("float-send").textContent).toBe("send essence");
    await act(async () => fireEvent.click(screen.getByTestId("float-send")));
    expect(bridge.called("echo_share")).toEqual([{ essence: reading.essence, full: null }]);
    expect(screen.getByTestId("float-sent").textContent).toBe("sent to Echoes. it will surface anonymously.");
  });

  it("sends both texts once the box is checked, and closes after the sent line", async () => {
    const bridge = installBridge(reading);
    const { onClose, onSent } = await open();
    fireEvent.click(screen.getByTestId("float-preview-toggle"));
    expect(screen.getByTestId("float-full").textContent).toBe(reading.full);
    fireEvent.click(screen.getByTestId("float-publish-full"));
    expect(screen.getByTestId("float-send").textContent).toBe("send essence + full");
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByTestId("float-send")));
    expect(bridge.called("echo_share")).toEqual([{ essence: reading.essence, full: reading.full }]);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1400));
    expect(onSent).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("says the fragment was kept, not sent, when the outbox grew during the share", async () => {
    let queued = 2;
    const bridge = installBridge(reading)
      .on("echo_outbox_count", () => ({ queued }))
      .on("echo_share", () => {
        queued += 1;
        return null;
      });
    const { onClose, onSent } = await open();
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByTestId("float-send")));
    expect(bridge.called("echo_share")).toHaveLength(1);
    expect(screen.queryByTestId("float-sent")).toBeNull();
    expect(screen.getByTestId("float-kept").textContent).toBe(KEPT_TEXT);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(onSent).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("offers no longer version when the result has none", async () => {
    const bridge = installBridge({ ...reading, full: "" });
    await open();
    expect(screen.queryByTestId("float-publish-full")).toBeNull();
    await act(async () => fireEvent.click(screen.getByTestId("float-send")));
    expect(bridge.called("echo_share")).toEqual([{ essence: reading.essence, full: null }]);
  });

  it("keeps the result on screen with the failure text when a send fails", async () => {
    installBridge(reading).fail("echo_share", "echo: client: no memory", "echo_server");
    const { onClose } = await open();
    await act(async () => fireEvent.click(screen.getByTestId("float-send")));
    expect(screen.getByTestId("float-error").textContent).toBe("echo: client: no memory");
    expect(screen.getByTestId("float-essence")).toBeTruthy();
    expect((screen.getByTestId("float-send") as HTMLButtonElement).disabled).toBe(false);
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["the first reading", false],
    ["a regenerated reading", true],
  ])("stop ends %s's request and the dialog is ready again, passage and earlier essence kept", async (_, again) => {
    const bridge = installFakeBridge().on("echo_share", () => null);
    const held = bridge.hold("float_anonymize");
    const passage = "Mara walked to the Danube in 2019.";
    render(<FloatDialog passage={passage} onClose={vi.fn()} />);
    const asked = (n: number) => waitFor(() => expect(bridge.called("float_anonymize")).toHaveLength(n));
    await asked(1); // the dialog asks from a timer
    if (again) {
      await act(async () => held.last().resolve(reading));
      fireEvent.click(screen.getByTestId("float-regenerate"));
      await asked(2);
    }
    expect(screen.getByTestId("stage-display")).toBeTruthy();
    fireEvent.click(screen.getByTestId("float-stop"));
    const ids = bridge.called("float_anonymize").map((a) => a.id);
    expect(bridge.called("reading_cancel")).toEqual([{ id: ids.at(-1) }]);
    await act(async () => held.last().reject(shellError("the reading was stopped", "cancelled")));

    expect(screen.queryByTestId("stage-display")).toBeNull();
    expect(screen.queryByTestId("float-stop")).toBeNull();
    expect(screen.queryByTestId("float-error")).toBeNull();
    expect(screen.getByText(passage)).toBeTruthy();
    if (again) {
      expect(screen.getByTestId("float-essence").textContent).toBe(`"${reading.essence}"`);
      expect(screen.queryByTestId("float-stopped")).toBeNull();
      fireEvent.click(screen.getByTestId("float-regenerate"));
    } else {
      expect(screen.getByTestId("float-stopped").textContent).toContain("the reading was stopped.");
      expect(document.activeElement).toBe(screen.getByTestId("float-retry"));
      fireEvent.click(screen.getByTestId("float-retry"));
    }
    await asked(again ? 3 : 2);
    // Asked again, its answer shows and can be sent.
    await act(async () => held.last().resolve({ ...reading, essence: "The water stays." }));
    expect(bridge.called("float_anonymize").at(-1)!.id).not.toBe(ids.at(-1));
    expect(screen.getByTestId("float-essence").textContent).toBe('"The water stays."');
    await act(async () => fireEvent.click(screen.getByTestId("float-send")));
    expect(bridge.called("echo_share")).toEqual([{ essence: "The water stays.", full: null }]);
  });
});
