#include "keep/commands.hpp"

#include <atomic>

#include "keep/backup.hpp"
#include "keep/export.hpp"
#include "vault/files.hpp"
#include "vault/progress.hpp"
#include "vault/rekey.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

using Check = std::function<std::optional<std::string>(const Json&)>;

// Null passes, so an optional argument such as "reflections" may be left null. For the export
// format, "xml" is answered with: must be one of "markdown", "json".
Check one_of(std::vector<std::string> allowed) {
  return [allowed = std::move(allowed)](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    for (const auto& a : allowed)
      if (v == a) return std::nullopt;
    std::string list;
    for (const auto& a : allowed) list += (list.empty() ? "\"" : ", \"") + a + "\"";
    return "must be one of " + list;
  };
}

// The value must be null or a string, since get_ref throws on any other type. The check covers the
// calendar as well as the shape, so "2023-02-29" is refused.
std::optional<std::string> day_key_or_null(const Json& v) {
  if (v.is_null() || is_day_key(v.get_ref<const std::string&>())) return std::nullopt;
  return "must be a day key (year-month-day)";
}

std::optional<std::string> not_empty(const Json& v) {
  if (v.get_ref<const std::string&>().empty()) return "must not be empty";
  return std::nullopt;
}

std::optional<std::string> text_or_null(const Json& v) {
  return v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
}

std::optional<std::string> absolute_or_null(const Json& v) {
  if (v.is_null() || std::filesystem::path(v.get_ref<const std::string&>()).is_absolute())
    return std::nullopt;
  return "must be an absolute folder";
}

