/*
 * Joins two JSON lists into one by item id. Both texts are parsed and checked in full before
 * anything is joined; the current list then becomes the output, with an index from id to position,
 * and the other list's items are skipped, appended or put in an existing place one by one.
 */
#include "sync/merge.hpp"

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

}  // namespace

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
