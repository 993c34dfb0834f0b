#pragma once
// Item-by-item merges of the list stores (todos, goals, the letter queue) when two devices
// changed one list while apart. Nothing is lost: an item either side holds is in the result.
#include <functional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/json.hpp"

namespace veyra::sync {

enum class ListKind {
  Checklist,    // todos and goals: {id, text, done, created}
  LetterQueue,  // letters: an item further along (held, queued, delivered) is never set back
};

// Both texts are JSON lists of objects with an "id". `current` is the version that kept the
// record's name, `other` the conflict copy. Items are matched by id; an id both hold keeps the
// current version (for letters, the one further along); items only the copy holds follow in their
// own order. Items without an id are kept unless the current list holds an equal one. The merge
// does not depend on which device runs it, so both devices write the same list.
// A text that is not such a list is refused (Json error) and nothing is merged.
[[nodiscard]] Result<std::string> merge_lists(std::string_view current, std::string_view other,
                                              ListKind kind);

// The tag that marks the entry made from the other device's version of an entry.
inline constexpr std::string_view kOtherVersionTag = "other device";

// Two devices' trash lists ([{"kind", "deleted_at", "record"}]): what either deleted stays
// deleted. An item is named by its kind and record id (and an entry's date). One both hold with
// equal records is one item with the later `deleted_at`; with different records the later
// deletion keeps the id and the earlier stays beside it under the id followed by `other_suffix`
// (an entry also tagged "other device"), so restoring brings back both versions. Every
// `deleted_at` is kept as it was, and with it each item's expiry. An item only `other` holds for
// which `restored` is true (the vault holds that very record again) is left out. The latest
// deleted come first. An `other` that is not such a list is refused (Json error).
[[nodiscard]] Result<Json> merge_trash(const Json& current, const Json& other,
                                       std::string_view other_suffix,
                                       const std::function<bool(const Json&)>& restored);

}  // namespace veyra::sync
