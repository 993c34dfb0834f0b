#include "sync/conflicts.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "crypto/crypto.hpp"
#include "lib/utf8.hpp"
#include "sync/merge.hpp"
#include "sync/names.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/side_stores.hpp"
#include "vault/trash.hpp"
#include "vault/vault.hpp"

namespace veyra::sync {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExt = ".vrj";

struct Copy {
  std::string name;
  ConflictName parsed;
};

std::vector<Copy> copies_in(const fs::path& dir) {
  std::vector<Copy> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!is_valid_utf8(name)) continue;
    if (auto c = parse_conflict_name(name)) out.push_back({std::string(name), std::move(*c)});
  }
  ::closedir(d);
  // Directory order differs between machines; both devices should merge in the same order.
  std::sort(out.begin(), out.end(), [](const Copy& a, const Copy& b) { return a.name < b.name; });
  return out;
}

// The plaintext of a sealed file, or the reason it does not open.
Result<std::string> open_file(const fs::path& file, const Key32& sub, std::string_view aad) {
  auto bytes = read_whole_file(file);
  if (!bytes) return fail(std::move(bytes).error());
  auto plain = open_sealed(sub, *bytes, aad);
  if (!plain) return fail(AppError::vault("does not open with this vault's key"));
  if (!is_valid_utf8(*plain)) {
    wipe(*plain);
    return fail(AppError::vault("not valid UTF-8"));
  }
  return std::move(*plain);
}

Result<Json> parse_record(std::string& plain) {
  if (!json_depth_within(std::string_view(plain), kMaxRecordDepth)) {
    wipe(plain);
    return fail(AppError::json("nested too deeply"));
  }
  Json v = Json::parse(plain, nullptr, false);
  wipe(plain);
  if (v.is_discarded() || !v.is_object()) return fail(AppError::json("not a record"));
  return v;
}

// Removes a merged copy; the merge it fed is already on disk.
Result<void> remove_copy(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(AppError::from_errno(errno));
  return sync_directory(file.parent_path());
}

// The id of the entry (or reflection) made from a copy: the same on both devices, since both
// see the copy under the same name, so their merges write the same record.
std::string other_id(std::string_view id, const ConflictName& c) {
  return std::string(id) + "~" + c.stamp + "-" + c.device;
}

struct Report {
  Json entries = Json::array();
  std::size_t reflections = 0;
  Json lists = Json::array();
  std::size_t removed = 0;
  std::size_t drafts = 0;
  Json left = Json::array();

  void leave(const std::string& name, const AppError& why) {
    left.push_back({{"name", name}, {"reason", why.text()}});
  }
};

std::string plaintext_of(const Json& entry) {
  auto p = entry_plaintext(entry);
  return p ? std::move(*p) : std::string();
}

// A copy of the sentinel that opens is the same vault's; one that does not belongs to another
// vault and stays for the user to see.
Result<void> merge_sentinel(const VaultSession& s, const Copy& c, Report& r) {
  Key32 sub = derive_subkey(s.key, kEntriesLabel);
  auto plain = open_file(s.dir / "entries" / c.name, sub, kSentinelAad);
  if (!plain) return fail(AppError::vault("belongs to another vault"));
  VEYRA_TRY(remove_copy(s.dir / "entries" / c.name));
  ++r.removed;
  return {};
}

// What one entry copy asks for: a record to write (or none when it equals the entry), and
// whether that record is the other device's version beside the entry.
struct EntryPlan {
  std::string copy;  // the copy's file name
  std::optional<Json> write;
  std::optional<Json> reported;
};

