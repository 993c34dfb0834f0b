/*
 * Validates UTF-8 strictly and trims Unicode white space from both ends of a text. The validator
 * rebuilds each code point to range-check it. The trimmer decodes without checking, so it relies
 * on its input being valid UTF-8, and it returns a view into the caller's bytes.
 */
#include "lib/utf8.hpp"

#include <cstdint>

namespace veyra {

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence starting at s[i] and its code point (input is valid UTF-8).
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Shortens a sequence cut off by the end of the text, so the loop below cannot read past it.
  if (i + n > s.size()) n = s.size() - i;
  // The mask keeps the lead byte's payload bits: for n = 3 it is 0x0F, so E3 80 80 gives 0x3000.
  cp = n == 1 ? b : static_cast<char32_t>(b & (0x7F >> n));
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // Counts the continuation bytes after the lead, so the whole sequence is n + 1 bytes.
    int n;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else
      return false;
    if (end - p <= n) {
      if (end - p < n + 1) return false;
    }
    for (int i = 1; i <= n; ++i) {
      unsigned cc = p[i];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses a code point that fits a shorter form: C0 80 decodes to 0 with n = 1, below 0x80.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view s) noexcept {
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp = 0;
    std::size_t n = decode_at(s, start, cp);
    if (!is_unicode_space(cp)) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Steps back over continuation bytes to the lead: in 41 E3 80 80 begin goes from 3 to 1, and
    // the whole space is cut at once.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    char32_t cp = 0;
    decode_at(s, begin, cp);
    if (!is_unicode_space(cp)) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

}  // namespace veyra
