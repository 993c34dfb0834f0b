import { afterEach, describe, expect, it } from "vitest";
import { installAppearance, readPrefs, setPrefs, stepZoom, zoomForKey } from "./appearance";

afterEach(() => {
  setPrefs({ appearance: "system", reduceMotion: false, zoom: 100 });
  localStorage.clear();
});

describe("text size", () => {
  it.each([
    [100, 1, 110],
    [100, -1, 90],
    [150, 1, 150],
    [80, -1, 80],
    [125, -1, 110],
    // A size between steps (an old value) goes to the neighbouring step.
    [115, 1, 125],
    [115, -1, 110],
  ] as const)("from %i %i step is %i", (from, dir, to) => {
    expect(stepZoom(from, dir)).toBe(to);
  });

  it.each([
    [{ key: "+", ctrlKey: true }, 110],
    [{ key: "=", ctrlKey: true }, 110],
    [{ key: "-", ctrlKey: true }, 90],
    [{ key: "0", ctrlKey: true }, 100],
    [{ key: "+", ctrlKey: false }, null],
    [{ key: "+", ctrlKey: true, altKey: true }, null],
    [{ key: "f", ctrlKey: true }, null],
  ])("%o asks for %s", (keys, want) => {
    expect(zoomForKey({ metaKey: false, altKey: false, ...keys }, 100)).toBe(want);
  });

  it("Ctrl + steps the size, keeps it, and holds at 150 %", () => {
    const stop = installAppearance();
    for (let i = 0; i < 8; i++) window.dispatchEvent(new KeyboardEvent("keydown", { key: "+", ctrlKey: true }));
    stop();
    expect(readPrefs().zoom).toBe(150);
    expect(JSON.parse(localStorage.getItem("vr-appearance")!).zoom).toBe(150);
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe("1.5");
  });
});

describe("theme and motion", () => {
  it("puts the chosen theme and motion on the root and keeps them", () => {
    setPrefs({ appearance: "dark", reduceMotion: true });
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement.dataset.motion).toBe("reduce");
    expect(JSON.parse(localStorage.getItem("vr-appearance")!)).toMatchObject({ appearance: "dark", reduceMotion: true });
    setPrefs({ appearance: "light", reduceMotion: false });
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(document.documentElement.dataset.motion).toBeUndefined();
  });

  it("as the system: follows what the system prefers (jsdom has no preference: light)", () => {
    setPrefs({ appearance: "system" });
    expect(document.documentElement.dataset.theme).toBe("light");
  });
});
