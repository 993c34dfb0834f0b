import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { PhotoStrip } from "./Photos";
import { photoUrl } from "../base/photos";

const A = "0123456789abcdef0123456789abcdef";
const B = "fedcba9876543210fedcba9876543210";

afterEach(cleanup);

describe("photos beside the words", () => {
  it("shows thumbnails from the app scheme only, and nothing for a name that is no photo id", () => {
    expect(photoUrl(A, true)).toBe(`app://veyra/photo/${A}/thumb`);
    expect(photoUrl(A)).toBe(`app://veyra/photo/${A}`);
    for (const bad of ["../vault.json", "A".repeat(32), "", `${A}/../x`]) expect(photoUrl(bad)).toBe("");
    render(<PhotoStrip ids={[A, B]} />);
    const imgs = screen.getAllByTestId("photo-thumb").map((b) => b.querySelector("img")!.getAttribute("src"));
    expect(imgs).toEqual([photoUrl(A, true), photoUrl(B, true)]);
    expect(screen.queryByTestId("photo-remove")).toBeNull();
  });

  it("opens a photo full size and Escape closes it, focus back on its thumbnail", () => {
    render(<PhotoStrip ids={[A, B]} />);
    const second = screen.getAllByTestId("photo-thumb")[1]!;
    second.focus();
    fireEvent.click(second);
    const full = screen.getByTestId("photo-full");
    expect(full.getAttribute("src")).toBe(photoUrl(B));
    expect(screen.getByRole("dialog", { name: "photo" })).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByTestId("photo-viewer")).toBeNull();
    expect(document.activeElement).toBe(second);
    // Closed, the full-size image lets go of its photo; so do thumbnails taken out of the page.
    expect(full.hasAttribute("src")).toBe(false);
    const thumb = second.querySelector("img")!;
    cleanup();
    expect(thumb.hasAttribute("src")).toBe(false);
  });

  it("while writing each thumbnail can be removed", () => {
    const onRemove = vi.fn();
    render(<PhotoStrip ids={[A, B]} onRemove={onRemove} />);
    fireEvent.click(screen.getAllByRole("button", { name: /remove photo 2/ })[0]!);
    expect(onRemove).toHaveBeenCalledWith(B);
  });
});