Result<EntryPlan> plan_entry(const VaultSession& s, const Copy& c, const Key32& sub) {
  const fs::path dir = s.dir / "entries";
  if (!c.parsed.original.ends_with(kExt) || c.parsed.original.starts_with('.'))
    return fail(AppError::vault("not an entry"));
  const std::string id(entry_id_from_file_name(c.parsed.original));
  std::string aad(kEntriesLabel);
  aad.append("|").append(id);
  auto plain = open_file(dir / c.name, sub, aad);
  if (!plain) return fail(std::move(plain).error());
  auto theirs = parse_record(*plain);
  if (!theirs) return fail(std::move(theirs).error());
  if (auto why = entry_problem(*theirs)) return fail(AppError::json(*why));

  EntryPlan plan{c.name, std::nullopt, std::nullopt};
  std::optional<Json> mine;
  if (auto cur = open_file(dir / c.parsed.original, sub, aad)) {
    if (auto parsed = parse_record(*cur)) mine = std::move(*parsed);
  }
  if (!mine) {
    // The original is gone or unreadable: the copy is the only version left, under its own id.
    plan.write = std::move(*theirs);
    return plan;
  }
  std::string a = plaintext_of(*mine), b = plaintext_of(*theirs);
  const bool same = a == b;
  wipe(a);
  wipe(b);
  if (same) return plan;
  Json other = std::move(*theirs);
  other["id"] = other_id(id, c.parsed);
  auto& tags = other["tags"];
  if (std::find(tags.begin(), tags.end(), Json(kOtherVersionTag)) == tags.end())
    tags.push_back(kOtherVersionTag);
  plan.reported = Json{{"id", id}, {"date", other["date"]}, {"other_id", other["id"]}};
  plan.write = std::move(other);
  return plan;
}

// Every entry copy is opened and planned first, the records they ask for are written as one
// batch (one directory sync), and only then are the copies removed.
void merge_entries(const VaultSession& s, Report& r) {
  const fs::path dir = s.dir / "entries";
  Key32 sub = derive_subkey(s.key, kEntriesLabel);
  std::vector<EntryPlan> plans;
  Json batch = Json::array();
  for (const Copy& c : copies_in(dir)) {
    if (c.parsed.original == kSentinelName) {
      auto done = merge_sentinel(s, c, r);
      if (!done) r.leave("entries/" + c.name, done.error());
      continue;
    }
    auto plan = plan_entry(s, c, sub);
    if (!plan) {
      r.leave("entries/" + c.name, plan.error());
      continue;
    }
    if (plan->write) batch.push_back(*plan->write);
    plans.push_back(std::move(*plan));
  }
  if (plans.empty()) return;
  if (auto saved = entry_save_batch(s, batch); !saved) {
    for (const EntryPlan& p : plans) r.leave("entries/" + p.copy, saved.error());
    return;
  }
  for (EntryPlan& p : plans) {
    if (::unlink((dir / p.copy).c_str()) != 0 && errno != ENOENT) {
      r.leave("entries/" + p.copy, AppError::from_errno(errno));
      continue;
    }
    ++r.removed;
    if (p.reported) r.entries.push_back(std::move(*p.reported));
  }
  (void)sync_directory(dir);  // a removal lost to a crash is merged again, to the same record
}

Result<void> merge_reflection(const VaultSession& s, const Copy& c, const Key32& sub, Report& r) {
  const fs::path dir = s.dir / "reflections";
  if (!c.parsed.original.ends_with(kExt)) return fail(AppError::vault("not a reflection"));
  const std::string id = c.parsed.original.substr(0, c.parsed.original.size() - kExt.size());
  std::string aad(kReflectionsLabel);
  aad.append("|").append(id);
  auto plain = open_file(dir / c.name, sub, aad);
  if (!plain) return fail(std::move(plain).error());
  auto theirs = parse_record(*plain);
  if (!theirs) return fail(std::move(theirs).error());
  if (auto why = reflection_problem(*theirs)) return fail(AppError::json(*why));

  std::optional<Json> mine;
  if (auto cur = open_file(dir / c.parsed.original, sub, aad)) {
    if (auto parsed = parse_record(*cur)) mine = std::move(*parsed);
  }
  if (!mine) {
    VEYRA_TRY(reflection_save(s, *theirs));
  } else if (*mine != *theirs) {
    (*theirs)["id"] = other_id(id, c.parsed);
    VEYRA_TRY(reflection_save(s, *theirs));
    ++r.reflections;
  }
  VEYRA_TRY(remove_copy(dir / c.name));
  ++r.removed;
  return {};
}

