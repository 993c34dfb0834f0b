/*
 * Registers the vault's commands in a CommandTable, each with its arguments, its mode, whether it
 * needs an open vault, and a handler. Handlers for stored records call a vault function on the
 * session that with_open_vault hands over and turn its Result into the answer; the helpers at the
 * top cover the repeated shapes, which are null, text and a count. Unlocking, locking, status and
 * wiping work on AppState itself. The API key commands have two places to keep in step, the vault
 * and a slot in AppState, and write the vault first.
 */
#include "vault/commands.hpp"

#include "crypto/crypto.hpp"
#include "vault/journal.hpp"
#include "vault/side_stores.hpp"
#include "vault/trash.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

// For commands with nothing to report: success answers JSON null, and an error is passed on
// unchanged.
Result<Json> null_or_error(Result<void> r) {
  if (!r) return fail(std::move(r).error());
  return Json(nullptr);
}

// The text becomes one JSON string value and is not parsed here, even where it holds JSON itself.
Result<Json> text_or_error(Result<std::string> r) {
  if (!r) return fail(std::move(r).error());
  return Json(std::move(*r));
}

// Returns a reference into `args`, not a copy, so it must not outlive them. A missing name or a
// value that is not text throws, so each name used here has to be declared as a text in the
// command's `args`.
const std::string& text_arg(const Json& args, const char* name) {
  return args.at(name).get_ref<const std::string&>();
}

// A command that needs the vault and answers null: `work` runs under the shared lock.
template <class F>
Handler vault_void(F work) {
  // `work` is copied into the handler because the handler outlives the registration call. The
  // inner lambda can capture by reference, since it has finished by the time with_open_vault
  // returns its result.
  return [work](AppState& st, const Json& args) -> Result<Json> {
    return null_or_error(with_open_vault(st, [&](const VaultSession& s) { return work(s, args); }));
  };
}

