// Commands of export, passphrase change, re-seal and backups. Every failure reaches the caller:
// these are actions the user started and waits on.
import { BackendError, toBackendError } from "../base/backend";
import { inShell } from "../base/bridge";

export type ExportFormat = "markdown" | "json";

export interface ExportRequest {
  dir: string;
  format: ExportFormat;
  from?: string | null;
  to?: string | null;
  reflections?: boolean;
}

export interface TaskProgress {
  task: string;
  done: number;
  total: number;
}

const DESKTOP_ONLY = "this needs the desktop app";

async function call<T>(cmd: string, args: object = {}): Promise<T> {
  const bridge = inShell() ? window.__veyra__ : undefined;
  if (!bridge) throw new BackendError(DESKTOP_ONLY);
  try {
    return (await bridge.invoke(cmd, args)) as T;
  } catch (err) {
    throw toBackendError(err);
  }
}

export const keep = {
  exportJournal: (r: ExportRequest) =>
    call<{ files: number }>("vault_export", {
      dir: r.dir,
      format: r.format,
      from: r.from || null,
      to: r.to || null,
      reflections: r.reflections ? "include" : "omit",
    }),
  changePassphrase: (current: string, next: string) => call<null>("vault_change_passphrase", { current, next }),
  reseal: () => call<null>("vault_reseal"),
  progress: () => call<TaskProgress | null>("vault_progress"),
  backupNow: () => call<string>("vault_backup_now"),
  backupDaily: () => call<string | null>("vault_backup_daily"),
  backups: () => call<string[]>("vault_backups"),
  restore: (name: string) => call<null>("vault_backup_restore", { name }),

  /** The shell's native folder chooser; null when the user cancels. */
  chooseFolder(): Promise<string | null> {
    const bridge = inShell() ? window.__veyra__ : undefined;
    if (!bridge?.chooseFolder) return Promise.reject(new BackendError(DESKTOP_ONLY));
    return bridge.chooseFolder();
  },
};

/** "veyra-2026-03-31-180000-before-restore.vbak" → "31 Mar 2026, 18:00 · before a restore". */
export function backupLabel(name: string): string {
  const m = /^veyra-(\d{4})-(\d{2})-(\d{2})-(\d{2})(\d{2})\d{2}(?:-(.*))?\.vbak$/.exec(name);
  if (!m) return name;
  const [, y, mo, d, h, mi, rest] = m;
  const month = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][Number(mo) - 1];
  const when = `${Number(d)} ${month ?? mo} ${y}, ${h}:${mi}`;
  return rest?.endsWith("before-restore") ? `${when} · before a restore` : when;
}
