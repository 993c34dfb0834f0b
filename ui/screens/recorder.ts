// The voice recorder's pieces that need no React: the media type it records, the constraints it
// asks the microphone for, and the waveform of a take.

/** A recording handed to the composer. */
export interface VoiceTake {
  blob: Blob;
  mime: string;
  seconds: number; // whole seconds
}

export const MIME_CANDIDATES = [
  "audio/webm;codecs=opus",
  "audio/webm",
  "audio/mp4",
  "audio/ogg;codecs=opus",
] as const;

/** The first type the platform can record, or "" for the recorder's own default. */
export function pickMimeType(isSupported: (type: string) => boolean): string {
  for (const t of MIME_CANDIDATES) {
    try {
      if (isSupported(t)) return t;
    } catch {
      /* a platform that throws here cannot record that type */
    }
  }
  return "";
}

// Some microphones report a sample rate of 0 and then record nothing unless one is named.
export const MIC_CONSTRAINTS: MediaStreamConstraints = {
  audio: {
    channelCount: 1,
    echoCancellation: true,
    noiseSuppression: true,
    autoGainControl: true,
    sampleRate: 48000,
  },
  video: false,
};

export const ANALYSER_FFT = 256;
export const TIMESLICE_MS = 250;
export const WAVE_BARS = 200;

/** The text shown when the microphone cannot be opened. */
export function micErrorText(err: unknown): string {
  const message = err && typeof err === "object" && "message" in err ? String((err as { message: unknown }).message) : String(err ?? "");
  const name = err && typeof err === "object" && "name" in err ? String((err as { name: unknown }).name) : "";
  if (message.includes("Permission") || name === "NotAllowedError")
    return "Microphone access was denied. Enable it in System Settings → Privacy & Security → Microphone.";
  return "Could not access the microphone.";
}

export const EMPTY_RECORDING = "nothing was recorded — the microphone gave no sound. check it and record again.";

/**
 * The review waveform: the first channel cut into `bars` equal slices, each slice's largest
 * absolute sample, scaled so the loudest slice is 1.
 */
export function peaksOf(samples: Float32Array, bars = WAVE_BARS): number[] {
  const out = new Array<number>(bars).fill(0);
  if (samples.length === 0) return out;
  const size = samples.length / bars;
  let max = 0;
  for (let b = 0; b < bars; b++) {
    const from = Math.floor(b * size);
    const to = Math.max(from + 1, Math.floor((b + 1) * size));
    let peak = 0;
    for (let i = from; i < to && i < samples.length; i++) {
      const v = Math.abs(samples[i] ?? 0);
      if (v > peak) peak = v;
    }
    out[b] = peak;
    if (peak > max) max = peak;
  }
  return max > 0 ? out.map((p) => p / max) : out;
}

export const flatPeaks = (bars = WAVE_BARS) => new Array<number>(bars).fill(0.5);

/** Bars of the review waveform, with 2-pixel gaps; those before `progress` (0..1) are played. */
export function drawPeaks(ctx: CanvasRenderingContext2D, peaks: number[], progress: number, terra: string): void {
  const { width, height } = ctx.canvas;
  ctx.clearRect(0, 0, width, height);
  const gap = 2;
  const bar = Math.max(1, (width - gap * (peaks.length - 1)) / peaks.length);
  peaks.forEach((p, i) => {
    const h = Math.max(2, p * height * 0.85);
    const x = i * (bar + gap);
    ctx.globalAlpha = i / peaks.length < progress ? 1 : 0.2;
    ctx.fillStyle = terra;
    ctx.fillRect(x, (height - h) / 2, bar, h);
  });
  ctx.globalAlpha = 1;
}

/** The live line: the analyser's time-domain samples across the canvas. */
export function drawLive(ctx: CanvasRenderingContext2D, data: Uint8Array, terra: string): void {
  const { width, height } = ctx.canvas;
  ctx.clearRect(0, 0, width, height);
  ctx.lineWidth = 2;
  ctx.strokeStyle = terra;
  ctx.beginPath();
  const step = width / Math.max(1, data.length - 1);
  data.forEach((v, i) => {
    const y = (v / 255) * height;
    if (i === 0) ctx.moveTo(0, y);
    else ctx.lineTo(i * step, y);
  });
  ctx.stroke();
}
