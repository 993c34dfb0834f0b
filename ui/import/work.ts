// The heavy half of an import: reading the picked file, hashing it, parsing it and computing
// metrics. Runs in a worker so the window keeps answering; the same code runs in place where
// workers are unavailable.
import { computeMetrics } from "../insight/metrics";
import { bytesToBase64 } from "../base/helpers";
import type { Entry } from "../base/types";
import { importTextLocally, type Refusal } from "./importText";

export type WorkRequest =
  | { op: "local"; file: Blob; lowerName: string }
  | { op: "bytes"; file: Blob }
  | { op: "metrics"; entries: Omit<Entry, "metrics">[]; digest: string; offset?: number };

export type WorkMessage =
  | { type: "chunk"; entries: Entry[] }
  | { type: "done"; format?: string }
  | { type: "refused"; refusal: Refusal }
  | { type: "bytes"; b64: string; digest: string }
  | { type: "failed"; message: string };

/** Entries travel back in slices so that no single message takes long to receive. */
export const CHUNK = 200;

function hex(bytes: Uint8Array): string {
  let s = "";
  for (const b of bytes) s += b.toString(16).padStart(2, "0");
  return s;
}

// Two 32-bit passes where no digest API exists; ids only need to tell files apart.
function fallbackDigest(bytes: Uint8Array): string {
  let a = 0x811c9dc5;
  let b = 0x9747b28c;
  for (let i = 0; i < bytes.length; i++) {
    const c = bytes[i]!;
    a = Math.imul(a ^ c, 0x01000193);
    b = Math.imul(b ^ c, 0x5bd1e995) ^ (b >>> 15);
  }
  return (a >>> 0).toString(16).padStart(8, "0") + (b >>> 0).toString(16).padStart(8, "0");
}

/** 16 hex digits that name a file's content. */
export async function fileDigest(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (subtle) {
    try {
      return hex(new Uint8Array(await subtle.digest("SHA-256", bytes))).slice(0, 16);
    } catch {
      /* fall through */
    }
  }
  return fallbackDigest(bytes);
}

/**
 * Imported entries are named by the file's content and their position in it, so importing the
 * same file again names the same entries and nothing is saved twice.
 */
export const importIdFor = (digest: string) => (position: number) => `imp-${digest}-${position}`;

async function readBytes(file: Blob): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await file.arrayBuffer());
}

function readFailure(err: unknown): string {
  const m = err && typeof err === "object" && "message" in err ? (err as { message?: unknown }).message : undefined;
  return typeof m === "string" && m ? m : "unknown error";
}

export async function runWork(req: WorkRequest, post: (m: WorkMessage) => void): Promise<void> {
  if (req.op === "local") {
    let bytes: Uint8Array<ArrayBuffer>;
    try {
      bytes = await readBytes(req.file);
    } catch (err) {
      post({ type: "failed", message: `Could not read the file: ${readFailure(err)}` });
      return;
    }
    const digest = await fileDigest(bytes);
    // As the webview's text reader does: UTF-8, bad sequences become replacement characters.
    const content = new TextDecoder("utf-8").decode(bytes);
    const outcome = importTextLocally(content, req.lowerName, {
      idFor: importIdFor(digest),
      // Metrics are computed slice by slice below, so the first entries arrive early.
      metricsFor: () => EMPTY_METRICS,
    });
    if (outcome.refusal) {
      post({ type: "refused", refusal: outcome.refusal });
      return;
    }
    for (let i = 0; i < outcome.entries.length; i += CHUNK) {
      const slice = outcome.entries.slice(i, i + CHUNK).map((e) => ({ ...e, metrics: computeMetrics(e.text) }));
      post({ type: "chunk", entries: slice });
    }
    post({ type: "done", format: outcome.format });
    return;
  }
  if (req.op === "bytes") {
    try {
      const bytes = await readBytes(req.file);
      post({ type: "bytes", b64: bytesToBase64(bytes), digest: await fileDigest(bytes) });
    } catch (err) {
      post({ type: "failed", message: readFailure(err) });
    }
    return;
  }
  // The backend's placeholder metrics lack what the screens read; every entry gets the full set.
  const idFor = importIdFor(req.digest);
  const offset = req.offset ?? 0;
  const text = (e: { text?: unknown }) => (typeof e.text === "string" ? e.text : "");
  for (let i = 0; i < req.entries.length; i += CHUNK) {
    const slice = req.entries
      .slice(i, i + CHUNK)
      .map((e, j) => ({ ...e, id: idFor(offset + i + j), text: text(e), metrics: computeMetrics(text(e)) }));
    post({ type: "chunk", entries: slice });
  }
  post({ type: "done" });
}

const EMPTY_METRICS = computeMetrics("");
