/*
 * Trims, splits, measures and repairs UTF-8 text, using ICU where whole characters must be
 * decoded. The trimming, splitting and prefix helpers return views into their argument, so the
 * caller's buffer must outlive the result. The repair and blank-run helpers build new strings
 * instead.
 */
#include "importer/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace veyra::importer {

bool is_unicode_space_slow(char32_t c) noexcept {
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  std::int32_t begin = 0;
  while (begin < len) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, len, c);
    // ICU reports an ill-formed sequence as a negative value; trimming stops there and keeps the
    // bytes.
    if (c < 0 || !is_unicode_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::int32_t end = len;
  while (end > begin) {
    // end moves only once the character before it proves to be white space. begin is the lower
    // bound, so text that is all white space is not scanned again.
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(p, begin, prev, c);
    if (c < 0 || !is_unicode_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::size_t end = nl;
    // The end > pos test keeps the CR check inside this line: "a\r\n\nb" gives "a", "" and "b".
    if (end > pos && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(pos, end - pos));
    pos = nl + 1;
  }
  return lines;
}

std::string to_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  std::string out;
  out.reserve(s.size());
  std::int32_t i = 0;
  while (i < len) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i++]));
      continue;
    }
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    // U8_NEXT has already moved i past the bad bytes, so the loop advances on this path too.
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.data() + start, static_cast<std::size_t>(i - start));
  }
  return out;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) noexcept {
  if (s.size() <= max_bytes) return s;
  std::size_t n = max_bytes;
  // Back off continuation bytes so the cut lands before the character it would split.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::size_t utf8_prefix_chars(std::string_view s, std::size_t n) noexcept {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) return i;
      ++seen;
    }
  }
  return i;
}

std::string collapse_blank_runs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\n') {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && s[j] == '\n') ++j;
    // Four line feeds become two, while one or two stay. A blank or CR between them breaks the
    // run.
    out.append(j - i >= 3 ? 2 : j - i, '\n');
    i = j;
  }
  return out;
}

}  // namespace veyra::importer