// A photo never changes (its id is a hash of its bytes), so a copy of one is the same photo sealed
// again: it is removed, or put in place when the photo itself is missing.
Result<void> merge_photo(const VaultSession& s, const Copy& c, const Key32& sub, Report& r) {
  const fs::path dir = s.dir / kAttachmentsDir;
  auto aad = attachment_aad_for_file(c.parsed.original);
  if (!aad) return fail(AppError::vault("not a photo"));
  // Image bytes, not text: opened as they are.
  auto open_photo = [&](const fs::path& file) -> Result<std::string> {
    auto bytes = read_whole_file(file);
    if (!bytes) return fail(std::move(bytes).error());
    auto plain = open_sealed(sub, *bytes, *aad);
    if (!plain) return fail(AppError::vault("does not open with this vault's key"));
    return plain;
  };
  auto theirs = open_photo(dir / c.name);
  if (!theirs) return fail(std::move(theirs).error());
  auto mine = open_photo(dir / c.parsed.original);
  const bool same = mine && *mine == *theirs;
  wipe(*theirs);
  if (mine) wipe(*mine);
  if (mine && !same) return fail(AppError::vault("two different photos under one id"));
  if (!mine) {
    // Sealed under the original's name already: the copy itself takes its place.
    if (::rename((dir / c.name).c_str(), (dir / c.parsed.original).c_str()) != 0)
      return fail(AppError::from_errno(errno));
    VEYRA_TRY(sync_directory(dir));
  } else {
    VEYRA_TRY(remove_copy(dir / c.name));
  }
  ++r.removed;
  return {};
}

struct ListStore {
  const char* file;
  std::string_view label;
  TextStore store;
  ListKind kind;
  const char* name;
};

constexpr ListStore kLists[] = {
    {"todos.vrj", "todos/v1", TextStore::Todos, ListKind::Checklist, "todos"},
    {"goals.vrj", "goals/v1", TextStore::Goals, ListKind::Checklist, "goals"},
    {"legacy.vrj", "legacy/v1", TextStore::Legacy, ListKind::LetterQueue, "legacy"},
};

Result<void> merge_list(const VaultSession& s, const Copy& c, const ListStore& ls, Report& r) {
  Key32 sub = derive_subkey(s.key, ls.label);
  auto theirs = open_file(s.dir / c.name, sub, ls.label);
  if (!theirs) return fail(std::move(theirs).error());
  auto mine = text_store_load(s, ls.store);
  if (!mine) {
    wipe(*theirs);
    return fail(std::move(mine).error());
  }
  auto merged = merge_lists(*mine, *theirs, ls.kind);
  // Nothing new from the other side: writing anyway would give the list fresh bytes, and the
  // other device, merging the same copy at the same moment, would send its own fresh bytes back
  // as yet another conflict copy, round after round.
  const bool unchanged = merged && *merged == *mine;
  wipe(*mine);
  wipe(*theirs);
  if (!merged) return fail(std::move(merged).error());
  if (!unchanged) VEYRA_TRY(text_store_save(s, ls.store, *merged));
  wipe(*merged);
  VEYRA_TRY(remove_copy(s.dir / c.name));
  r.lists.push_back(ls.name);
  ++r.removed;
  return {};
}

// The other device's key slot: kept only when this one holds no key.
Result<void> merge_api_key(const VaultSession& s, const Copy& c, Report& r) {
  constexpr std::string_view label = "api-key/v1";
  Key32 sub = derive_subkey(s.key, label);
  auto theirs = open_file(s.dir / c.name, sub, label);
  if (!theirs) return fail(std::move(theirs).error());
  auto mine = api_key_read(s);
  if (mine && mine->empty() && !theirs->empty()) VEYRA_TRY(api_key_write(s, *theirs));
  if (mine) wipe(*mine);
  wipe(*theirs);
  VEYRA_TRY(remove_copy(s.dir / c.name));
  ++r.removed;
  return {};
}