// Adds a load and a save command over one store, so both names are bound to the same TextStore
// value. The text goes through as it is: whether it is well-formed JSON is not checked here.
void add_text_store(CommandTable& t, const char* load, const char* save, TextStore store) {
  t.add({.name = load,
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [store](AppState& st, const Json&) -> Result<Json> {
           return text_or_error(with_open_vault(
               st, [&](const VaultSession& s) { return text_store_load(s, store); }));
         }});
  t.add({.name = save,
         .args = {{"json", ArgType::Text, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = vault_void([store](const VaultSession& s, const Json& a) {
           return text_store_save(s, store, text_arg(a, "json"));
         })});
}

// Stops at the first bad entry and names it by its position counted from 0, so a problem in the
// second one reads "entry 1: ...".
std::optional<std::string> entries_problem(const Json& list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (auto why = entry_problem(list[i])) return "entry " + std::to_string(i) + ": " + *why;
  return std::nullopt;
}

// An empty list passes. `contains` comes before the lookup because reading a missing key of a
// const Json is undefined; it also answers false for an item that is not an object, which is
// thereby refused too.
std::optional<std::string> trash_refs_problem(const Json& list) {
  for (const Json& r : list)
    for (const char* key : {"id", "date"})
      if (!r.contains(key) || !r[key].is_string())
        return std::string("each entry needs `id` and `date` texts");
  return std::nullopt;
}

// The match is exact, so "Entry" gives nothing and the caller answers with an error.
std::optional<TrashKind> kind_of(const std::string& k) {
  if (k == "entry") return TrashKind::Entry;
  if (k == "reflection") return TrashKind::Reflection;
  return std::nullopt;
}

// trash_restore and trash_delete: one item named by kind, id and date.
template <class F>
Handler trash_item(F work) {
  return vault_void([work](const VaultSession& s, const Json& a) -> Result<void> {
    // The kind is settled before `work` is called, so an unknown one changes nothing in the trash.
    auto kind = kind_of(text_arg(a, "kind"));
    if (!kind) return fail(AppError::vault("trash: kind must be \"entry\" or \"reflection\""));
    return work(s, *kind, text_arg(a, "id"), text_arg(a, "date"));
  });
}

// Three records moved to the trash answer {"trashed": 3}.
Result<Json> count_or_error(Result<std::size_t> r) {
  if (!r) return fail(std::move(r).error());
  return Json{{"trashed", *r}};
}

}  // namespace

void register_vault_commands(CommandTable& t) {
  t.add({.name = "vault_exists",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = false,
         .handler = [](AppState&, const Json&) -> Result<Json> { return Json(vault_exists()); }});
  t.add({.name = "vault_unlock",
         .args = {{"passphrase", ArgType::Secret, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = false,
         .handler = [](AppState& st, Args& a) -> Result<Json> {
           // This handler takes Args& rather than const Json& because the secret is moved out of
           // the arguments. `passphrase` owns the characters that the view below points to, so it
           // has to live until vault_unlock returns.
           SecretString passphrase = a.take_secret("passphrase");
           return null_or_error(vault_unlock(st, passphrase.view()));
         }});
  // Does not require an open vault, and answers null in every case.
  t.add({.name = "vault_lock",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = false,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           vault_lock(st);
           return Json(nullptr);
         }});
  t.add({.name = "vault_status",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = false,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           return Json(vault_status(st));
         }});
  t.add({.name = "vault_wipe",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           return null_or_error(vault_wipe(st));
         }});

  // `previous_date`: the date the entry was stored under before an edit moved it to another
  // day; that file goes once the new one is written.
  t.add({.name = "entry_save",
         .args = {{"entry", ArgType::Record, entry_problem},
                  {"previous_date", ArgType::TextOrNull, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = vault_void([](const VaultSession& s, const Json& a) -> Result<void> {
           // The order protects the entry when its day changes. The old name is checked first, so
           // a bad `previous_date` fails before anything is written; the new file is saved next,
           // and the old one is deleted last. If the save fails, the old file is still there; if
           // the delete fails, the command answers an error although the new file is already
           // written.
           const Json& e = a.at("entry");
           const Json& before = a.at("previous_date");
           if (!before.is_null())
             VEYRA_TRY(check_entry_name(e["id"].get_ref<const std::string&>(),
                                        before.get_ref<const std::string&>()));
           VEYRA_TRY(entry_save(s, e));
           // With the date unchanged, the save has written to that very name, and the delete below
           // would remove the entry just saved.
           if (before.is_null() || before == e["date"]) return {};
           return entry_delete(s, e["id"].get_ref<const std::string&>(),
                               before.get_ref<const std::string&>());
         })});
  // Imports save thousands of entries; a batch runs on the worker pool so the window keeps
  // answering while its files are written.
  t.add({.name = "entry_save_batch",
         .args = {{"entries", ArgType::RecordList, entries_problem}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           // One with_open_vault call covers the whole batch, so it is written under a single
           // session. The worker count is read once, when the batch starts.
           auto saved = with_open_vault(st, [&](const VaultSession& s) {
             return entry_save_batch(s, a.at("entries"), st.workers.load());
           });
           if (!saved) return fail(std::move(saved).error());
           return Json{{"saved", *saved}};
         }});
  // The whole journal: sent as the text it is built as, and off the window's thread, which
  // keeps answering while a long journal is read.
  t.add({.name = "entry_load_all",
         .args = {},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           auto text =
               with_open_vault(st, [](const VaultSession& s) { return entry_listing_text(s); });
           if (!text) return fail(std::move(text).error());
           return Json(std::move(*text));
         },
         .answers_encoded = true});
  // The same listing in pages, so the window opens on the newest entries and the exact count
  // while the rest arrives: the first `first` entries, then entry_list_page from `next` on.
  t.add({.name = "entry_list_open",
         .args = {{"first", ArgType::Count, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           const auto first = a.at("first").get<std::size_t>();
           return text_or_error(with_open_vault(
               st, [&](const VaultSession& s) { return entry_listing_open(s, first); }));
         },
         .answers_encoded = true});
  // Every page is a call of its own with its own with_open_vault, so the vault may change or be
  // locked between two pages. The token is handed to entry_listing_page as it came, and judging it
  // is left to that function.
  t.add({.name = "entry_list_page",
         .args = {{"token", ArgType::Text, nullptr}, {"from", ArgType::Count, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           const auto from = a.at("from").get<std::size_t>();
           return text_or_error(with_open_vault(st, [&](const VaultSession& s) {
             return entry_listing_page(s, text_arg(a, "token"), from);
           }));
         },
         .answers_encoded = true});
  // An entry is stored under its id and date together, so both are needed to find it;
  // reflection_delete gets by with the id.
  t.add({.name = "entry_delete",
         .args = {{"id", ArgType::Text, nullptr}, {"date", ArgType::Text, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = vault_void([](const VaultSession& s, const Json& a) {
           return entry_delete(s, text_arg(a, "id"), text_arg(a, "date"));
         })});
  t.add({.name = "reflection_save",
         .args = {{"reflection", ArgType::Record, reflection_problem}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = vault_void([](const VaultSession& s, const Json& a) {
           return reflection_save(s, a.at("reflection"));
         })});
  t.add({.name = "reflection_load_all",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           // reflection_load_all already gives a Result<Json>, so its answer and its error go out
           // without a helper.
           return with_open_vault(st, [](const VaultSession& s) { return reflection_load_all(s); });
         }});

  t.add({.name = "reflection_delete",
         .args = {{"id", ArgType::Text, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = vault_void([](const VaultSession& s, const Json& a) {
           return reflection_delete(s, text_arg(a, "id"));
         })});

  t.add({.name = "draft_load",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           auto d = with_open_vault(st, [](const VaultSession& s) { return draft_read(s); });
           if (!d) return fail(std::move(d).error());
           // Having no draft is not an error and answers null, while a draft that is an empty text
           // answers "". The first star opens the Result, the second the optional inside it.
           return *d ? Json(std::move(**d)) : Json(nullptr);
         }});
  t.add({.name = "draft_save",
         .args = {{"json", ArgType::Text, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = vault_void([](const VaultSession& s, const Json& a) {
           return draft_write(s, text_arg(a, "json"));
         })});
  t.add({.name = "draft_clear",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = vault_void([](const VaultSession& s, const Json&) { return draft_clear(s); })});

  t.add({.name = "entry_trash",
         .args = {{"entries", ArgType::RecordList, trash_refs_problem}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           return count_or_error(with_open_vault(st, [&](const VaultSession& s) {
             // The clock is read once for the call, so all entries trashed together are given the
             // same moment.
             return trash_entries(s, a.at("entries"), TrashClock::now());
           }));
         }});
  t.add({.name = "reflection_trash",
         .args = {{"ids", ArgType::TextList, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           // Takes bare ids where entry_trash takes objects with `id` and `date`, but answers with
           // the same count.
           return count_or_error(with_open_vault(st, [&](const VaultSession& s) {
             return trash_reflections(s, a.at("ids"), TrashClock::now());
           }));
         }});
  t.add({.name = "trash_list",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           return with_open_vault(st, [](const VaultSession& s) { return trash_list(s); });
         }});
  // trash_item reads all three texts, so `date` has to be sent for a reflection as well. The same
  // holds for trash_delete.
  t.add({.name = "trash_restore",
         .args = {{"kind", ArgType::Text, nullptr},
                  {"id", ArgType::Text, nullptr},
                  {"date", ArgType::Text, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = trash_item(trash_restore)});
  t.add({.name = "trash_delete",
         .args = {{"kind", ArgType::Text, nullptr},
                  {"id", ArgType::Text, nullptr},
                  {"date", ArgType::Text, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = trash_item(trash_delete)});

  t.add({.name = "vault_unreadable",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           return with_open_vault(st, [](const VaultSession& s) { return unreadable_records(s); });
         }});

  // Six commands in all, a load and a save for each store. A new store of this kind needs one more
  // line here and its own TextStore value.
  add_text_store(t, "todos_load", "todos_save", TextStore::Todos);
  add_text_store(t, "goals_load", "goals_save", TextStore::Goals);
  add_text_store(t, "legacy_queue_load", "legacy_queue_save", TextStore::Legacy);

  t.add({.name = "api_key_set",
         .args = {{"key", ArgType::Secret, nullptr}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, Args& a) -> Result<Json> {
           SecretString given = a.take_secret("key");
           // Trimmed before it is stored, so a key pasted with a line break at its end still
           // works, and one made only of spaces becomes empty and clears the key.
           SecretString key(trim_unicode_space(given.view()));
           auto written = with_open_vault(
               st, [&](const VaultSession& s) { return api_key_write(s, key.view()); });
           // Returning here leaves the slot with the key it had, so a failed write does not put a
           // key in use that the vault does not hold.
           if (!written) return fail(std::move(written).error());
           // The vault lock is released by now; only the slot's mutex is taken.
           if (key.empty())
             st.set_api_key(std::nullopt);
           else
             st.set_api_key(std::move(key));
           return Json(nullptr);
         }});
  t.add({.name = "api_key_clear",
         .args = {},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           // An empty text stands for no key, the same value api_key_set writes when the given key
           // is blank.
           auto written =
               with_open_vault(st, [](const VaultSession& s) { return api_key_write(s, ""); });
           if (!written) return fail(std::move(written).error());
           // Reached only after the write succeeded; emptied earlier, the slot would say there is
           // no key while the vault might still hold one.
           st.set_api_key(std::nullopt);
           return Json(nullptr);
         }});
}

}  // namespace veyra
