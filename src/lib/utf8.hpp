#pragma once
#include <string_view>

namespace veyra {
// Strict UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) noexcept;

// Removes Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view s) noexcept;
}  // namespace veyra
