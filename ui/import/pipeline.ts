// From a picked file to the import that waits for confirmation, or to the message that explains
// why there is none. The parsing runs in a worker; this side only routes and collects.
import { errorText } from "../base/backend";
import type { Entry, ImportResult } from "../base/types";
import { REFUSAL_MESSAGES } from "./importText";
import { runWork, type WorkMessage, type WorkRequest } from "./work";

export const ACCEPTED_TYPES = ".txt,.md,.markdown,.rtf,.json,.pdf,.docx,.eml";
const BACKEND_FORMATS = new Set(["pdf", "docx", "json"]);

export interface PendingImport {
  fileName: string;
  entries: Entry[];
  format?: string;
  warnings: string[];
}

export type PickOutcome = { pending: PendingImport; message?: undefined } | { message: string; pending?: undefined };

export interface PickDeps {
  shell: boolean;
  importFileBytes: (filename: string, bytesB64: string) => Promise<ImportResult>;
  /** Entries read so far, for the busy line. */
  onProgress?: (count: number) => void;
}

/** The lower-cased text after a name's last "."; the whole name when it has none. */
export function extensionOf(name: string): string {
  const lower = name.toLowerCase();
  return lower.slice(lower.lastIndexOf(".") + 1);
}

function spawnWorker(): Worker | null {
  if (typeof Worker === "undefined") return null;
  try {
    return new Worker(new URL("./importWorker.ts", import.meta.url), { type: "module" });
  } catch {
    return null;
  }
}

/** Runs one request to its last message, in a worker when one starts, else in place. */
function work(req: WorkRequest, onMessage: (m: WorkMessage) => void): Promise<void> {
  const finished = (m: WorkMessage) => m.type !== "chunk";
  const worker = spawnWorker();
  if (!worker) return runWork(req, onMessage);
  return new Promise<void>((resolve) => {
    let heard = false;
    const end = () => {
      worker.terminate();
      resolve();
    };
    worker.onmessage = (e: MessageEvent<WorkMessage>) => {
      heard = true;
      onMessage(e.data);
      if (finished(e.data)) end();
    };
    worker.onerror = (e) => {
      e.preventDefault();
      worker.terminate();
      // A worker that never started (a missing script, a refused policy): do the work here.
      if (!heard) runWork(req, onMessage).then(resolve, resolve);
      else {
        onMessage({ type: "failed", message: e.message || "unknown error" });
        resolve();
      }
    };
    worker.postMessage(req);
  });
}

export async function readPickedFile(file: File, deps: PickDeps): Promise<PickOutcome> {
  const ext = extensionOf(file.name);
  const entries: Entry[] = [];
  let last: WorkMessage | null = null;
  const collect = (m: WorkMessage) => {
    if (m.type === "chunk") {
      for (const e of m.entries) entries.push(e);
      deps.onProgress?.(entries.length);
    } else {
      last = m;
    }
  };

  if (!BACKEND_FORMATS.has(ext)) {
    await work({ op: "local", file, lowerName: file.name.toLowerCase() }, collect);
    const end = last as WorkMessage | null;
    if (end?.type === "refused") return { message: REFUSAL_MESSAGES[end.refusal] };
    if (end?.type === "failed") return { message: end.message };
    if (end?.type !== "done") return { message: "Could not read the file: unknown error" };
    return { pending: { fileName: file.name, entries, format: end.format, warnings: [] } };
  }

  if (!deps.shell) {
    return { message: `.${ext} import requires the desktop app — the browser preview can only handle plain text.` };
  }
  const couldNot = (err: unknown) => ({ message: `Could not import ${file.name}: ${errorText(err, String(err))}` });
  await work({ op: "bytes", file }, collect);
  const read = last as WorkMessage | null;
  if (read?.type !== "bytes") return couldNot(read?.type === "failed" ? read.message : "unknown error");
  let result: ImportResult;
  try {
    result = await deps.importFileBytes(file.name, read.b64);
  } catch (err) {
    return couldNot(err);
  }
  const found = Array.isArray(result?.entries) ? result.entries : [];
  if (found.length === 0) return { message: REFUSAL_MESSAGES.empty };
  await work({ op: "metrics", entries: found, digest: read.digest }, collect);
  return {
    pending: {
      fileName: file.name,
      entries,
      format: result.format || ext,
      warnings: Array.isArray(result.warnings) ? result.warnings : [],
    },
  };
}

/** The confirmation's "Spanning" line, or nothing when it has no place. */
export function spanLine(entries: readonly { date?: string }[]): string | null {
  if (entries.length <= 1) return null;
  const dates = entries.map((e) => e.date).filter((d): d is string => !!d);
  const distinct = [...new Set(dates)].sort();
  if (distinct.length <= 1) return null;
  return `Spanning ${distinct[0]} → ${distinct[distinct.length - 1]} (${distinct.length} distinct dates)`;
}