// Whether `p` lies inside `dir` (by their names; neither needs to exist).
bool is_inside(const std::filesystem::path& p, const std::filesystem::path& dir) {
  auto rel = p.lexically_normal().lexically_relative(dir.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

std::optional<std::string> absolute_folder(const Json& v) {
  if (std::filesystem::path(v.get_ref<const std::string&>()).is_absolute()) return std::nullopt;
  return "must be an absolute folder";
}

// Set at an unlock that found an export cut short; read (and cleared) by vault_notices.
std::atomic<bool> g_export_unfinished{false};

Result<Json> null_or_error(Result<void> r) {
  if (!r) return fail(std::move(r).error());
  return Json(nullptr);
}

// Archives are written and named on the vault's own schedule; the lock's shared side keeps
// records from changing key or disappearing under the copy.
Result<std::filesystem::path> open_dir(AppState& st) {
  return with_open_vault(
      st, [](const VaultSession& s) -> Result<std::filesystem::path> { return s.dir; });
}

// What a passphrase change or a re-seal cut short left in the backups is finished here; the
// unlock has succeeded whatever happens, so failures wait for the next one.
void keep_after_unlock(AppState& st) {
  (void)with_open_vault(st, [](const VaultSession& s) -> Result<void> {
    sweep_backup_temps(s.dir);
    if (sweep_cut_short_export()) g_export_unfinished = true;
    auto followed = follow_backups(s, Clock::now(), std::nullopt, false);
    if (!followed) return fail(std::move(followed).error());
    return {};
  });
}

}  // namespace

void register_keep_commands(CommandTable& t) {
  set_after_unlock(keep_after_unlock);
  t.add({.name = "vault_export",
         .args = {{"dir", ArgType::Text, absolute_folder},
                  {"format", ArgType::Text, one_of({"markdown", "json"})},
                  {"from", ArgType::TextOrNull, day_key_or_null},
                  {"to", ArgType::TextOrNull, day_key_or_null},
                  {"reflections", ArgType::TextOrNull, one_of({"include", "omit"})}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           ExportOptions o;
           o.dir = a.at("dir").get<std::string>();
           o.format =
               a.at("format") == "json" ? ExportFormat::JsonDocument : ExportFormat::Markdown;
           o.from = text_or_null(a.at("from"));
           o.to = text_or_null(a.at("to"));
           o.reflections = a.at("reflections") == "include";
           auto n =
               with_open_vault(st, [&](const VaultSession& s) { return export_journal(s, o); });
           if (!n) return fail(std::move(n).error());
           return Json{{"files", *n}};
         }});

  t.add({.name = "vault_change_passphrase",
         .args = {{"current", ArgType::Secret, nullptr}, {"next", ArgType::Secret, nullptr}},
         // Off the window's thread: every archive is rewritten under the new passphrase.
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, Args& a) -> Result<Json> {
           SecretString current = a.take_secret("current");
           SecretString next = a.take_secret("next");
           return null_or_error(
               change_passphrase_following(st, current.view(), next.view(), Clock::now()));
         }});

  t.add({.name = "vault_reseal",
         .args = {},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           return null_or_error(reseal_following(st, Clock::now()));
         }});

  // What the window tells once after unlock: {"export_unfinished"} (the last export was cut
  // short; its hidden folder was removed).
  t.add({.name = "vault_notices",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           // Told to the open vault only: a locked call leaves the notice for the next one.
           return with_open_vault(st, [](const VaultSession&) -> Result<Json> {
             return Json{{"export_unfinished", g_export_unfinished.exchange(false)}};
           });
         }});

  // The long task running now (re-seal, export, restore), or null. Takes no lock.
  t.add({.name = "vault_progress",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = false,
         .handler = [](AppState&, const Json&) -> Result<Json> {
           auto p = task_progress().snapshot();
           if (p.task.empty()) return Json(nullptr);
           return Json{{"task", p.task}, {"done", p.done}, {"total", p.total}};
         }});

  t.add({.name = "vault_backup_now",
         .args = {},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           auto name = with_open_vault(st, [](const VaultSession& s) -> Result<std::string> {
             auto made = backup_now(s.dir, Clock::now());
             if (made) VEYRA_TRY(rotate_backups(s.dir, Clock::now()));
             return made;
           });
           if (!name) return fail(std::move(name).error());
           return Json(*name);
         }});

  // At most once a day; null when today's archive exists. The window asks after the journal shows.
  t.add({.name = "vault_backup_daily",
         .args = {},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           auto name = with_open_vault(
               st, [](const VaultSession& s) { return backup_daily(s.dir, Clock::now()); });
           if (!name) return fail(std::move(name).error());
           return *name ? Json(**name) : Json(nullptr);
         }});

  t.add({.name = "vault_backups",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           auto dir = open_dir(st);
           if (!dir) return fail(std::move(dir).error());
           auto names = list_backups(*dir);
           if (!names) return fail(std::move(names).error());
           return Json(*names);
         }});

  // At the gate (no vault open): an archive chosen anywhere → the before-restore archive kept of
  // the vault the folder held, or null.
  t.add({.name = "vault_backup_restore_file",
         .args = {{"path", ArgType::Text, not_empty}},
         .mode = Mode::Async,
         .needs_vault = false,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           auto kept = restore_backup_file(st, a.at("path").get<std::string>(), Clock::now());
           if (!kept) return fail(std::move(kept).error());
           return Json{{"kept", *kept ? Json(**kept) : Json(nullptr)}};
         }});

  // Where archives go: {"dir", "chosen"}; `chosen` is false for the default beside the vault.
  t.add({.name = "vault_backups_folder",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           auto dir = open_dir(st);
           if (!dir) return fail(std::move(dir).error());
           return Json{{"dir", backups_dir(*dir).string()},
                       {"chosen", chosen_backups_dir().has_value()}};
         }});
  // {`dir`: an absolute folder, or null for the default}. A missing folder is made (0700).
  t.add({.name = "vault_backups_folder_set",
         .args = {{"dir", ArgType::TextOrNull, absolute_or_null}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           auto dir = open_dir(st);
           if (!dir) return fail(std::move(dir).error());
           std::optional<std::filesystem::path> chosen;
           if (a.at("dir").is_string()) {
             chosen = std::filesystem::path(a.at("dir").get<std::string>()).lexically_normal();
             if (*chosen == std::filesystem::path(*dir).lexically_normal() ||
                 is_inside(*chosen, *dir))
               return fail(
                   AppError::args("vault_backups_folder_set: argument `dir`: must not be the vault "
                                  "folder or inside it"));
             if (!path_exists(*chosen)) VEYRA_TRY(make_private_dir(*chosen));
           }
           return null_or_error(choose_backups_dir(chosen));
         }});

  t.add({.name = "vault_backup_restore",
         .args = {{"name", ArgType::Text, not_empty}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           return null_or_error(restore_backup(st, a.at("name").get<std::string>(), Clock::now()));
         }});
}

}  // namespace veyra
