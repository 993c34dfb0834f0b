/*
 * Registers the commands that watch, merge, check and move the vault folder and that talk to the
 * synchronizer. Handlers are thin: they get the open session or the app state, call into sync, and
 * turn the outcome into JSON or pass the error on. Two pairs share state. sync_rest_set seals the
 * address and key into a file that sync_status reads back, and sync_changes obtains the folder's
 * watcher, whose last change vault_folder also reports when one exists.
 */
#include "sync/commands.hpp"

#include "crypto/crypto.hpp"
#include "lib/utf8.hpp"
#include "sync/conflicts.hpp"
#include "sync/guard.hpp"
#include "sync/move.hpp"
#include "sync/rest.hpp"
#include "sync/service.hpp"
#include "vault/files.hpp"
#include "vault/manifest.hpp"
#include "vault/paths.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

namespace fs = std::filesystem;

// The synchronizer's address and key belong to this machine, not to the journal: they are kept
// beside this machine's settings, sealed under the vault's key.
constexpr std::string_view kRestLabel = "sync-rest/v1";
fs::path rest_file() { return config_dir() / "sync-rest.vrj"; }

// A missing time becomes JSON null, so the field is still there for the page.
Json time_or_null(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? Json(format_rfc3339_utc(*t)) : Json(nullptr);
}

// Copies the path out of the session so that it can be used after with_open_vault returns. It
// fails when no vault is open, which vault_folder takes as its cue to fall back.
Result<fs::path> open_dir(AppState& st) {
  return with_open_vault(st, [](const VaultSession& s) -> Result<fs::path> { return s.dir; });
}

std::string_view source_name(VaultDirSource s) {
  switch (s) {
    case VaultDirSource::Environment: return "environment";
    case VaultDirSource::Chosen: return "chosen";
    case VaultDirSource::Default: return "default";
  }
  // Reached only by a value outside the enum; the switch has no default label, so compilers can
  // warn when a new source is not handled.
  return "default";
}

// An empty string means "not configured", for a missing file as well as for one that does not open
// with this key. Only a file that exists and cannot be read is an error.
Result<std::string> read_rest(const VaultSession& s) {
  if (!path_exists(rest_file())) return std::string();
  auto bytes = read_whole_file(rest_file());
  if (!bytes) return fail(std::move(bytes).error());
  // The label serves twice, to derive the subkey and as the data bound to the seal. sync_rest_set
  // uses the same pair; changing either on one side makes stored settings read as not configured.
  Key32 sub = derive_subkey(s.key, kRestLabel);
  auto plain = open_sealed(sub, *bytes, kRestLabel);
  // Sealed under another vault's key (the folder changed): as if nothing were set.
  if (!plain) return std::string();
  return std::move(*plain);
}

}  // namespace

