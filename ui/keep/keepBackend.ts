// Commands of export, passphrase change, re-seal and backups. Every failure reaches the caller:
// these are actions the user started and waits on.
import { desktop, invoke, type Command } from "../base/backend";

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

// Through the one invoke; outside the shell these say so in their own words.
const call = <T>(cmd: Command, args: object = {}) => invoke<T>(cmd, args, DESKTOP_ONLY);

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
  /** From the gate, no vault open: an archive chosen anywhere; `kept` names the copy kept of the vault that was there. */
  restoreFile: (path: string) => call<{ kept: string | null }>("vault_backup_restore_file", { path }),
  backupsFolder: () => call<{ dir: string; chosen: boolean }>("vault_backups_folder"),
  setBackupsFolder: (dir: string | null) => call<null>("vault_backups_folder_set", { dir }),
  /** Once after unlock: what was cut short since the last time. */
  notices: () => call<{ export_unfinished: boolean }>("vault_notices"),
  /** The shell's native chooser for a backup archive; null when the user cancels. */
  chooseBackup: () => desktop.chooseFile("backup", DESKTOP_ONLY),

  /** The shell's native folder chooser; null when the user cancels. */
  chooseFolder: () => desktop.chooseFolder(DESKTOP_ONLY),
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
