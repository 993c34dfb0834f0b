import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { BackendError, type SaveOutcome } from "../base/backend";
import type { Reflection } from "../base/types";
import { EchoesScreen } from "./EchoesScreen";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("keeping a quotation", () => {
  it("shows it saved only once the vault took it; a refusal says why and retries", async () => {
    const outcomes: SaveOutcome[] = [new BackendError("locked", "locked"), true];
    const kept: Reflection[] = [];
    render(<EchoesScreen onKeep={(r) => (kept.push(r), Promise.resolve(outcomes.shift()!))} onReflectInPlayground={() => {}} />);
    const card = screen.getAllByTestId("river-card")[0]!;
    fireEvent.click(within(card).getByTestId("river-save"));
    const failed = await within(card).findByTestId("river-unsaved");
    expect(failed.textContent).toBe("not saved — locked · retry");
    expect(within(card).queryByTestId("river-saved")).toBeNull();
    fireEvent.click(within(card).getByTestId("river-retry"));
    await waitFor(() => expect(within(card).getByTestId("river-saved")).toBeTruthy());
    expect(within(card).queryByTestId("river-unsaved")).toBeNull();
    expect(kept).toHaveLength(2);
  });
});
