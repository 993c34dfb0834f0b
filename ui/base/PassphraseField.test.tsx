import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { PassphraseField } from "./PassphraseField";

afterEach(cleanup);

it("types blind until shown, and hides again", () => {
  render(<PassphraseField placeholder="new passphrase" data-testid="p" defaultValue="the river" />);
  const field = screen.getByTestId("p") as HTMLInputElement;
  const reveal = screen.getByTestId("p-reveal");
  expect(field.type).toBe("password");
  expect(reveal.getAttribute("aria-label")).toBe("show new passphrase");
  fireEvent.click(reveal);
  expect(field.type).toBe("text");
  expect(reveal.getAttribute("aria-pressed")).toBe("true");
  expect(reveal.textContent).toBe("hide");
  fireEvent.click(reveal);
  expect(field.type).toBe("password");
  expect(field.value).toBe("the river");
});
