// The object the desktop shell injects before any page script runs, and the optional host
// key-value store a hosting page may provide in preview mode.

interface VeyraBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  find(query: string, backwards?: boolean): Promise<number>;
  findClear(): void;
  /** The native folder chooser: the chosen folder's path, or null when cancelled. */
  chooseFolder?(): Promise<string | null>;
  /** The native chooser for one file to open (a photo, a backup): its path, or null when cancelled. */
  chooseFile?(what?: "photo" | "backup"): Promise<string | null>;
  /** Zooms the whole view (the page's layout reflows to the narrower width). */
  zoom?(level: number): Promise<unknown>;
}

interface HostStorage {
  get(key: string): Promise<{ value: string } | null | undefined>;
  set(key: string, value: string): Promise<unknown>;
  delete(key: string): Promise<unknown>;
}

declare global {
  interface Window {
    __veyra__?: VeyraBridge;
    storage?: HostStorage;
  }
}

/** True inside the desktop shell. Read at each use: tests and pages may add or drop the bridge. */
export function inShell(): boolean {
  return typeof window !== "undefined" && typeof window.__veyra__ !== "undefined";
}

/** Guarded host key-value store: absent store reads nothing and writes nothing, never throws. */
export const hostStore = {
  async get(key: string): Promise<string | null> {
    try {
      const r = await window.storage?.get(key);
      return r && typeof r.value === "string" ? r.value : null;
    } catch {
      return null;
    }
  },
  async set(key: string, value: string): Promise<void> {
    try {
      await window.storage?.set(key, value);
    } catch {
      /* a failed write is ignored */
    }
  },
  async delete(key: string): Promise<void> {
    try {
      await window.storage?.delete(key);
    } catch {
      /* ignored */
    }
  },
  /** Reads JSON; a missing key or text that does not parse yields null. */
  async getJson<T>(key: string): Promise<T | null> {
    const text = await hostStore.get(key);
    if (text === null) return null;
    try {
      return JSON.parse(text) as T;
    } catch {
      return null;
    }
  },
};
