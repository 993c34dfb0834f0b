#pragma once
// Item-by-item merges of the list stores (todos, goals, the letter queue) when two devices
// changed one list while apart. Nothing is lost: an item either side holds is in the result.
#include <string>
#include <string_view>

#include "lib/error.hpp"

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

}  // namespace veyra::sync
