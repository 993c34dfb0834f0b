import { describe, expect, it } from "vitest";
import { micErrorText, peaksOf, pickMimeType } from "./recorder";

describe("recording type", () => {
  it.each([
    ["a platform with webm", ["audio/webm;codecs=opus", "audio/webm", "audio/mp4"], "audio/webm;codecs=opus"],
    ["a platform with mp4 only", ["audio/mp4"], "audio/mp4"],
    ["a platform with ogg only", ["audio/ogg;codecs=opus"], "audio/ogg;codecs=opus"],
    ["a platform that names none", [], ""],
  ])("%s", (_name, supported, chosen) => {
    expect(pickMimeType((t) => supported.includes(t))).toBe(chosen);
  });

  it("treats a type check that throws as unsupported", () => {
    expect(pickMimeType((t) => (t === "audio/mp4" ? true : (() => { throw new Error("no"); })()))).toBe("audio/mp4");
  });
});

describe("review waveform", () => {
  it("takes each slice's peak and scales the loudest to 1", () => {
    const samples = new Float32Array(400);
    samples[1] = -0.5; // slice 0
    samples[3] = 0.25; // slice 1
    samples[399] = 0.1; // slice 199
    const peaks = peaksOf(samples);
    expect(peaks).toHaveLength(200);
    expect(peaks[0]).toBe(1);
    expect(peaks[1]).toBe(0.5);
    expect(peaks[199]).toBeCloseTo(0.2);
    expect(peaks.slice(2, 199).every((p) => p === 0)).toBe(true);
  });

  it("leaves silence at zero and covers a take shorter than the bars", () => {
    expect(peaksOf(new Float32Array(1000)).every((p) => p === 0)).toBe(true);
    expect(peaksOf(new Float32Array([0.2, 0.4]))).toHaveLength(200);
    expect(Math.max(...peaksOf(new Float32Array([0.2, 0.4])))).toBe(1);
  });
});

describe("microphone failures", () => {
  it.each([
    [{ name: "NotAllowedError", message: "Permission denied" }, "Microphone access was denied. Enable it in System Settings → Privacy & Security → Microphone."],
    [new Error("Permission request failed"), "Microphone access was denied. Enable it in System Settings → Privacy & Security → Microphone."],
    [{ name: "NotFoundError", message: "no device" }, "Could not access the microphone."],
    ["something odd", "Could not access the microphone."],
  ])("%j", (err, text) => {
    expect(micErrorText(err)).toBe(text);
  });
});