// Where readings go is this device's choice as it stands: the other device's copy is let go.
Result<void> merge_route(const VaultSession& s, const Copy& c, Report& r) {
  constexpr std::string_view label = "intelligence/v1";
  Key32 sub = derive_subkey(s.key, label);
  auto theirs = open_file(s.dir / c.name, sub, label);
  if (!theirs) return fail(std::move(theirs).error());
  wipe(*theirs);
  VEYRA_TRY(remove_copy(s.dir / c.name));
  ++r.removed;
  return {};
}

// The other device's queued echoes: lines this outbox lacks are added after its own.
Result<void> merge_outbox(const VaultSession& s, const Copy& c, Report& r) {
  constexpr std::string_view label = "outbox/v1";
  Key32 sub = derive_subkey(s.key, label);
  auto theirs = open_file(s.dir / c.name, sub, label);
  if (!theirs) return fail(std::move(theirs).error());
  auto mine = outbox_read(s);
  if (!mine) {
    wipe(*theirs);
    return fail(std::move(mine).error());
  }
  std::string missing;
  std::string_view rest = *theirs;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.empty()) continue;
    std::string whole(line);
    whole.push_back('\n');
    if (mine->find(whole) == std::string::npos) missing += whole;
    wipe(whole);
  }
  wipe(*mine);
  wipe(*theirs);
  auto added = outbox_append(s, missing);
  wipe(missing);
  VEYRA_TRY(std::move(added));
  VEYRA_TRY(remove_copy(s.dir / c.name));
  ++r.removed;
  return {};
}

// Whether the vault holds `item`'s record live, as it is: restored since it was deleted.
bool held_live(const VaultSession& s, const Json& item) {
  const Json& record = item["record"];
  const std::string& id = record["id"].get_ref<const std::string&>();
  if (item["kind"] == "reflection") {
    if (!check_reflection_name(id)) return false;
    std::string aad(kReflectionsLabel);
    aad.append("|").append(id);
    auto plain = open_file(s.dir / "reflections" / (id + std::string(kExt)),
                           derive_subkey(s.key, kReflectionsLabel), aad);
    if (!plain) return false;
    auto live = parse_record(*plain);
    return live && *live == record;
  }
  const std::string& date = record["date"].get_ref<const std::string&>();
  if (!check_entry_name(id, date) || entry_problem(record)) return false;
  std::string aad(kEntriesLabel);
  aad.append("|").append(id);
  auto plain = open_file(s.dir / "entries" / (date + "_" + id + std::string(kExt)),
                         derive_subkey(s.key, kEntriesLabel), aad);
  if (!plain) return false;
  auto live = parse_record(*plain);
  if (!live || entry_problem(*live)) return false;
  std::string a = plaintext_of(*live), b = plaintext_of(record);
  const bool same = !a.empty() && a == b;
  wipe(a);
  wipe(b);
  return same;
}

// The other device's trash: what either device deleted stays deleted (merge_trash).
Result<void> merge_trash_copy(const VaultSession& s, const Copy& c, Report& r) {
  auto plain = open_file(s.dir / c.name, derive_subkey(s.key, kTrashLabel), kTrashLabel);
  if (!plain) return fail(std::move(plain).error());
  // A list of records: two levels above each record.
  if (!json_depth_within(std::string_view(*plain), kMaxRecordDepth + 2)) {
    wipe(*plain);
    return fail(AppError::json("nested too deeply"));
  }
  Json theirs = Json::parse(*plain, nullptr, false);
  wipe(*plain);
  if (theirs.is_discarded()) return fail(AppError::json("not a trash list"));
  auto mine = trash_list(s);
  if (!mine) return fail(std::move(mine).error());
  auto merged = merge_trash(*mine, theirs, "~" + c.parsed.stamp + "-" + c.parsed.device,
                            [&](const Json& item) { return held_live(s, item); });
  if (!merged) return fail(std::move(merged).error());
  if (*merged != *mine) VEYRA_TRY(trash_replace(s, *merged));
  VEYRA_TRY(remove_copy(s.dir / c.name));
  ++r.removed;
  return {};
}

