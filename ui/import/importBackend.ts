// The backend's import, in steps that each hold the window's thread for a moment only: the file
// goes in pieces, the reading runs on the backend's workers while the window asks how many
// entries were found so far, and the entries come back a page at a time.
import { BackendError, invoke, type Command } from "../base/backend";
import { bytesToBase64 } from "../base/helpers";
import type { Entry, StoredEntry } from "../base/types";
import { counted } from "../base/numbers";

const DESKTOP_ONLY = "this needs the desktop app";

const call = <T>(cmd: Command, args: object = {}) => invoke<T>(cmd, args, DESKTOP_ONLY);

export interface ReadSummary {
  source_filename?: string;
  format?: string;
  warnings?: string[];
  photos?: number;
  total: number;
  digest: string;
}

export type BackendEntry = Omit<Entry, "metrics"> & { metrics?: unknown; photos?: string[] };

/** Bytes per piece: a multiple of 3, so only the last piece's base64 is padded. */
export const PIECE = 3 * (1 << 20);
/** How often the window asks how far the reading has come. */
export const PROGRESS_POLL_MS = 150;

export const importSteps = {
  begin: (filename: string) => call<{ token: string }>("import_begin", { filename }),
  append: (token: string, bytesB64: string) => call<null>("import_append", { token, bytesB64 }),
  run: (token: string) => call<ReadSummary>("import_run", { token }),
  progress: (token: string) => call<{ found: number; running: boolean }>("import_progress", { token }),
  entries: (token: string, from: number) =>
    call<{ entries: BackendEntry[]; next: number | null }>("import_entries", { token, from }),
  cancel: (token: string) => call<null>("import_cancel", { token }),
  /** A photo an entry of the import shows, sealed into the vault from the import's archive. */
  photo: (token: string, name: string) => call<{ id: string }>("attachment_add_import", { token, name }),
  /** Moves entries to the trash (an import taken back). */
  trash: (entries: { id: string; date: string }[]) => call<number>("entry_trash", { entries }),
  saveBatch: (entries: StoredEntry[]) => call<unknown>("entry_save_batch", { entries }),
};

/**
 * Sends one piece as it is, the body of a POST to the app scheme: no base64, no JSON, no copy in
 * the bridge. False when this window's shell takes no pieces so; fails with the shell's reason.
 */
async function postPiece(token: string, bytes: ArrayBuffer): Promise<boolean> {
  let answer: Response;
  try {
    answer = await fetch(`/import/${token}`, { method: "POST", body: bytes, cache: "no-store" });
  } catch {
    return false;
  }
  if (answer.status === 204) return true;
  if (answer.status === 404) return false;
  throw new BackendError((await answer.text().catch(() => "")) || "a piece of the file did not arrive", "import");
}

export interface ReadOptions {
  /** Entries found so far, while the backend reads. */
  onFound?: (found: number) => void;
  /** Each page of entries as it arrives, with what the reading found. */
  onPage: (entries: BackendEntry[], offset: number, summary: ReadSummary) => Promise<void>;
}

/**
 * Hands the file to the backend's readers and segmentation, and its entries page by page to
 * `onPage`. Fails with the backend's error; the import is let go of either way.
 */
export async function readThroughBackend(file: Blob, name: string, opts: ReadOptions): Promise<ReadSummary> {
  const { token } = await importSteps.begin(name);
  try {
    // Pieces go as they are while the shell takes them so, else through the bridge in base64.
    let posting = true;
    for (let at = 0; at < file.size; at += PIECE) {
      const bytes = await file.slice(at, at + PIECE).arrayBuffer();
      posting &&= await postPiece(token, bytes);
      if (!posting) await importSteps.append(token, bytesToBase64(new Uint8Array(bytes)));
    }
    // Asked while the reading runs; one question at a time, and none after it ends.
    let polling = true;
    let asking = false;
    const timer = setInterval(() => {
      if (asking) return;
      asking = true;
      importSteps.progress(token).then(
        (p) => {
          asking = false;
          if (polling && p.found > 0) opts.onFound?.(p.found);
        },
        () => {
          asking = false;
        },
      );
    }, PROGRESS_POLL_MS);
    let summary: ReadSummary;
    try {
      summary = await importSteps.run(token);
    } finally {
      polling = false;
      clearInterval(timer);
    }
    if (summary.total === 0) return summary;
    let from: number | null = 0;
    let missed = 0;
    let why = "";
    while (from !== null) {
      const page = await importSteps.entries(token, from);
      // The photos an entry showed go into the vault before the entry is saved, which names them.
      for (const e of page.entries) {
        if (!Array.isArray(e.photos)) continue;
        const ids: string[] = [];
        for (const name of e.photos) {
          try {
            ids.push((await importSteps.photo(token, name)).id);
          } catch (err) {
            missed++;
            why ||= err instanceof Error ? err.message : String(err);
          }
        }
        delete e.photos;
        if (ids.length) e.attachments = [...(e.attachments ?? []), ...ids];
      }
      await opts.onPage(page.entries, from, summary);
      from = page.next;
    }
    if (missed > 0) {
      summary.warnings = [
        ...(summary.warnings ?? []),
        `${counted(missed, "photo", "photos")} could not be brought in (${why})`,
      ];
    }
    return summary;
  } finally {
    // An archive with photos is kept by the backend until it is let go: always let it go.
    void importSteps.cancel(token).catch(() => undefined);
  }
}