void register_sync_commands(CommandTable& t) {
  // What arrived since the last call. The first call after an unlock starts the watch.
  t.add({.name = "sync_changes",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           return with_open_vault(st, [](const VaultSession& s) -> Result<Json> {
             auto w = sync::watcher_for(s.dir);
             if (!w) return fail(std::move(w).error());
             // Taking empties the set, so each change is reported once and a second reader would
             // miss what the first one took.
             sync::ChangeSet c = (*w)->take();
             // The folder is checked when something in it moved; a quiet poll reads nothing.
             Json problem =
                 c.any() ? sync::folder_check_json(sync::check_folder(s.dir, &s)) : Json(nullptr);
             // On a quiet poll a null "problem" says that the folder was not checked, not that an
             // earlier problem has gone.
             return Json{{"entries", c.entries},
                         {"reflections", c.reflections},
                         {"todos", c.todos},
                         {"goals", c.goals},
                         {"legacy", c.legacy},
                         {"manifest", c.manifest},
                         {"conflicts", c.conflicts},
                         {"last_change", time_or_null((*w)->last_change())},
                         {"problem", std::move(problem)}};
           });
         }});
  // Nothing is merged into a folder that holds another vault or is changing key.
  t.add({.name = "sync_merge",
         .args = {},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           return with_open_vault(st, [](const VaultSession& s) -> Result<Json> {
             // Only a problem that stops writing blocks the merge; with a lesser one it goes
             // ahead. The same session is used for the check and the merge.
             if (auto problem = sync::check_folder(s.dir, &s); problem && problem->stops_writing())
               return fail(AppError::vault(problem->message));
             return sync::merge_conflict_copies(s);
           });
         }});
  t.add({.name = "vault_folder_check",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = false,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           // Own reference to the slot: it stays alive while its mutex is held, even if st.vault
           // is replaced. The lock is declared after it and so is released first.
           std::shared_ptr<VaultSlot> slot = st.vault;
           std::shared_lock lock(slot->mutex);
           // No open vault is a normal case here, so the session is tested directly instead of
           // through with_open_vault, which would fail.
           if (slot->session)
             return sync::folder_check_json(
                 sync::check_folder(slot->session->dir, slot->session.get()));
           // Without a session there is no key to compare with, so the configured folder is
           // checked on its own.
           return sync::folder_check_json(sync::check_folder(vault_dir(), nullptr));
         }});
  t.add({.name = "vault_folder",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = false,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           auto open = open_dir(st);
           fs::path dir = open ? *open : vault_dir();
           std::error_code ec;
           // The error_code form does not throw; if no absolute path can be made, the path is
           // shown as it stands.
           fs::path shown = fs::absolute(dir, ec);
           auto w = sync::current_watcher();
           // A watcher may exist for another folder, and its time would be wrong here. The
           // comparison uses dir as stored, not the absolute form made for display.
           Json last = w && w->dir() == dir ? time_or_null(w->last_change()) : Json(nullptr);
           return Json{{"dir", (ec ? dir : shown).string()},
                       {"source", source_name(vault_dir_source())},
                       {"last_change", last}};
         }});
  t.add({.name = "sync_rest_set",
         .args = {{"address", ArgType::Text, nullptr}, {"key", ArgType::Secret, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, Args& a) -> Result<Json> {
           // Taken out of the arguments instead of copied, which is why this handler gets a
           // mutable Args.
           SecretString key = a.take_secret("key");
           auto saved = with_open_vault(st, [&](const VaultSession& s) -> Result<void> {
             // Comes before any writing, so a bad address leaves the settings already stored as
             // they were.
             auto address = sync::normalize_rest_address(a.json().at("address").get<std::string>());
             if (!address) return fail(std::move(address).error());
             SecretString trimmed(trim_unicode_space(key.view()));
             std::string plain = Json{{"address", *address}, {"key", trimmed.view()}}.dump();
             VEYRA_TRY(make_private_dir(config_dir()));
             Key32 sub = derive_subkey(s.key, kRestLabel);
             auto record = seal(sub, plain, kRestLabel);
             // The plain text holds the key, so it is wiped before the result of sealing is looked
             // at; a failed seal does not skip it.
             wipe(plain);
             if (!record) return fail(std::move(record).error());
             return write_file_atomic(
                 rest_file(), {reinterpret_cast<const char*>(record->data()), record->size()});
           });
           if (!saved) return fail(std::move(saved).error());
           return Json(nullptr);
         }});
  t.add({.name = "vault_move",
         .args = {{"dir", ArgType::Text, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           // Gets the whole app state, not a session: the move concerns the vault as the app holds
           // it.
           return sync::move_vault(st, fs::path(a.at("dir").get<std::string>()));
         }});
  // Works at the gate too: the second device joins a vault before it has one of its own open.
  t.add({.name = "vault_folder_use",
         .args = {{"dir", ArgType::Text, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = false,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           return sync::use_vault_folder(st, fs::path(a.at("dir").get<std::string>()));
         }});
  // Whether the synchronizer runs here and keeps the vault folder; {"configured": false} until
  // the user gave its address and key.
  t.add({.name = "sync_status",
         .args = {},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           fs::path dir;
           auto plain = with_open_vault(st, [&](const VaultSession& s) {
             // The session is only at hand inside the callback, so the folder is copied out for
             // rest_status, which runs after with_open_vault has returned.
             dir = s.dir;
             return read_rest(s);
           });
           if (!plain) return fail(std::move(plain).error());
           if (plain->empty()) return Json{{"configured", false}};
           // Parsing with exceptions off gives a discarded value for broken text; that is not an
           // object, so the next check reports "not configured".
           Json j = Json::parse(*plain, nullptr, false);
           wipe(*plain);
           if (!j.is_object() || !j.contains("address") || !j.contains("key"))
             return Json{{"configured", false}};
           std::string address = j["address"].get<std::string>();
           SecretString key(j["key"].get<std::string>());
           // get_ref reaches the string inside the parsed JSON; get would wipe a copy and leave
           // the key in j.
           wipe(j["key"].get_ref<std::string&>());
           Json out = sync::rest_status(address, key.view(), dir);
           out["configured"] = true;
           // The address goes back to the page, but the key is not added to the answer.
           out["address"] = address;
           return out;
         }});
}

}  // namespace veyra
