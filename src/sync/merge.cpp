#include "sync/merge.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "lib/json.hpp"

namespace veyra::sync {

namespace {

Result<Json> parse_list(std::string_view text, const char* which) {
  Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded() || !v.is_array())
    return fail(AppError::json(std::string("the ") + which + " version is not a list"));
  for (const Json& item : v)
    if (!item.is_object())
      return fail(AppError::json(std::string("the ") + which + " version holds a non-object item"));
  return v;
}

const std::string* id_of(const Json& item) {
  auto it = item.find("id");
  return it != item.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// How far a letter has travelled: a later stage is the truth of one that was sent.
int letter_stage(const Json& item) {
  auto it = item.find("status");
  const std::string status = it != item.end() && it->is_string() ? it->get<std::string>() : "";
  int stage = status == "delivered" ? 3 : status == "queued" ? 2 : status == "held" ? 1 : 0;
  // A serverId lifts a letter to at least 2, so a held letter with one outranks a held letter
  // without, 2 against 1.
  if (stage < 2 && item.contains("serverId")) stage = 2;
  return stage;
}

// What a trash item is: its kind, its record's id and, for an entry, its date (entries are
// filed by both). Nothing for an item that is not a deleted record.
std::optional<std::string> trash_key(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  auto kind = item.find("kind");
  auto record = item.find("record");
  if (kind == item.end() || !kind->is_string() || record == item.end() || !record->is_object())
    return std::nullopt;
  const std::string& k = kind->get_ref<const std::string&>();
  if (k != "entry" && k != "reflection") return std::nullopt;
  const std::string* id = id_of(*record);
  if (id == nullptr) return std::nullopt;
  std::string key = k + '\x1f' + *id;
  if (k == "reflection") return key;
  auto date = record->find("date");
  if (date == record->end() || !date->is_string()) return std::nullopt;
  return key + '\x1f' + date->get<std::string>();
}

std::int64_t deleted_at(const Json& item) {
  auto at = item.is_object() ? item.find("deleted_at") : item.end();
  if (!item.is_object() || at == item.end() || !at->is_number_integer())
    return std::numeric_limits<std::int64_t>::min();
  return at->get<std::int64_t>();
}

// The earlier deletion of a record the other device deleted too, kept under an id of its own.
void make_other_version(Json& item, std::string_view suffix) {
  Json& record = item["record"];
  record["id"] = record["id"].get<std::string>() + std::string(suffix);
  if (item["kind"] != "entry") return;
  Json& tags = record["tags"];
  if (!tags.is_array()) tags = Json::array();
  if (std::find(tags.begin(), tags.end(), Json(kOtherVersionTag)) == tags.end())
    tags.push_back(kOtherVersionTag);
}

}  // namespace

Result<Json> merge_trash(const Json& current, const Json& other, std::string_view other_suffix,
                         const std::function<bool(const Json&)>& restored) {
  if (!current.is_array()) return fail(AppError::json("the current trash is not a list"));
  if (!other.is_array()) return fail(AppError::json("the other trash is not a list"));
  for (const Json& item : other)
    if (!trash_key(item) || deleted_at(item) == std::numeric_limits<std::int64_t>::min())
      return fail(AppError::json("the other trash holds an item that is no deleted record"));

  Json out = current;
  std::unordered_map<std::string, std::size_t> at;  // key -> index in out
  for (std::size_t i = 0; i < out.size(); ++i)
    if (auto key = trash_key(out[i])) at.emplace(std::move(*key), i);
  bool changed = false;
  auto later = [&](Json& there, const Json& item) {
    if (deleted_at(item) <= deleted_at(there)) return;
    there["deleted_at"] = item["deleted_at"];
    changed = true;
  };
  // Puts an item in unless an equal one is there already (a merge run twice).
  auto add = [&](Json item) {
    std::string key = *trash_key(item);
    if (auto found = at.find(key); found != at.end()) {
      Json& there = out[found->second];
      if (there["record"] == item["record"]) return later(there, item);
    }
    at[key] = out.size();
    out.push_back(std::move(item));
    changed = true;
  };

  for (const Json& item : other) {
    auto found = at.find(*trash_key(item));
    if (found == at.end()) {
      if (!restored(item)) add(item);
      continue;
    }
    Json& mine = out[found->second];
    if (mine["record"] == item["record"]) {
      later(mine, item);
      continue;
    }
    // Two versions deleted: the later keeps the id, neither is lost.
    Json earlier = item;
    if (deleted_at(item) > deleted_at(mine)) std::swap(earlier, mine);
    make_other_version(earlier, other_suffix);
    add(std::move(earlier));
    changed = true;
  }
  // Nothing new: the list as it was, so a merge both devices run writes nothing.
  if (!changed) return current;
  auto& list = out.get_ref<Json::array_t&>();
  std::stable_sort(list.begin(), list.end(),
                   [](const Json& a, const Json& b) { return deleted_at(a) > deleted_at(b); });
  return out;
}

Result<std::string> merge_lists(std::string_view current, std::string_view other, ListKind kind) {
  auto mine = parse_list(current, "current");
  if (!mine) return fail(std::move(mine).error());
  auto theirs = parse_list(other, "other");
  if (!theirs) return fail(std::move(theirs).error());

  Json out = std::move(*mine);
  std::unordered_map<std::string, std::size_t> at;  // id -> index in out
  for (std::size_t i = 0; i < out.size(); ++i)
    if (const std::string* id = id_of(out[i])) at.emplace(*id, i);

  for (Json& item : *theirs) {
    const std::string* id = id_of(item);
    if (id == nullptr) {
      bool held = false;
      // out also holds items appended by this loop, so equal items without an id in the other list
      // are added once.
      for (const Json& o : out) held = held || o == item;
      if (!held) out.push_back(std::move(item));
      continue;
    }
    auto found = at.find(*id);
    if (found == at.end()) {
      // Must come before the push: id points into item, which is moved from there, and out.size()
      // is the new item's index only until then.
      at.emplace(*id, out.size());
      out.push_back(std::move(item));
    } else if (kind == ListKind::LetterQueue &&
               letter_stage(item) > letter_stage(out[found->second])) {
      // Replaced in place, so the index stays right; a tie, such as queued on both sides, keeps
      // the current letter.
      out[found->second] = std::move(item);
    }
  }
  return out.dump();
}

}  // namespace veyra::sync
