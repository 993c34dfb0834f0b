#pragma once
// Text in a named character set (a MIME charset, a Windows code page) brought to UTF-8 via ICU.
#include <string>
#include <string_view>

namespace veyra::importer {

// Bytes the set cannot map become U+FFFD. An unknown set, or none, reads the bytes as UTF-8 when
// they are valid UTF-8 and as windows-1252 otherwise (mail that lies about its charset mostly
// means one of the two).
std::string charset_to_utf8(std::string_view bytes, std::string_view charset);

// One code point as UTF-8; NUL, surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t c);

// True when ICU knows the set by this name.
bool charset_known(std::string_view charset);

}  // namespace veyra::importer
