/*
 * Moves records between the vault's record folders and one sealed JSON list, and clears up the
 * photos left behind when items leave that list for good. Each change to the list follows the same
 * path: the whole file is opened and parsed, the list is edited in memory, and the whole is sealed
 * again and written back. Nothing is cached between calls, so the file on disk is the only state
 * they share. Moving in writes the list before unlinking the record files, and restoring saves the
 * record before shrinking the list. Deletion and expiry write the list first and then look for
 * photos that nothing names any more.
 */
#include "vault/trash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "crypto/crypto.hpp"
#include "lib/secret.hpp"
#include "lib/utf8.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/keygate.hpp"
#include "vault/side_stores.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

namespace fs = std::filesystem;

const char* kind_name(TrashKind k) { return k == TrashKind::Entry ? "entry" : "reflection"; }

// The view borrows the vector's bytes, so the vector must outlive every use of it.
std::string_view as_text(const std::vector<std::uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Builds `entries/<date>_<id>.vrj`, for example `2024-05-01_abc.vrj` for id `abc`. Nothing is
// checked here, so the caller must have passed both parts through check_entry_name before they
// become a path.
fs::path entry_file(const VaultSession& s, std::string_view id, std::string_view date) {
  std::string name(date);
  name.append("_").append(id).append(".vrj");
  return s.dir / "entries" / name;
}

fs::path reflection_file(const VaultSession& s, std::string_view id) {
  return s.dir / "reflections" / (std::string(id) + ".vrj");
}

// An absent file reads as an empty list, but one that can't be read, opened or parsed is an error.
// Callers rely on that difference: treating a failure as empty would make their next write_trash
// replace everything still stored.
Result<Json> read_trash(const VaultSession& s) {
  const fs::path file = s.dir / kTrashFile;
  if (!path_exists(file)) return Json::array();
  auto bytes = read_whole_file(file);
  if (!bytes) return fail(std::move(bytes).error());
  Key32 sub = derive_subkey(s.key, kTrashLabel);
  auto plain = open_sealed(sub, *bytes, kTrashLabel);
  if (!plain) return fail(AppError::vault("trash: decrypt failed"));
  // With exceptions turned off, broken JSON parses to a discarded value, which is not an array and
  // so ends in the error below.
  Json items = Json::parse(*plain, nullptr, false);
  wipe(*plain);
  if (!items.is_array()) return fail(AppError::vault("trash: not a list"));
  return items;
}

// Seals the whole list under the subkey of its label, with the label as associated data too,
// exactly as read_trash expects. Every failure before the last line leaves the earlier file as it
// was.
Result<void> write_trash(const VaultSession& s, const Json& items) {
  std::string plain;
  try {
    // dump() throws on text that is not valid UTF-8; the exception is turned into an ordinary
    // error here.
    plain = items.dump();
  } catch (const Json::exception& e) {
    return fail(AppError::json(e.what()));
  }
  Key32 sub = derive_subkey(s.key, kTrashLabel);
  auto record = seal(sub, plain, kTrashLabel);
  wipe(plain);
  if (!record) return fail(std::move(record).error());
  VEYRA_TRY(s.writes->check(s));
  return write_file_atomic(s.dir / kTrashFile, as_text(*record));
}

// An entry matches on id and date together, so the same id under another date is a different item.
// For a reflection the id decides and `date` is ignored. A record without a text id matches
// nothing.
bool same_item(const Json& item, TrashKind kind, std::string_view id, std::string_view date) {
  if (!item.is_object() || item.value("kind", "") != kind_name(kind)) return false;
  const Json& r = item["record"];
  if (!r.is_object() || !r.contains("id") || !r["id"].is_string()) return false;
  if (r["id"].get_ref<const std::string&>() != id) return false;
  if (kind == TrashKind::Reflection) return true;
  return r.contains("date") && r["date"].is_string() &&
         r["date"].get_ref<const std::string&>() == date;
}

// Drops the earlier copies of what `added` holds, then puts `added` first.
void put_first(Json& items, TrashKind kind, std::vector<Json>& added) {
  Json out = Json::array();
  for (Json& a : added) out.push_back(std::move(a));
  // With [A old, B] in the trash and A added again, the result is [A new, B]: the new copy brings
  // its own deletion time, so its keeping period starts afresh.
  for (Json& item : items) {
    bool replaced = false;
    for (const Json& a : out) {
      const Json& r = a["record"];
      const std::string date = r.value("date", "");
      if (same_item(item, kind, r["id"].get_ref<const std::string&>(), date)) replaced = true;
    }
    if (!replaced) out.push_back(std::move(item));
  }
  items = std::move(out);
}

std::int64_t seconds_of(TrashClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

Json trashed(TrashKind kind, Json record, TrashClock::time_point now) {
  Json item = Json::object();
  item["kind"] = kind_name(kind);
  item["deleted_at"] = seconds_of(now);
  item["record"] = std::move(record);
  return item;
}

// Removes what now lies in the trash; the files go only after the trash holds them.
Result<void> remove_files(const std::vector<fs::path>& files) {
  for (const fs::path& f : files)
    if (::unlink(f.c_str()) != 0 && errno != ENOENT) return fail(AppError::from_errno(errno));
  // Syncing one parent is enough because each caller passes files of a single folder. It makes the
  // removals themselves last through a crash.
  if (!files.empty()) VEYRA_TRY(sync_directory(files.front().parent_path()));
  return {};
}

// The photos an entry in the trash names, with when it was deleted.
struct DroppedPhotos {
  std::vector<std::string> ids;
  std::int64_t deleted_at = 0;
};

// Must run while the item is still in the list, as the ids come from its record. Items of another
// kind or shape add nothing, and only names that pass is_photo_id are kept, since release_photos
// builds file paths from them.
void collect_photos(const Json& item, std::vector<DroppedPhotos>& out) {
  if (!item.is_object() || item.value("kind", "") != kind_name(TrashKind::Entry)) return;
  auto record = item.find("record");
  auto at = item.find("deleted_at");
  if (record == item.end() || !record->is_object() || at == item.end() || !at->is_number_integer())
    return;
  auto list = record->find("attachments");
  if (list == record->end() || !list->is_array()) return;
  DroppedPhotos d;
  d.deleted_at = at->get<std::int64_t>();
  for (const Json& id : *list)
    if (id.is_string() && is_photo_id(id.get_ref<const std::string&>()))
      d.ids.push_back(id.get<std::string>());
  if (!d.ids.empty()) out.push_back(std::move(d));
}

// Called once the trash no longer holds the items: their photos go that nothing else names. A
// kill before this leaves only orphans, which the sweep at unlock takes. A photo written after
// its entry was deleted (added again in the Playground, not yet in the draft; or come in from the
// other device) is left to the sweep and its arrival grace. Best effort for the same reason.
void release_photos(const VaultSession& s, const std::vector<DroppedPhotos>& dropped) {
  if (dropped.empty()) return;
  auto holders = photo_holders(s);
  // Without a full set of holders nobody can tell which photos are still in use, so none is
  // removed.
  if (!holders || !*holders) return;
  const auto named = photo_ids_within(**holders);
  // These are decrypted texts; only the ids found in them are needed from here on.
  for (std::string& h : **holders) wipe(h);
  for (const DroppedPhotos& d : dropped)
    for (const std::string& id : d.ids) {
      if (named.contains(id)) continue;
      struct stat st {};
      const fs::path photo = s.dir / kAttachmentsDir / (id + ".vrj");
      // A photo changed in the same second as the deletion still goes: with deleted_at 1000, a
      // change time of 1000 is removed and 1001 is kept.
      if (::stat(photo.c_str(), &st) != 0 || st.st_ctime > d.deleted_at) continue;
      (void)photo_files_remove(s, id);
    }
}

}  // namespace

// Has three outcomes: an error when a store can't be read, an empty optional when the answer would
// be incomplete, and otherwise the texts. They are plain text, so the caller should wipe them
// after use, as release_photos does.
Result<std::optional<std::vector<std::string>>> photo_holders(const VaultSession& s) {
  std::vector<std::string> holders;
  auto listing = entry_listing_text(s);
  if (!listing) return fail(std::move(listing).error());
  // A record the listing could not open may name any photo.
  auto skipped = s.unreadable->last(kEntriesStore);
  if (skipped && !skipped->empty()) {
    wipe(*listing);
    return std::optional<std::vector<std::string>>{};
  }
  holders.push_back(std::move(*listing));
  auto trash = read_trash(s);
  if (!trash) return fail(std::move(trash).error());
  holders.push_back(trash->dump());
  auto draft = draft_read(s);
  if (!draft) return fail(std::move(draft).error());
  if (*draft) holders.push_back(std::move(**draft));
  return std::optional(std::move(holders));
}

Result<Json> trash_list(const VaultSession& s) { return read_trash(s); }

// The old list is not read, so whatever `items` leaves out is gone. Photos of items dropped this
// way are not released here.
Result<void> trash_replace(const VaultSession& s, const Json& items) {
  if (!items.is_array()) return fail(AppError::json("the trash must be a list"));
  return write_trash(s, items);
}

// Works in two phases: the loop only reads and collects, and the trash and the files are touched
// after every reference has passed. A bad reference at the end of the list therefore undoes
// nothing, because nothing was done yet.
Result<std::size_t> trash_entries(const VaultSession& s, const Json& refs,
                                  TrashClock::time_point now) {
  if (!refs.is_array()) return fail(AppError::json("entries must be a list"));
  Key32 sub = derive_subkey(s.key, kEntriesLabel);
  std::vector<Json> added;
  std::vector<fs::path> files;
  for (const Json& ref : refs) {
    if (!ref.is_object() || !ref.contains("id") || !ref["id"].is_string() ||
        !ref.contains("date") || !ref["date"].is_string())
      return fail(AppError::json("each entry to move to the trash needs `id` and `date` texts"));
    const std::string& id = ref["id"].get_ref<const std::string&>();
    const std::string& date = ref["date"].get_ref<const std::string&>();
    VEYRA_TRY(check_entry_name(id, date));
    const fs::path file = entry_file(s, id, date);
    if (!path_exists(file)) continue;
    auto bytes = read_whole_file(file);
    if (!bytes) return fail(std::move(bytes).error());
    // The associated data is the label, `|` and the id, so a record file renamed to another id
    // does not open.
    std::string aad(kEntriesLabel);
    aad.append("|").append(id);
    auto plain = open_sealed(sub, *bytes, aad);
    if (!plain)
      return fail(AppError::vault("trash: " + file.filename().string() + " does not open"));
    auto entry = entry_from_plaintext(*plain);
    wipe(*plain);
    if (!entry)
      return fail(AppError::vault("trash: " + file.filename().string() + ": " + entry.error()));
    added.push_back(trashed(TrashKind::Entry, std::move(*entry), now));
    files.push_back(file);
  }
  // With nothing to move, the trash is not even read, so one that doesn't open is no obstacle
  // here.
  if (added.empty()) return std::size_t{0};
  auto items = read_trash(s);
  if (!items) return fail(std::move(items).error());
  const std::size_t n = added.size();
  put_first(*items, TrashKind::Entry, added);
  VEYRA_TRY(write_trash(s, *items));
  VEYRA_TRY(remove_files(files));
  return n;
}

// Takes the same two phases as trash_entries, with the id alone naming the file and the
// reflections' own label for subkey and associated data.
Result<std::size_t> trash_reflections(const VaultSession& s, const Json& ids,
                                      TrashClock::time_point now) {
  if (!ids.is_array()) return fail(AppError::json("ids must be a list"));
  Key32 sub = derive_subkey(s.key, kReflectionsLabel);
  std::vector<Json> added;
  std::vector<fs::path> files;
  for (const Json& v : ids) {
    if (!v.is_string()) return fail(AppError::json("ids must be a list of texts"));
    const std::string& id = v.get_ref<const std::string&>();
    VEYRA_TRY(check_reflection_name(id));
    const fs::path file = reflection_file(s, id);
    if (!path_exists(file)) continue;
    auto bytes = read_whole_file(file);
    if (!bytes) return fail(std::move(bytes).error());
    std::string aad(kReflectionsLabel);
    aad.append("|").append(id);
    auto plain = open_sealed(sub, *bytes, aad);
    if (!plain)
      return fail(AppError::vault("trash: " + file.filename().string() + " does not open"));
    auto r = reflection_from_plaintext(*plain);
    wipe(*plain);
    if (!r) return fail(AppError::vault("trash: " + file.filename().string() + ": " + r.error()));
    added.push_back(trashed(TrashKind::Reflection, std::move(*r), now));
    files.push_back(file);
  }
  if (added.empty()) return std::size_t{0};
  auto items = read_trash(s);
  if (!items) return fail(std::move(items).error());
  const std::size_t n = added.size();
  put_first(*items, TrashKind::Reflection, added);
  VEYRA_TRY(write_trash(s, *items));
  VEYRA_TRY(remove_files(files));
  return n;
}

Result<void> trash_restore(const VaultSession& s, TrashKind kind, std::string_view id,
                           std::string_view date) {
  auto items = read_trash(s);
  if (!items) return fail(std::move(items).error());
  auto it = std::find_if(items->begin(), items->end(),
                         [&](const Json& item) { return same_item(item, kind, id, date); });
  if (it == items->end())
    return fail(AppError::vault(std::string("trash: no ") + kind_name(kind) + " with that id"));
  // Written back first: a crash before the trash is rewritten leaves it in both places.
  if (kind == TrashKind::Entry) {
    const Json& record = (*it)["record"];
    // The record is checked before it goes back into the journal; a refusal leaves it in the
    // trash.
    if (auto why = entry_problem(record)) return fail(AppError::json(*why));
    VEYRA_TRY(entry_save(s, record));
  } else {
    VEYRA_TRY(reflection_save(s, (*it)["record"]));
  }
  items->erase(it);
  return write_trash(s, *items);
}

Result<void> trash_delete(const VaultSession& s, TrashKind kind, std::string_view id,
                          std::string_view date) {
  auto items = read_trash(s);
  if (!items) return fail(std::move(items).error());
  // The underlying vector is needed for std::erase_if; read_trash has already made sure that the
  // value is an array.
  auto& list = items->get_ref<Json::array_t&>();
  std::vector<DroppedPhotos> dropped;
  for (const Json& item : list)
    if (same_item(item, kind, id, date)) collect_photos(item, dropped);
  const std::size_t before = list.size();
  std::erase_if(list, [&](const Json& item) { return same_item(item, kind, id, date); });
  if (list.size() == before) return {};
  // The write must come before release_photos, which reads the trash again from disk through
  // photo_holders. In the other order the deleted entry would still name its own photos and keep
  // them all.
  VEYRA_TRY(write_trash(s, *items));
  release_photos(s, dropped);
  return {};
}

Result<std::size_t> trash_expire(const VaultSession& s, TrashClock::time_point now) {
  if (!path_exists(s.dir / kTrashFile)) return std::size_t{0};
  auto items = read_trash(s);
  if (!items) return fail(std::move(items).error());
  // kTrashKeeps is 720 hours, or 2,592,000 seconds. With now at 3,000,000 the cutoff is 408,000:
  // an item deleted at 408,000 goes and one at 408,001 stays.
  const std::int64_t cutoff = seconds_of(now - kTrashKeeps);
  auto& list = items->get_ref<Json::array_t&>();
  // An item without a whole-number deletion time never expires; it stays until it is removed in
  // another way.
  auto expired = [&](const Json& item) {
    const Json* at =
        item.is_object() && item.contains("deleted_at") ? &item["deleted_at"] : nullptr;
    return at != nullptr && at->is_number_integer() && at->get<std::int64_t>() <= cutoff;
  };
  std::vector<DroppedPhotos> dropped;
  for (const Json& item : list)
    if (expired(item)) collect_photos(item, dropped);
  const std::size_t before = list.size();
  std::erase_if(list, expired);
  const std::size_t gone = before - list.size();
  // Nothing expired means no rewrite, so an ordinary unlock leaves the file alone.
  if (gone == 0) return gone;
  VEYRA_TRY(write_trash(s, *items));
  release_photos(s, dropped);
  return gone;
}

Result<void> reflection_delete(const VaultSession& s, std::string_view id) {
  VEYRA_TRY(check_reflection_name(id));
  const fs::path file = reflection_file(s, id);
  // An absent file counts as success and needs no sync; after a real removal the folder is synced
  // so the file doesn't come back after a crash.
  if (::unlink(file.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return fail(AppError::from_errno(errno));
  }
  return sync_directory(file.parent_path());
}

}  // namespace veyra
