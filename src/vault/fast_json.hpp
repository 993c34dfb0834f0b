#pragma once
// A strict JSON reader for the listing's hot path: the library's own reader spends most of a
// 10,000-entry listing scanning text one character at a time.
#include <optional>
#include <string_view>

#include "lib/json.hpp"

namespace veyra {

// The same value Json::parse would give (members in document order), or nothing when the text is
// not plain valid JSON (or is beyond what this reader handles: huge numbers, deep nesting). Callers
// fall back to the library for a verdict and its message.
std::optional<Json> parse_json_fast(std::string_view text);

}  // namespace veyra
