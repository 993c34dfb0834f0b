import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LiveReadingPanel } from "./LiveReadingPanel";
import { computeMetrics } from "./metrics";
import type { Metrics } from "../base/types";

afterEach(cleanup);

/** The panel's rows as label → value. */
function rows(metrics: Partial<Metrics> | null) {
  const { container } = render(<LiveReadingPanel metrics={metrics} />);
  return Object.fromEntries(
    [...container.querySelectorAll(".lr-head")].map((h) => [
      h.querySelector(".meta-label")!.textContent,
      h.querySelector(".lr-value")!.textContent,
    ]),
  );
}

describe("LiveReadingPanel", () => {
  it.each([
    [0.21, 5, "bright", "5"],
    [0.2, 5, "mixed", "5"],
    [-0.21, 5, "heavy", "5"],
    [0, 0, "—", "0"],
    [0.21, 12480, "bright", "12,480"],
  ])("valence %f over %i words reads %s", (valence, wordCount, weather, words) => {
    const shown = rows({ valence, wordCount });
    expect([shown["Inner weather"], shown.Words]).toEqual([weather, words]);
  });

  it("shows a real text's figures with their roundings", () => {
    expect(rows(computeMetrics("I was sad yesterday. Will I be happy tomorrow? Maybe!"))).toEqual({
      Words: "10",
      "Inner weather": "mixed",
      "Self-focus": "20.0%",
      Intensity: "0.0%",
      "Time orientation": "2p · 2f",
      "Question density": "0.33",
      "Vocabulary range": "90%",
    });
  });

  it("treats missing metrics as zero, and the time balance as even", () => {
    const { container } = render(<LiveReadingPanel metrics={null} />);
    expect(rows({})["Time orientation"]).toBe("0p · 0f");
    const past = container.querySelector<HTMLElement>(".bar-split .past")!;
    expect(past.style.width).toBe("50%");
    expect(container.querySelector<HTMLElement>(".div-bar-dot")!.style.left).toBe("50%");
  });

  it("caps the bars at full width", () => {
    const { container } = render(<LiveReadingPanel metrics={{ selfFocus: 0.5, intensity: 0.1 }} />);
    const fills = [...container.querySelectorAll<HTMLElement>(".bar-fill")].map((f) => f.style.width);
    expect(fills).toEqual(["100%", "60%"]);
  });
});
