// From a picked file to the import that waits for confirmation, or to the message that explains
// why there is none. The parsing runs in a worker; this side only routes and collects.
import { errorText } from "../base/backend";
import { formatCount } from "../base/numbers";
import type { Entry } from "../base/types";
import { readThroughBackend, type ReadSummary } from "./importBackend";
import { REFUSAL_MESSAGES, type Refusal } from "./importText";
import { sniffContent } from "./sniff";
import { ImportedEntry } from "./importedEntry";
import { importIdFor, runWork, type WorkMessage, type WorkRequest } from "./work";

export const ACCEPTED_TYPES = ".txt,.md,.markdown,.rtf,.odt,.json,.zip,.pdf,.docx,.eml,.mbox";
/** Formats that need the backend's readers: in preview mode they cannot be read at all. */
const BINARY_FORMATS = new Set(["pdf", "docx", "json", "odt", "zip"]);
/** What the backend reads by name; any other file goes to it as plain text once it looks like text. */
const BACKEND_NAMES = new Set(["txt", "md", "markdown", "rtf", "odt", "json", "zip", "pdf", "docx", "eml", "mbox"]);
/** What the interface's own path can read, when an older backend does not know the format. */
const LOCAL_FORMATS = new Set(["txt", "md", "markdown", "rtf", "eml", "mbox"]);

export interface PendingImport {
  fileName: string;
  entries: Entry[];
  format?: string;
  warnings: string[];
  /** Pictures the source referred to that stayed behind. */
  photos?: number;
}

export type PickOutcome = { pending: PendingImport; message?: undefined } | { message: string; pending?: undefined };

export interface PickDeps {
  shell: boolean;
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

async function readLocally(file: File, collect: (m: WorkMessage) => void, last: () => WorkMessage | null): Promise<PickOutcome> {
  const entries: Entry[] = [];
  await work({ op: "local", file, lowerName: file.name.toLowerCase() }, (m) => {
    if (m.type === "chunk") for (const e of m.entries) entries.push(e);
    collect(m);
  });
  const end = last();
  if (end?.type === "refused") return { message: REFUSAL_MESSAGES[end.refusal] };
  if (end?.type === "failed") return { message: end.message };
  if (end?.type !== "done") return { message: "Could not read the file: unknown error" };
  return { pending: { fileName: file.name, entries, format: end.format, warnings: [] } };
}

/** Names under which the backend reads plain text: what they hold is looked at first. */
const TEXT_NAMES = new Set(["txt", "md", "markdown", "eml", "mbox"]);

/**
 * The name the backend reads the file by: an unknown extension is read as plain text. A file
 * named as text that holds an archive, a PDF or binary content is refused with the reason.
 */
async function backendName(file: File, ext: string): Promise<{ name: string } | { refusal: Refusal }> {
  const known = BACKEND_NAMES.has(ext);
  if (known && !TEXT_NAMES.has(ext)) return { name: file.name };
  const head = new TextDecoder("utf-8").decode(await file.slice(0, 8192).arrayBuffer());
  const kind = sniffContent(head);
  if (kind === "zip" || kind === "pdf" || kind === "binary") return { refusal: kind };
  return { name: known ? file.name : `${file.name}.txt` };
}

export async function readPickedFile(file: File, deps: PickDeps): Promise<PickOutcome> {
  const ext = extensionOf(file.name);
  let last: WorkMessage | null = null;
  let found = 0;
  const collect = (m: WorkMessage) => {
    if (m.type === "chunk") {
      found += m.entries.length;
      deps.onProgress?.(found);
    } else {
      last = m;
    }
  };

  if (!deps.shell) {
    if (BINARY_FORMATS.has(ext)) {
      return { message: `.${ext} import requires the desktop app — the browser preview can only handle plain text.` };
    }
    return readLocally(file, collect, () => last);
  }

  // Inside the shell every file goes through the backend's readers and segmentation.
  const couldNot = (err: unknown) => ({ message: `Could not import ${file.name}: ${errorText(err, String(err))}` });
  const named = await backendName(file, ext).catch(() => ({ name: file.name }));
  if ("refusal" in named) return { message: REFUSAL_MESSAGES[named.refusal] };
  const entries: Entry[] = [];
  // The count only climbs: the backend's as it reads, then the pages' as their metrics are done.
  let shown = 0;
  const say = (n: number) => {
    if (n <= shown) return;
    shown = n;
    deps.onProgress?.(n);
  };
  let summary: ReadSummary;
  try {
    summary = await readThroughBackend(file, named.name, {
      onFound: say,
      onPage: async (page, offset, read) => {
        // Named by the file's content and position, so the same file again names the same entries.
        const idFor = importIdFor(read.digest);
        for (let i = 0; i < page.length; i++) entries.push(new ImportedEntry(page[i]!, idFor(offset + i)));
        say(entries.length);
      },
    });
  } catch (err) {
    // A backend that does not know the format yet: the interface reads what it can itself.
    if (errorText(err, "").includes("unsupported format") && LOCAL_FORMATS.has(ext)) {
      entries.length = 0;
      return readLocally(file, collect, () => last);
    }
    return couldNot(err);
  }
  if (entries.length === 0) return { message: REFUSAL_MESSAGES.empty };
  return {
    pending: {
      fileName: file.name,
      entries,
      format: summary.format || ext,
      warnings: Array.isArray(summary.warnings) ? summary.warnings : [],
      photos: typeof summary.photos === "number" ? summary.photos : 0,
    },
  };
}

/** The confirmation's "Spanning" line, or nothing when it has no place. */
export function spanLine(entries: readonly { date?: string }[]): string | null {
  if (entries.length <= 1) return null;
  const dates = entries.map((e) => e.date).filter((d): d is string => !!d);
  const distinct = [...new Set(dates)].sort();
  if (distinct.length <= 1) return null;
  return `Spanning ${distinct[0]} → ${distinct[distinct.length - 1]} (${formatCount(distinct.length)} distinct dates)`;
}
