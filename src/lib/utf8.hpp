#pragma once
#include <string_view>

namespace veyra {
// Strict UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) noexcept;
}
