// The backend's own names, declared once for the whole interface: every command its table
// registers and every kind of failure it reports. wire.test.ts holds both against the backend's
// sources, so a command added or renamed there fails the interface's suite until it is named here.

export const COMMANDS = [
  "api_key_clear", "api_key_set",
  "attachment_add", "attachment_add_file", "attachment_add_import", "attachment_remove", "attachment_sweep",
  "draft_clear", "draft_load", "draft_save",
  "dream_interpret", "float_anonymize", "mirror_reflect", "voice_reading", "reading_cancel", "intelligence_status",
  "intelligence_route", "intelligence_route_set", "intelligence_local_probe", "intelligence_local_models", "intelligence_local_test",
  "echo_feed", "echo_outbox_count", "echo_share",
  "entry_delete", "entry_list_open", "entry_list_page", "entry_load_all", "entry_save", "entry_save_batch", "entry_trash",
  "reflection_delete", "reflection_load_all", "reflection_save", "reflection_trash",
  "trash_delete", "trash_list", "trash_restore",
  "goals_load", "goals_save", "todos_load", "todos_save",
  "import_file", "import_file_bytes",
  "import_begin", "import_append", "import_run", "import_progress", "import_entries", "import_cancel",
  "legacy_capsule_cancel", "legacy_capsule_store", "legacy_capsule_store_audio",
  "legacy_queue_load", "legacy_queue_save", "legacy_queue_status",
  "patterns_cache_read", "patterns_cache_write", "patterns_summary_read", "patterns_summary_write",
  "sync_changes", "sync_merge", "sync_rest_set", "sync_status",
  "vault_backup_daily", "vault_backup_now", "vault_backup_restore", "vault_backup_restore_file", "vault_backups", "vault_backups_folder", "vault_backups_folder_set",
  "vault_change_passphrase", "vault_export", "vault_notices", "vault_progress", "vault_reseal",
  "vault_exists", "vault_lock", "vault_status", "vault_unlock", "vault_unreadable", "vault_wipe",
  "vault_folder", "vault_folder_check", "vault_folder_use", "vault_move",
] as const;

/** A command of the backend's table; a name not in it does not type-check. */
export type Command = (typeof COMMANDS)[number];

/** What failed, as the backend names it on the wire (src/lib/error.cpp, kind_name). */
export const ERROR_KINDS = [
  "io", "vault", "wrong_passphrase", "vault_busy", "vault_missing", "crypto", "import", "locked",
  "json", "args", "model", "echo_server", "capsule_server", "internal", "cancelled",
] as const;

export type ErrorKind = (typeof ERROR_KINDS)[number];

/** The kind of a failure that came without one (or with one the backend does not write): the
 *  shell's bridge says the same of its own failures. */
export const KINDLESS: ErrorKind = "internal";

const kinds: ReadonlySet<string> = new Set(ERROR_KINDS);

export const isErrorKind = (kind: unknown): kind is ErrorKind => typeof kind === "string" && kinds.has(kind);