std::string trimmed(std::string_view t) {
  constexpr std::string_view space = " \t\r\n";
  const auto from = t.find_first_not_of(space);
  if (from == std::string_view::npos) return {};
  return std::string(t.substr(from, t.find_last_not_of(space) - from + 1));
}

// A draft's words, trimmed; empty for anything that is not a draft.
std::string draft_words(const Json& draft) {
  auto text = draft.is_object() ? draft.find("text") : draft.end();
  if (!draft.is_object() || text == draft.end() || !text->is_string()) return {};
  return trimmed(text->get_ref<const std::string&>());
}

bool is_day(const Json& v) {
  if (!v.is_string()) return false;
  const std::string& d = v.get_ref<const std::string&>();
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  return true;
}

// Whether the entry a draft edits is stored with the draft's words (the edit was saved after all).
bool edit_is_saved(const VaultSession& s, const Json& draft, std::string_view words) {
  auto editing = draft.find("editing");
  auto original = draft.find("original");
  if (editing == draft.end() || !editing->is_string() || original == draft.end() ||
      !original->is_object())
    return false;
  const std::string& id = editing->get_ref<const std::string&>();
  auto date = draft.find("date");
  std::string day = date != draft.end() && is_day(*date) ? date->get<std::string>() : "";
  if (auto od = original->find("date"); day.empty() && od != original->end() && is_day(*od))
    day = od->get<std::string>();
  if (day.empty() || !check_entry_name(id, day)) return false;
  std::string aad(kEntriesLabel);
  aad.append("|").append(id);
  auto plain = open_file(s.dir / "entries" / (day + "_" + id + std::string(kExt)),
                         derive_subkey(s.key, kEntriesLabel), aad);
  if (!plain) return false;
  auto stored = parse_record(*plain);
  if (!stored) return false;
  std::string text = draft_words(*stored);
  const bool same = text == words;
  wipe(text);
  return same;
}

// Whether the words of another draft are held already: by the draft as it stands, or by the
// entry that draft edits.
Result<bool> draft_words_held(const VaultSession& s, const Json& theirs, std::string_view words) {
  if (words.empty()) return true;
  auto current = draft_read(s);
  if (!current) return fail(std::move(current).error());
  if (*current) {
    Json mine = Json::parse(**current, nullptr, false);
    wipe(**current);
    std::string own = draft_words(mine);
    const bool same = own == words;
    wipe(own);
    if (same) return true;
  }
  return edit_is_saved(s, theirs, words);
}

// The entry that keeps another draft's words.
Json entry_of_draft(const Json& draft, std::string words, const ConflictName& c) {
  std::string day = c.stamp.substr(0, 4) + "-" + c.stamp.substr(4, 2) + "-" + c.stamp.substr(6, 2);
  if (auto d = draft.find("date"); d != draft.end() && is_day(*d)) day = d->get<std::string>();
  Json mood = draft.value("mood", Json());
  if (!mood.is_number_integer() || mood.get<std::int64_t>() < 1 || mood.get<std::int64_t>() > 5)
    mood = 3;
  Json tags = Json::array();
  if (auto t = draft.find("tags"); t != draft.end() && t->is_array())
    for (const Json& tag : *t)
      if (tag.is_string() && tag != Json(kOtherVersionTag)) tags.push_back(tag);
  tags.push_back(kOtherVersionTag);
  Json entry = {{"id", "draft~" + c.stamp + "-" + c.device},
                {"date", std::move(day)},
                {"text", std::move(words)},
                {"mood", std::move(mood)},
                {"tags", std::move(tags)},
                {"metrics", nullptr}};
  Json photos = Json::array();
  if (auto a = draft.find("attachments"); a != draft.end() && a->is_array())
    for (const Json& id : *a)
      if (id.is_string() && is_photo_id(id.get_ref<const std::string&>())) photos.push_back(id);
  if (!photos.empty()) entry["attachments"] = std::move(photos);
  return entry;
}

