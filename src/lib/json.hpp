#pragma once
// The JSON types of the backend and the one nesting bound.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veyra {

// Arguments and answers keep their members in insertion order, so an answer reads in the order
// its fields are documented. Where a peer wants members in the byte order of their names, build
// that body as a SortedJson.
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// Copying, comparing or writing a JSON value recurses once per level, so every value that comes
// from outside (a request, a stored record, a server's answer) is refused when it nests deeper.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Overwrites the characters of every string value in `value` (member names are left), so a
// request's or an answer's words do not stay in memory after the value goes.
void wipe_strings(Json& value) noexcept;

// True when no array or object in `text` is nested deeper than `max_depth`. Only brackets outside
// strings count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth) noexcept;

}  // namespace veyra
