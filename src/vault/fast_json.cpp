/*
 * Turns JSON text into a Json value in one forward pass by recursive descent. A single cursor
 * moves through the caller's text: value looks at the next byte and hands over to the reader for
 * that kind, and object and array call value again for what they hold. Any false return passes
 * straight up and ends the parse, so parse_json_fast gives either a complete value or nothing,
 * without a reason or position.
 */
#include "vault/fast_json.hpp"

#include <charconv>
#include <cstdint>

#include "lib/utf8.hpp"

namespace veyra {

namespace {

// Holds pointers into the caller's text rather than a copy, so the text must outlive the reader.
// The cursor never passes end_, and each read through it is preceded by a bounds check, since the
// text need not end in a null byte.
class Reader {
 public:
  explicit Reader(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

  bool document(Json& out) {
    if (!value(out, 0)) return false;
    skip_ws();
    // Only whitespace may follow the top-level value, so "1 2" is refused here.
    return p_ == end_;
  }

 private:
  // Bounds the recursion, and with it the stack used. The top-level container has depth 1, so 256
  // nested arrays are read and a 257th is refused.
  static constexpr int kMaxDepth = 256;
  const char* p_;
  const char* end_;

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    // The length is compared first because the view built next would otherwise reach past the end
    // on text such as "tr".
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  bool value(Json& out, int depth) {
    skip_ws();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      // The value is set before the word is checked, which does no harm because a mismatch
      // discards the whole result.
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    // Set before any member is read, so that "{}" yields an empty object and not a null.
    out = Json::object();
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      Json v;
      if (!value(v, depth)) return false;
      out[std::move(key)] =
          std::move(v);  // a repeated key keeps the last value, as the library does
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        // Back at the top a quote is required, so a comma before the closing brace fails.
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    out = Json::array();
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      Json v;
      // After a comma this also refuses "[1,]", because the bracket falls through to number, which
      // rejects it.
      if (!value(v, depth)) return false;
      out.push_back(std::move(v));
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Moves the cursor only when all four digits are good.
  bool hex4(std::uint32_t& cp) {
    if (end_ - p_ < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(p_[i]);
      if (d < 0) return false;
      cp = cp << 4 | static_cast<std::uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  // Example: 0x20AC takes the three-byte branch and becomes E2 82 AC.
  static void put_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | cp >> 6);
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | cp >> 12);
      s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | cp >> 18);
      s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // At an opening quote. Plain runs are copied whole and checked as UTF-8 in one pass.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ < end_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p_;
      }
      std::string_view plain(run, static_cast<std::size_t>(p_ - run));
      // A run stops only at an ASCII byte or the end of the text, so a valid multi-byte character
      // is never split between two runs.
      if (!is_valid_utf8(plain)) return false;
      out.append(plain);
      if (p_ == end_) return false;
      char c = *p_++;
      if (c == '"') return true;
      if (c != '\\' || p_ == end_) return false;  // a raw control character
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // lone low surrogate
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t lo = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            // Each half carries ten bits. For D83D DE00 this is 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  // JSON's number grammar checked by hand; the conversion itself is from_chars.
  bool number(Json& out) {
    const char* start = p_;
    const char* q = p_;
    bool negative = false, is_float = false;
    if (q < end_ && *q == '-') {
      negative = true;
      ++q;
    }
    if (q == end_) return false;
    // A leading zero stands alone: for "01" the number ends after the 0, and the caller then
    // refuses the 1.
    if (*q == '0') {
      ++q;
    } else if (*q >= '1' && *q <= '9') {
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    } else {
      return false;
    }
    if (q < end_ && *q == '.') {
      is_float = true;
      ++q;
      if (q == end_ || *q < '0' || *q > '9') return false;
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      is_float = true;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || *q < '0' || *q > '9') return false;
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    // From here start and q mark the exact token, and each conversion must consume all of it.
    p_ = q;
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto r = std::from_chars(start, q, v);
        if (r.ec != std::errc() || r.ptr != q)
          return false;  // out of range: let the library decide
        out = v;
      } else {
        // Non-negative integers are read unsigned, so values up to 18446744073709551615 stay
        // exact; one more fails the parse instead of turning into a double.
        std::uint64_t v = 0;
        auto r = std::from_chars(start, q, v);
        if (r.ec != std::errc() || r.ptr != q) return false;
        out = v;
      }
      return true;
    }
    // Any fraction or exponent leads here, so "1e2" becomes the double 100 and not an integer.
    double d = 0;
    auto r = std::from_chars(start, q, d);
    if (r.ec != std::errc() || r.ptr != q) return false;
    out = d;
    return true;
  }
};

}  // namespace

std::optional<Json> parse_json_fast(std::string_view text) {
  Json out;
  Reader r(text);
  if (!r.document(out)) return std::nullopt;
  return out;
}

}  // namespace veyra
