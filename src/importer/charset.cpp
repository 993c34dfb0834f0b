/*
 * Turns text in a named character set into UTF-8 with the help of ICU. charset_to_utf8 picks the
 * reading: UTF-8 names bypass ICU, a name that ICU opens is used as given, and other names go
 * through the fallbacks. The chosen converter goes to convert, which decodes to UTF-16, joins
 * surrogate pairs and writes the code points out through append_utf8. Each converter is opened for
 * one call and closed by its unique_ptr, so calls share no state.
 */
#include "importer/charset.hpp"

#include <unicode/ucnv.h>

#include <memory>

#include "importer/text.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(std::string_view charset) {
  if (charset.empty() || charset.size() > 64) return nullptr;
  std::string name(charset);
  // c_str() ends at the first NUL, so a name with one inside would be looked up as its shorter
  // front part.
  if (name.find('\0') != std::string::npos) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return c;
}

bool is_utf8_name(std::string_view charset) {
  std::string lower;
  // Setting bit 0x20 lowers ASCII letters and leaves digits alone, so "UTF-8" and "utf_8" both
  // come out as "utf8".
  for (char ch : charset)
    if (ch != '-' && ch != '_') lower.push_back(static_cast<char>(ch | 0x20));
  return lower == "utf8";
}

std::string convert(UConverter* from, std::string_view bytes) {
  // Through UTF-16, then out as UTF-8; every unmappable byte becomes U+FFFD.
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  std::u16string wide(bytes.size() * 2 + 16, u'\0');
  const char* src = bytes.data();
  const char* src_end = bytes.data() + bytes.size();
  std::size_t used = 0;
  for (;;) {
    // The pointers are taken anew on each pass because resize may move the buffer. src keeps its
    // place and used marks the output's end, so a pass after an overflow resumes where the last
    // one stopped.
    UChar* dst = reinterpret_cast<UChar*>(wide.data()) + used;
    UChar* dst_end = reinterpret_cast<UChar*>(wide.data()) + wide.size();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(from, &dst, dst_end, &src, src_end, nullptr, true, &status);
    used = static_cast<std::size_t>(dst - reinterpret_cast<UChar*>(wide.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      wide.resize(wide.size() * 2);
      continue;
    }
    break;
  }
  if (U_FAILURE(status)) return to_valid_utf8(bytes);
  wide.resize(used);
  std::string out;
  out.reserve(wide.size() * 3 / 2);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // A NUL the set maps stays one; append_utf8 turns it into U+FFFD.
    if (c == 0)
      out.push_back('\0');
    else
      append_utf8(out, c);
  }
  return out;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool charset_known(std::string_view charset) { return open_converter(charset) != nullptr; }

std::string charset_to_utf8(std::string_view bytes, std::string_view charset) {
  if (is_utf8_name(charset)) return to_valid_utf8(bytes);
  if (bytes.empty()) return {};
  Converter c = open_converter(charset);
  if (!c) {
    // Validity is tested before windows-1252 is tried, because a single-byte set would also accept
    // UTF-8 input and split each multi-byte character into several wrong ones.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    c = open_converter("windows-1252");
    if (!c) return to_valid_utf8(bytes);
  }
  return convert(c.get(), bytes);
}

}  // namespace veyra::importer
