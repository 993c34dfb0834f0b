// Photos kept with entries. Their bytes never sit in the page as data: or blob: URLs; the page
// shows them from the app scheme, which serves them from the open vault only, so a lock takes
// them away with the vault.
import { useEffect } from "react";
import { desktop, invoke, toBackendError, BackendError } from "./backend";
import { inShell } from "./bridge";

export interface AddedPhoto {
  id: string;
  type: string;
  width: number;
  height: number;
  bytes: number;
}

export const MAX_PHOTO_BYTES = 32 * 1024 * 1024;
export const PHOTO_TOO_LARGE = "this photo is larger than 32 MiB; make it smaller and add it again";
const PHOTO_ID = /^[0-9a-f]{32}$/;

export const isPhotoId = (id: unknown): id is string => typeof id === "string" && PHOTO_ID.test(id);

/** Where the page shows a photo (or its thumbnail) from. */
export function photoUrl(id: string, thumbnail = false): string {
  if (!isPhotoId(id)) return "";
  return `app://veyra/photo/${id}${thumbnail ? "/thumb" : ""}`;
}

function base64Of(bytes: Uint8Array): string {
  const withEngine = (bytes as Uint8Array & { toBase64?: (o?: object) => string }).toBase64;
  if (typeof withEngine === "function") return withEngine.call(bytes, { omitPadding: true });
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/=+$/, "");
}

function checked(r: unknown): AddedPhoto {
  const a = r as Partial<AddedPhoto> | null;
  if (!a || !isPhotoId(a.id)) throw new BackendError("attachment_add: unexpected answer");
  return a as AddedPhoto;
}

export const photos = {
  /** A dropped or pasted image; refuses a file over 32 MiB before reading it. */
  async addBlob(file: Blob): Promise<AddedPhoto> {
    if (!inShell()) throw new BackendError("photos need the desktop app");
    if (file.size > MAX_PHOTO_BYTES) throw new BackendError(PHOTO_TOO_LARGE, "import");
    const bytes = new Uint8Array(await file.arrayBuffer());
    try {
      return checked(await invoke("attachment_add", { data_b64: base64Of(bytes) }));
    } finally {
      bytes.fill(0);
    }
  },
  /** A file picked with the native chooser: the backend reads it. */
  async addFile(path: string): Promise<AddedPhoto> {
    return checked(await invoke("attachment_add_file", { path }));
  },
  /** The native file chooser for photos; null when cancelled. */
  choose: (): Promise<string | null> => desktop.chooseFile("photo", "photos need the desktop app"),
  /** Once per unlock, when the whole journal is listed: photos nothing names go. */
  async sweep(): Promise<void> {
    if (!inShell()) return;
    try {
      await invoke("attachment_sweep");
    } catch (err) {
      console.error("attachment_sweep:", toBackendError(err).message);
    }
  },
};

/** Asks for the sweep once per unlock, a while after the journal is on screen: it reads the whole
 *  journal once more, and the window's own listing comes first. */
export function usePhotoSweep(ready: boolean, delayMs = 20_000): void {
  useEffect(() => {
    if (!ready || !inShell()) return;
    const timer = setTimeout(() => void photos.sweep(), delayMs);
    return () => clearTimeout(timer);
  }, [ready, delayMs]);
}
