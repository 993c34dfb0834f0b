import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Entry } from "../base/types";
import { BalanceBar, PronounBar } from "./blocks";
import { EtymologyWord, tooltipPlace } from "./EtymologyWord";
import { computeMetrics } from "./metrics";
import { PatternsScreen } from "./PatternsScreen";
import { VoiceReadingCard } from "./VoiceReadingCard";
import { VOICE_CACHE_KEY } from "./voiceReading";
import { installFakeBridge, shellError } from "../test/fakeBridge";
import { dropAllReadings } from "../base/readingKeep";

const entry = (id: string, date: string, text: string): Entry => ({ id, date, text, mood: 3, tags: [], metrics: computeMetrics(text) });
const words = (n: number) => Array.from({ length: n }, () => "river").join(" ");

/** The shell's bridge with voice_reading answered by `reply`; calls are recorded. */
function shell(reply: () => Promise<unknown>) {
  return installFakeBridge({ exists: true }).on("voice_reading", () => reply());
}

const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  dropAllReadings();
  delete window.__veyra__;
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("PatternsScreen", () => {
  it("an empty journal shows dashes, no fingerprint and the folding cards' empty states", () => {
    render(<PatternsScreen entries={[]} />);
    expect(screen.getByTestId("patterns-subline").textContent).toBe("Inner weather over time. 0 entries");
    expect(screen.getByTestId("weather-word").textContent).toBe("—");
    expect(screen.getByTestId("card-self").textContent).toContain("—");
    expect(screen.queryByTestId("fingerprint-card")).toBeNull();
    expect(screen.queryByTestId("fingerprint-waiting")).toBeNull();
    fireEvent.click(screen.getByTestId("fold-voice-toggle"));
    fireEvent.click(screen.getByTestId("fold-terrain-toggle"));
    expect(screen.getByText("not enough writing yet to read.")).toBeTruthy();
    expect(screen.getByText("not enough writing yet to draw a terrain.")).toBeTruthy();
  });

  it("99 words wait for the fingerprint; 100 show it", () => {
    const { rerender } = render(<PatternsScreen entries={[entry("a", "2024-02-01", words(99))]} />);
    expect(screen.getByTestId("fingerprint-waiting").textContent).toBe(
      "Your style fingerprint will appear once you have at least 100 words of writing. Right now: 99.",
    );
    rerender(<PatternsScreen entries={[entry("a", "2024-02-01", words(100))]} />);
    expect(screen.getByTestId("fingerprint-card")).toBeTruthy();
    expect(screen.getByTestId("voice-preview").textContent).toContain("a voice reading appears here");
  });

  it("names the span of the journal and the trend against last week", () => {
    const list = Array.from({ length: 8 }, (_, k) => entry(`e${k}`, `2024-03-0${k + 1}`, k === 0 ? "sad" : "happy"));
    render(<PatternsScreen entries={list} />);
    expect(screen.getByTestId("patterns-subline").textContent).toBe(
      "Inner weather over time. 8 entries · Mar 1, 2024 — Mar 8, 2024",
    );
    expect(screen.getByTestId("weather-trend").textContent).toBe("↑ lifting vs last week");
  });

  it("folding cards start closed and open on click; a word's tooltip tells its root and use", () => {
    render(<PatternsScreen entries={[entry("a", "2024-02-01", "hope and hope, a tear, the river")]} />);
    const card = screen.getByTestId("fold-signature");
    expect(within(card).queryByTestId("word-cloud")).toBeNull();
    fireEvent.click(screen.getByTestId("fold-signature-toggle"));
    const hope = within(card).getAllByTestId("etym-word").find((w) => w.dataset.word === "hope")!;
    fireEvent.mouseEnter(hope);
    const tip = screen.getByTestId("etym-tip");
    expect(tip.textContent).toBe("hopeOld English hopaconfidence in the future; expectationyou have used this word 2 times.");
  });
});

describe("blocks", () => {
  it("a balance with total 0 shows 0.00 % on both sides and two empty halves", () => {
    const { container } = render(<BalanceBar leftLabel="tentative" rightLabel="certain" left={0} right={0} total={0} />);
    expect(container.textContent).toBe("tentative · 0.00%0.00% · certain");
    expect((container.querySelector(".balance-left") as HTMLElement).style.width).toBe("0%");
    expect((container.querySelector(".balance-right") as HTMLElement).style.width).toBe("0%");
  });

  it("the pronoun bar shows each class's share and count", () => {
    render(<PronounBar totals={{ i: 3, we: 1, you: 0, they: 0 }} />);
    expect(screen.getByTestId("pronoun-bar").textContent).toBe("I · 75% · 3we · 25% · 1you · 0% · 0they · 0% · 0");
  });

  it("a word without a row has no tooltip and no underline; one use is one time", () => {
    render(<EtymologyWord word="xylophone" count={3} />);
    const plain = screen.getByTestId("etym-word");
    fireEvent.mouseEnter(plain);
    expect(screen.queryByTestId("etym-tip")).toBeNull();
    expect(plain.className).toBe("etym-word");
    cleanup();
    render(<EtymologyWord word="aching" count={1} />);
    fireEvent.mouseEnter(screen.getByTestId("etym-word"));
    expect(screen.getByTestId("etym-tip").textContent).toMatch(/^achingOld English acan.*you have used this word 1 time\.$/);
  });

  it.each([
    [{ top: 161, bottom: 181, left: 100, width: 40 }, { left: 120, top: 153, above: true }],
    [{ top: 160, bottom: 180, left: 100, width: 40 }, { left: 120, top: 188, above: false }],
  ])("places the tooltip for %o", (box, place) => {
    expect(tooltipPlace(box)).toEqual(place);
  });
});

