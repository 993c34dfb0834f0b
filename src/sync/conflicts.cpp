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
    if (!done) r.leave(c.name, done.error());
  }
  return Json{{"entries", std::move(r.entries)},
              {"reflections", r.reflections},
              {"lists", std::move(r.lists)},
              {"removed", r.removed},
              {"left", std::move(r.left)}};
}

}  // namespace veyra::sync
