#pragma once
// Small text helpers shared by the readers and the segmenter. Inputs are valid UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace veyra::importer {

bool is_unicode_space_slow(char32_t c) noexcept;

// Unicode White_Space.
inline bool is_unicode_space(char32_t c) noexcept {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return is_unicode_space_slow(c);
}

// Both ends stripped of Unicode white space.
std::string_view trim(std::string_view s) noexcept;

// Lines cut at each line feed; a CR right before the LF is dropped; a final LF adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// Invalid sequences replaced by U+FFFD; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view s);

// The longest prefix of at most max_bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) noexcept;

// Byte length of the first n code points (or the whole text when it is shorter).
std::size_t utf8_prefix_chars(std::string_view s, std::size_t n) noexcept;

// Every run of three or more line feeds becomes exactly two.
std::string collapse_blank_runs(std::string_view s);

}  // namespace veyra::importer
