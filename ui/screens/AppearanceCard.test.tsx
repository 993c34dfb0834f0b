import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { setPrefs } from "../styles/appearance";
import { AppearanceCard } from "./AppearanceCard";

afterEach(() => {
  cleanup();
  setPrefs({ appearance: "system", reduceMotion: false, zoom: 100 });
  localStorage.clear();
});

it("chooses the theme, motion and size, shows each choice as pressed, and keeps them", () => {
  render(<AppearanceCard />);
  expect(screen.getByTestId("appearance-system").getAttribute("aria-pressed")).toBe("true");
  fireEvent.click(screen.getByTestId("appearance-dark"));
  expect(document.documentElement.dataset.theme).toBe("dark");
  expect(screen.getByTestId("appearance-dark").getAttribute("aria-pressed")).toBe("true");
  expect(screen.getByTestId("appearance-system").getAttribute("aria-pressed")).toBe("false");

  fireEvent.click(screen.getByTestId("reduce-motion"));
  expect(screen.getByTestId("reduce-motion").getAttribute("aria-checked")).toBe("true");
  expect(document.documentElement.dataset.motion).toBe("reduce");

  for (let i = 0; i < 5; i++) fireEvent.click(screen.getByTestId("zoom-in"));
  expect(screen.getByTestId("zoom-level").textContent).toBe("150 %");
  expect((screen.getByTestId("zoom-in") as HTMLButtonElement).disabled).toBe(true);
  expect(JSON.parse(localStorage.getItem("vr-appearance")!)).toEqual({ appearance: "dark", reduceMotion: true, zoom: 150 });
  fireEvent.click(screen.getByTestId("zoom-level"));
  expect(screen.getByTestId("zoom-level").textContent).toBe("100 %");
});