// The draft is one record, and the synchronizer kept the later one under its name: that stays
// the draft. The copy's words, unless they are empty or held already (by the draft, or by the
// entry the copy edits), become an entry of their own tagged "other device": id
// "draft~STAMP-DEVICE" (the same on both devices), on the copy's day (else the day of the
// conflict), with its mood, tags and photos. Nothing written on either device is lost.
Result<void> merge_draft(const VaultSession& s, const Copy& c, Report& r) {
  auto plain = open_file(s.dir / c.name, derive_subkey(s.key, kDraftLabel), kDraftLabel);
  if (!plain) return fail(std::move(plain).error());
  auto theirs = parse_record(*plain);
  if (!theirs) return fail(std::move(theirs).error());
  auto text = theirs->find("text");
  if (text == theirs->end() || !text->is_string()) return fail(AppError::json("not a draft"));
  std::string words = draft_words(*theirs);
  auto held = draft_words_held(s, *theirs, words);
  if (!held) {
    wipe(words);
    return fail(std::move(held).error());
  }
  if (!*held) {
    Json entry = entry_of_draft(*theirs, std::move(words), c.parsed);
    if (auto why = entry_problem(entry)) return fail(AppError::json(*why));
    VEYRA_TRY(check_entry_name(entry["id"].get_ref<const std::string&>(),
                               entry["date"].get_ref<const std::string&>()));
    VEYRA_TRY(entry_save(s, entry));
    ++r.drafts;
  }
  wipe(words);
  VEYRA_TRY(remove_copy(s.dir / c.name));
  ++r.removed;
  return {};
}

}  // namespace

std::size_t count_conflict_copies(const fs::path& dir) {
  return copies_in(dir).size() + copies_in(dir / "entries").size() +
         copies_in(dir / "reflections").size() + copies_in(dir / kAttachmentsDir).size();
}

Result<Json> merge_conflict_copies(const VaultSession& s) {
  Report r;
  merge_entries(s, r);
  {
    Key32 sub = derive_subkey(s.key, kReflectionsLabel);
    for (const Copy& c : copies_in(s.dir / "reflections")) {
      auto done = merge_reflection(s, c, sub, r);
      if (!done) r.leave("reflections/" + c.name, done.error());
    }
  }
  {
    Key32 sub = derive_subkey(s.key, kAttachmentsLabel);
    for (const Copy& c : copies_in(s.dir / kAttachmentsDir)) {
      auto done = merge_photo(s, c, sub, r);
      if (!done) r.leave(std::string(kAttachmentsDir) + "/" + c.name, done.error());
    }
  }
  for (const Copy& c : copies_in(s.dir)) {
    Result<void> done = fail(AppError::vault("left for the user: not a record this vault merges"));
    for (const ListStore& ls : kLists)
      if (c.parsed.original == ls.file) done = merge_list(s, c, ls, r);
    if (c.parsed.original == "api_key.vrj") done = merge_api_key(s, c, r);
    if (c.parsed.original == kOutboxSealedFile) done = merge_outbox(s, c, r);
    if (c.parsed.original == kRouteFile) done = merge_route(s, c, r);
    if (c.parsed.original == kTrashFile) done = merge_trash_copy(s, c, r);
    if (c.parsed.original == kDraftFile) done = merge_draft(s, c, r);
    if (!done) r.leave(c.name, done.error());
  }
  return Json{{"entries", std::move(r.entries)},
              {"reflections", r.reflections},
              {"lists", std::move(r.lists)},
              {"drafts", r.drafts},
              {"removed", r.removed},
              {"left", std::move(r.left)}};
}

}  // namespace veyra::sync
