#pragma once
// Copying or writing a JSON value recurses once per nesting level, so a value that is passed on
// from a server must be shallow enough not to exhaust a thread's stack.
#include <cstddef>
#include <string_view>

namespace veyra::net {

inline constexpr std::size_t kMaxJsonDepth = 512;

// True when no array or object in `text` is nested deeper than `max_depth`. Only brackets outside
// strings count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth) noexcept;

}  // namespace veyra::net
