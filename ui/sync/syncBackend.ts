// Commands of the vault folder and the other device: what arrived, merging conflict copies, the
// folder itself and the synchronizer's status.
import { invoke, type Command } from "../base/backend";

export interface SyncChanges {
  entries: boolean;
  reflections: boolean;
  todos: boolean;
  goals: boolean;
  legacy: boolean;
  manifest: boolean;
  conflicts: boolean;
  last_change: string | null;
  problem?: FolderProblem | null;
}

export interface FolderProblem {
  kind: "other_vault" | "reseal_arriving" | "key_changed" | "passphrase_changed" | "two_passphrases" | "unexpected_vault";
  message: string;
  /** Nothing more may be written under this window's key: the vault locks. */
  stops_writing: boolean;
}

export interface MergeReport {
  entries: { id: string; date: string; other_id: string }[];
  reflections: number;
  lists: string[];
  /** Drafts written on both devices: the earlier one's words are kept as an entry of their own. */
  drafts?: number;
  removed: number;
  left: { name: string; reason: string }[];
}

export interface VaultFolder {
  dir: string;
  source: "environment" | "chosen" | "default";
  last_change: string | null;
}

export interface SyncStatus {
  configured: boolean;
  address?: string;
  running?: boolean;
  reason?: string;
  device?: string;
  folder?: { id: string; label: string; state?: string; need_files?: number; devices: number; connected: number } | null;
}

// Through the one invoke; outside the shell these say so in their own words.
const call = <T>(cmd: Command, args: object = {}) => invoke<T>(cmd, args, "this needs the desktop app");

export const sync = {
  changes: () => call<SyncChanges>("sync_changes"),
  merge: () => call<MergeReport>("sync_merge"),
  folder: () => call<VaultFolder>("vault_folder"),
  check: () => call<FolderProblem | null>("vault_folder_check"),
  status: () => call<SyncStatus>("sync_status"),
  setRest: (address: string, key: string) => call<null>("sync_rest_set", { address, key }),
  move: (dir: string) => call<{ dir: string; old_folder_kept: boolean }>("vault_move", { dir }),
  /** The vault already in `dir` becomes this machine's; the open vault of another folder locks. */
  use: (dir: string) => call<{ dir: string; locked: boolean }>("vault_folder_use", { dir }),
};