describe("VoiceReadingCard", () => {
  it("shows a cached reading at once, stale after 1,000 more words", () => {
    shell(() => Promise.resolve({ text: "new" }));
    localStorage.setItem(VOICE_CACHE_KEY, JSON.stringify({ text: "You stay close to things.", atWords: 1200 }));
    const { rerender } = render(<VoiceReadingCard summary={() => "S"} totalWords={2199} />);
    expect(screen.getByTestId("voice-text").textContent).toBe("You stay close to things.");
    expect(screen.getByTestId("voice-status").textContent).toBe("reading cached locally");
    rerender(<VoiceReadingCard summary={() => "S"} totalWords={2200} />);
    expect(screen.getByTestId("voice-status").textContent).toBe("your writing has grown — a fresh reading is available");
  });

  it("sends only the summary, shows and caches the reading", async () => {
    const bridge = shell(() => Promise.resolve({ text: "Your sentences stay short." }));
    render(<VoiceReadingCard summary={() => "TOTAL WORDS WRITTEN: 300"} totalWords={300} />);
    fireEvent.click(screen.getByTestId("voice-read"));
    fireEvent.click(screen.getByTestId("voice-read")); // a second click while running does nothing
    await flush();
    expect(bridge.calls).toEqual([
      ["voice_reading", { summary: "TOTAL WORDS WRITTEN: 300", id: expect.stringMatching(/^reading-/) }],
    ]);
    expect(screen.getByTestId("voice-text").textContent).toBe("Your sentences stay short.");
    expect(JSON.parse(localStorage.getItem(VOICE_CACHE_KEY)!)).toEqual({ text: "Your sentences stay short.", atWords: 300 });
  });

  it.each([
    [() => Promise.resolve({ text: "" }), "empty reading from model"],
    [() => Promise.reject("model: the proxy answered 500"), "model: the proxy answered 500"],
    [() => Promise.reject(shellError("model: timed out", "model")), "model: timed out"],
  ])("a failure keeps the previous reading, shows its text and caches nothing (%#)", async (reply, shown) => {
    localStorage.setItem(VOICE_CACHE_KEY, JSON.stringify({ text: "Earlier reading.", atWords: 10 }));
    shell(reply);
    render(<VoiceReadingCard summary={() => "S"} totalWords={300} />);
    fireEvent.click(screen.getByTestId("voice-refresh"));
    await flush();
    expect(screen.getByTestId("voice-error").textContent).toBe(shown);
    expect(screen.getByTestId("voice-text").textContent).toBe("Earlier reading.");
    expect(JSON.parse(localStorage.getItem(VOICE_CACHE_KEY)!).atWords).toBe(10);
    expect(console.error).toHaveBeenCalledWith("[voice_reading]", expect.anything());
  });

  it.each([
    ["no reading yet", null, "voice-read"],
    ["a cached reading", { text: "Earlier reading.", atWords: 10 }, "voice-refresh"],
  ] as const)("stop ends the request and leaves the card with %s as it was, ready to ask again", async (_, cached, ask) => {
    if (cached) localStorage.setItem(VOICE_CACHE_KEY, JSON.stringify(cached));
    const bridge = installFakeBridge({ exists: true });
    const held = bridge.hold("voice_reading");
    render(<VoiceReadingCard summary={() => "S"} totalWords={300} />);
    const button = () => screen.getByTestId(ask) as HTMLButtonElement;
    expect(screen.queryByTestId("voice-stop")).toBeNull();
    fireEvent.click(button());
    expect(button().disabled).toBe(true);
    fireEvent.click(screen.getByTestId("voice-stop"));
    const first = bridge.called("voice_reading")[0]!.id;
    expect(bridge.called("reading_cancel")).toEqual([{ id: first }]);
    expect(screen.queryByTestId("voice-stop")).toBeNull();
    expect(button().disabled).toBe(false);
    expect(document.activeElement).toBe(button());
    // The backend's one answer to the stopped request shows nothing and caches nothing.
    await act(async () => held.last().reject(shellError("the reading was stopped", "cancelled")));
    expect(screen.queryByTestId("voice-error")).toBeNull();
    expect(screen.queryByTestId("voice-text")?.textContent ?? null).toBe(cached?.text ?? null);
    expect(localStorage.getItem(VOICE_CACHE_KEY)).toBe(cached ? JSON.stringify(cached) : null);
    expect(console.error).not.toHaveBeenCalled();

    // Asked again: a new request, and its answer shows.
    fireEvent.click(button());
    const second = bridge.called("voice_reading")[1]!.id;
    expect(second).not.toBe(first);
    await act(async () => held.last().resolve({ text: "Your sentences stay short." }));
    expect(screen.getByTestId("voice-text").textContent).toBe("Your sentences stay short.");
    expect(bridge.called("reading_cancel")).toHaveLength(1);
  });

  it("a late answer to a stopped request is dropped, and a reading ended by a lock is quiet", async () => {
    const bridge = installFakeBridge({ exists: true });
    const held = bridge.hold("voice_reading");
    render(<VoiceReadingCard summary={() => "S"} totalWords={300} />);
    // The answer was on its way when stop came.
    fireEvent.click(screen.getByTestId("voice-read"));
    fireEvent.click(screen.getByTestId("voice-stop"));
    await act(async () => held.last().resolve({ text: "Too late." }));
    expect(screen.queryByTestId("voice-text")).toBeNull();
    expect(localStorage.getItem(VOICE_CACHE_KEY)).toBeNull();
    // Ended in the backend without this card's stop.
    fireEvent.click(screen.getByTestId("voice-read"));
    await act(async () => held.last().reject(shellError("the reading was stopped", "cancelled")));
    expect(screen.queryByTestId("voice-error")).toBeNull();
    expect((screen.getByTestId("voice-read") as HTMLButtonElement).disabled).toBe(false);
    expect(console.error).not.toHaveBeenCalled();
  });

  it.each([
    ["its answer shows when it lands", "answer"],
    ["its stop ends the request", "stop"],
  ] as const)("a reading outlives the card: shown again mid-reading it runs, %s, asked once", async (_, then) => {
    const bridge = installFakeBridge({ exists: true });
    const held = bridge.hold("voice_reading");
    const first = render(<VoiceReadingCard summary={() => "S"} totalWords={300} />);
    fireEvent.click(screen.getByTestId("voice-read"));
    first.unmount();
    render(<VoiceReadingCard summary={() => "S"} totalWords={420} />);
    const ask = screen.getByTestId("voice-read") as HTMLButtonElement;
    expect([ask.disabled, ask.textContent]).toEqual([true, "reading your voice…"]);
    fireEvent.click(ask);
    expect(bridge.called("voice_reading")).toHaveLength(1);
    if (then === "answer") {
      await act(async () => held.last().resolve({ text: "Your sentences stay short." }));
      expect(screen.getByTestId("voice-text").textContent).toBe("Your sentences stay short.");
      expect(screen.queryByTestId("voice-stop")).toBeNull();
      // Cached at the words it was asked at.
      expect(JSON.parse(localStorage.getItem(VOICE_CACHE_KEY)!)).toEqual({ text: "Your sentences stay short.", atWords: 300 });
    } else {
      fireEvent.click(screen.getByTestId("voice-stop"));
      expect(bridge.called("reading_cancel")).toEqual([{ id: bridge.called("voice_reading")[0]!.id }]);
      await act(async () => held.last().resolve({ text: "Too late." }));
      expect(screen.queryByTestId("voice-text")).toBeNull();
      expect(localStorage.getItem(VOICE_CACHE_KEY)).toBeNull();
      expect(ask.disabled).toBe(false);
    }
    expect(bridge.called("voice_reading")).toHaveLength(1);
  });

  it.each([
    ["answered", (h: { resolve: (v: unknown) => void }) => h.resolve({ text: "Your sentences stay short." }), "Your sentences stay short.", null],
    ["failed", (h: { reject: (e: unknown) => void }) => h.reject(shellError("model: timed out", "model")), null, "model: timed out"],
    ["ended by a lock", () => dropAllReadings(), null, null],
  ] as const)("a reading %s while the card was away shows when it is shown again, a failure once", async (_, settle, text, failure) => {
    const bridge = installFakeBridge({ exists: true });
    const held = bridge.hold("voice_reading");
    const first = render(<VoiceReadingCard summary={() => "S"} totalWords={300} />);
    fireEvent.click(screen.getByTestId("voice-read"));
    first.unmount();
    await act(async () => settle(held.last()));
    const again = render(<VoiceReadingCard summary={() => "S"} totalWords={300} />);
    await flush();
    expect(screen.queryByTestId("voice-text")?.textContent ?? null).toBe(text);
    expect(screen.queryByTestId("voice-error")?.textContent ?? null).toBe(failure);
    expect(screen.queryByTestId("voice-stop")).toBeNull();
    expect(bridge.called("reading_cancel")).toHaveLength(text === null && failure === null ? 1 : 0);
    again.unmount();
    render(<VoiceReadingCard summary={() => "S"} totalWords={300} />);
    await flush();
    expect(screen.queryByTestId("voice-error")).toBeNull();
    expect(screen.queryByTestId("voice-text")?.textContent ?? null).toBe(text);
    expect(bridge.called("voice_reading")).toHaveLength(1);
  });
});
