/*
 * Turns raw mail bytes into dated text entries. read_mail gets its messages one by one from
 * each_mbox_message; parse_message reads each one's headers, and entity_text walks its possibly
 * nested parts to pick the readable text. Per part the order is fixed: transfer encoding, then
 * charset, then line ends, then flowed lines or HTML. Entities and parts are views into the raw
 * message, so that buffer must outlive them. Damaged input is kept or skipped piece by piece,
 * never reported as an error.
 */
#include "importer/mail.hpp"

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "importer/charset.hpp"
#include "importer/dates.hpp"
#include "importer/regex.hpp"
#include "importer/segment.hpp"
#include "importer/text.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

// Deeper nesting than any mail program writes: past it a part is left unread.
constexpr int kMaxDepth = 24;

// Touches ASCII letters only, so the bytes of UTF-8 characters pass through unchanged and the
// result does not depend on the locale.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower_ascii(s[i]) != lower_ascii(prefix[i])) return false;
  return true;
}

// Gives -1 for anything but a hex digit, so callers must test the sign before they combine digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view ascii_trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// One line at `pos` (without its LF or CR LF); pos moves past the line end.
std::string_view next_line(std::string_view s, std::size_t& pos) {
  // Needs pos <= s.size(). Each call on a non-empty rest moves pos forward, which is what ends the
  // callers' loops; at the very end it gives an empty line.
  std::size_t nl = s.find('\n', pos);
  std::size_t end = nl == std::string_view::npos ? s.size() : nl;
  std::string_view line = s.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = nl == std::string_view::npos ? s.size() : nl + 1;
  return line;
}

// A field name is one or more printable ASCII characters with no space before the colon: "Date: x"
// passes, "Hello there: x" fails on its space and ": x" on its empty name.
bool is_header_line(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c <= 32 || c >= 127) return false;
  }
  return true;
}

struct Header {
  std::string name;  // lower-cased
  std::string value;
};

// The headers own their text, while body is a view into the raw bytes given to split_entity.
struct Entity {
  std::vector<Header> headers;
  std::string_view body;

  // The name must be given in lower case, as the stored names are. Of repeated headers the first
  // one wins.
  const std::string* get(std::string_view name) const {
    for (const Header& h : headers)
      if (h.name == name) return &h.value;
    return nullptr;
  }
};

// Headers of any length, folded lines unfolded, up to the first empty line.
Entity split_entity(std::string_view raw) {
  Entity e;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t start = pos;
    std::string_view line = next_line(raw, pos);
    if (line.empty()) {
      e.body = raw.substr(pos);
      return e;
    }
    // A folded line joins the header above with one space: "Subject: a" followed by " b" gives "a
    // b". A line of blanks alone also lands here, so only a truly empty line ends the headers.
    // With no header yet, an indented line falls through and starts the body.
    if ((line.front() == ' ' || line.front() == '\t') && !e.headers.empty()) {
      e.headers.back().value += ' ';
      e.headers.back().value += ascii_trim(line);
      continue;
    }
    if (!is_header_line(line)) {
      // No blank line before the text: the body starts at the first line that is no header.
      e.body = raw.substr(start);
      return e;
    }
    std::size_t colon = line.find(':');
    e.headers.push_back(
        {lower(line.substr(0, colon)), std::string(ascii_trim(line.substr(colon + 1)))});
  }
  // The input ended inside the headers, so the body stays empty.
  return e;
}

// The defaults describe a part without a Content-Type header; an empty charset means none was
// named.
struct ContentType {
  std::string type = "text/plain";
  std::string charset;
  std::string boundary;
  bool flowed = false;
  bool delsp = false;
};

// "type/sub; name=value; name=\"quoted; value\"": parameters by lower-cased name.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view v,
                                                            std::string& first) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  // Reads one segment and leaves i after its ';'. A ';' inside quotes does not end it, and a
  // backslash escapes only there: from text/plain; name="a;b" the segments are text/plain and
  // name=a;b.
  auto read_until_semicolon = [&](bool keep_quotes) {
    std::string s;
    bool quoted = false;
    for (; i < v.size(); ++i) {
      char c = v[i];
      if (quoted) {
        if (c == '\\' && i + 1 < v.size()) {
          s.push_back(v[++i]);
        } else if (c == '"') {
          quoted = false;
        } else {
          s.push_back(c);
        }
      } else if (c == '"') {
        quoted = true;
        if (keep_quotes) s.push_back(c);
      } else if (c == ';') {
        break;
      } else {
        s.push_back(c);
      }
    }
    if (i < v.size()) ++i;  // the ';'
    return s;
  };
  first = std::string(ascii_trim(read_until_semicolon(true)));
  while (i < v.size()) {
    std::string p = read_until_semicolon(false);
    std::size_t eq = p.find('=');
    // Segments without '=', such as the empty one after a trailing ';', are dropped.
    if (eq == std::string::npos) continue;
    out.emplace_back(lower(ascii_trim(std::string_view(p).substr(0, eq))),
                     std::string(ascii_trim(std::string_view(p).substr(eq + 1))));
  }
  return out;
}

ContentType content_type(const Entity& e, std::string_view default_type) {
  ContentType ct;
  ct.type = default_type;
  const std::string* v = e.get("content-type");
  if (v == nullptr) return ct;
  std::string first;
  // Values keep their case, which matters for the boundary since split_parts compares it byte for
  // byte. A repeated parameter overwrites the earlier one.
  for (auto& [name, value] : parameters(*v, first)) {
    if (name == "charset") ct.charset = value;
    if (name == "boundary") ct.boundary = value;
    if (name == "format") ct.flowed = lower(value) == "flowed";
    if (name == "delsp") ct.delsp = lower(value) == "yes";
  }
  std::string type = lower(first);
  // A value without a slash is no usable type: the default type stays, but the parameters read
  // above still count.
  if (type.find('/') != std::string::npos) ct.type = type;
  return ct;
}

// Only an explicit "attachment" counts; a part marked inline, or with no disposition at all, is
// still read as text.
bool is_attachment(const Entity& e) {
  const std::string* d = e.get("content-disposition");
  if (d == nullptr) return false;
  std::string first;
  (void)parameters(*d, first);
  return lower(first) == "attachment";
}

std::string transfer_decoded(const Entity& e) {
  const std::string* cte = e.get("content-transfer-encoding");
  std::string enc = cte ? lower(ascii_trim(*cte)) : std::string();
  if (enc == "quoted-printable") return decode_quoted_printable(e.body);
  if (enc == "base64") return decode_base64_lenient(e.body);
  // 7bit, 8bit, binary, unknown and absent encodings all mean the bytes stand as they are.
  return std::string(e.body);
}

// RFC 3676: a line ending in a space goes on in the next one.
std::string unflow(std::string_view text, bool delsp) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = next_line(text, pos);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);  // space-stuffing
    // "one " and "two" become "one two", or "onetwo" with delsp, where the trailing space is only
    // a marker. The signature line "-- " ends in a space too, yet must keep its line break. The
    // stuffed space has to go first, so that a line holding nothing else counts as empty and not
    // as soft.
    bool soft = !line.empty() && line.back() == ' ' && line != "-- ";
    if (soft && delsp) line.remove_suffix(1);
    out.append(line);
    if (!soft) out.push_back('\n');
  }
  return out;
}

// Line ends as one line feed, whatever the sender's program wrote.
std::string lf_only(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // CR LF gives one line feed, and so does a lone CR.
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The order of the values is used: entity_text compares kinds with > and std::max, so None must
// stay lowest and Plain highest.
enum class Kind { None, Html, Plain };
struct PartText {
  std::string text;
  Kind kind = Kind::None;
};

// Line starts of a multipart body's parts, between "--boundary" lines, up to "--boundary--".
std::vector<std::string_view> split_parts(std::string_view body, std::string_view boundary) {
  std::vector<std::string_view> parts;
  const std::string delim = "--" + std::string(boundary);
  std::size_t pos = 0;
  // Unset until the first delimiter line, which is how the preamble is left out; text after the
  // closing delimiter goes unread because the function returns there.
  std::optional<std::size_t> part_start;
  while (pos < body.size()) {
    std::size_t line_start = pos;
    std::string_view line = next_line(body, pos);
    if (line.substr(0, delim.size()) != delim) continue;
    std::string_view rest = ascii_trim(line.substr(delim.size()));
    bool closing = rest == "--";
    // More text after the delimiter means another boundary that merely begins alike: with boundary
    // "a", the line "--ab" is ordinary content. White space after the delimiter is accepted.
    if (!closing && !rest.empty()) continue;
    if (part_start) {
      // The line break before the delimiter belongs to it.
      std::size_t end = line_start;
      // The checks against *part_start keep an empty part, two delimiters in a row, from giving a
      // negative length. One LF and then one CR come off, so further empty lines at the end stay
      // with the part.
      if (end > *part_start && body[end - 1] == '\n') --end;
      if (end > *part_start && body[end - 1] == '\r') --end;
      parts.push_back(body.substr(*part_start, end - *part_start));
    }
    if (closing) return parts;
    part_start = pos;
  }
  // A body cut short before its closing delimiter keeps its last part.
  if (part_start && *part_start < body.size()) parts.push_back(body.substr(*part_start));
  return parts;
}

// Calls itself for every part of a multipart, with depth counting the levels. Kind::None means
// there is nothing to read here, as for attachments and types it does not handle, and the calling
// level drops such a result. default_type is what a part without its own Content-Type is taken
// for.
PartText entity_text(std::string_view raw, int depth, std::string_view default_type) {
  Entity e = split_entity(raw);
  ContentType ct = content_type(e, default_type);
  if (ct.type.rfind("multipart/", 0) == 0 && !ct.boundary.empty()) {
    if (depth >= kMaxDepth) return {};
    std::string_view sub_default = ct.type == "multipart/digest" ? "message/rfc822" : "text/plain";
    std::vector<PartText> texts;
    for (std::string_view part : split_parts(e.body, ct.boundary)) {
      PartText t = entity_text(part, depth + 1, sub_default);
      // Blank parts are dropped before the choice below, so an empty plain text alternative cannot
      // win over an HTML one that has content.
      if (t.kind != Kind::None && !ascii_trim(t.text).empty()) texts.push_back(std::move(t));
    }
    if (ct.type == "multipart/alternative") {
      // The plain text the sender wrote wins over its HTML rendering.
      PartText* best = nullptr;
      // Strictly greater, so of two parts of equal kind the first stays. best points into texts,
      // which must not grow from here on.
      for (PartText& t : texts)
        if (best == nullptr || t.kind > best->kind) best = &t;
      return best ? std::move(*best) : PartText{};
    }
    PartText all;
    // Other multiparts show all their readable parts in order, a blank line between them. The
    // result takes the highest kind found, so a mix of HTML and plain text counts as Plain when an
    // enclosing alternative compares it.
    for (PartText& t : texts) {
      if (!all.text.empty()) all.text += "\n\n";
      all.text += ascii_trim(t.text);
      all.kind = std::max(all.kind, t.kind);
    }
    return all;
  }
  if (is_attachment(e)) return {};
  // A multipart without its boundary cannot be cut: its body is read as the text it holds.
  if (ct.type == "text/plain" || ct.type == "text" || ct.type.rfind("multipart/", 0) == 0) {
    // The order matters: the charset describes the bytes after transfer decoding, and line ends
    // can be found reliably only once the text is UTF-8, since in UTF-16 a CR is two bytes.
    std::string text = lf_only(charset_to_utf8(transfer_decoded(e), ct.charset));
    if (ct.flowed) text = unflow(text, ct.delsp);
    return {std::move(text), Kind::Plain};
  }
  if (ct.type == "text/html")
    return {html_to_text(lf_only(charset_to_utf8(transfer_decoded(e), ct.charset))), Kind::Html};
  return {};
}

std::string header_text(const Entity& e, std::string_view name) {
  const std::string* v = e.get(name);
  return v ? decode_header_words(*v) : std::string();
}

// Passes repeat until one removes nothing, because prefixes pile up: "Re: FW: re: Lunch" loses one
// per pass and ends as "Lunch". Trimming at the top of each pass uncovers the next prefix.
std::string strip_reply_prefixes(std::string_view subject) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"re:", "fwd:", "fw:", "aw:"};
  for (bool again = true; again;) {
    again = false;
    subject = ascii_trim(subject);
    for (std::string_view p : kPrefixes)
      if (starts_with_nocase(subject, p)) {
        subject.remove_prefix(p.size());
        again = true;
      }
  }
  return std::string(subject);
}

// What the writer wrote: quoted replies ("> ..." and all below "On ... wrote:") are left out.
std::string own_words(std::string_view body) {
  // Static, so the pattern is compiled once. It has to match a whole trimmed line, so "on" and
  // "wrote:" within a longer sentence do not end the text.
  static const Regex opener(R"((?i)^\s*on\s.+\bwrote:\s*$)", PCRE2_DOLLAR_ENDONLY);
  Regex::Match m(opener);
  std::string kept;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::string_view line = next_line(body, pos);
    std::string_view t = trim(line);
    // Ends the loop, so everything below the opener goes, quoted or not. "Yes!", "> ok?", "On
    // Monday Ann wrote:" and what follows leave just "Yes!".
    if (m.run(t)) break;
    // The test uses the trimmed line, so an indented ">" counts as a quote too, while kept lines
    // retain their own indentation.
    if (!t.empty() && t.front() == '>') continue;
    kept.append(line);
    kept.push_back('\n');
  }
  return std::string(trim(collapse_blank_runs(kept)));
}

// "&amp;", "&#8217;", "&#x2019;" and the names mail programs write; any other stays as written.
std::size_t html_entity(std::string_view s, std::size_t amp, std::string& out) {
  std::size_t semi = s.find(';', amp + 1);
  // Returns how many characters were used, from '&' through ';', or 0 to let the caller write the
  // '&' as it stands. The length limit keeps a bare '&' from pairing with a semicolon far along in
  // the text.
  if (semi == std::string_view::npos || semi - amp > 10) return 0;
  std::string_view name = s.substr(amp + 1, semi - amp - 1);
  if (name.size() >= 2 && name[0] == '#') {
    char32_t v = 0;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view num = name.substr(hex ? 2 : 1);
    if (num.empty()) return 0;
    for (char c : num) {
      int d = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (d < 0) return 0;
      v = v * (hex ? 16 : 10) + static_cast<char32_t>(d);
      // Once past the last code point the value is pinned to 0x110000, so a long run of digits
      // cannot wrap round to a valid character: the next step is at most 0x110000 * 16 + 15, which
      // fits in 32 bits.
      if (v > 0x10FFFF) v = 0x110000;
    }
    append_utf8(out, v);
    return semi + 1 - amp;
  }
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"amp", "&"},         {"lt", "<"},          {"gt", ">"},          {"quot", "\""},
      {"apos", "'"},        {"nbsp", " "},        {"rsquo", "\u2019"},  {"lsquo", "\u2018"},
      {"rdquo", "\u201D"},  {"ldquo", "\u201C"},  {"mdash", "\u2014"},  {"ndash", "\u2013"},
      {"hellip", "\u2026"}, {"copy", "\u00A9"},   {"eacute", "\u00E9"}, {"egrave", "\u00E8"},
      {"agrave", "\u00E0"}, {"uuml", "\u00FC"},   {"ouml", "\u00F6"},   {"auml", "\u00E4"},
      {"szlig", "\u00DF"},  {"ccedil", "\u00E7"}, {"bull", "\u2022"},   {"euro", "\u20AC"},
  };
  // Names are matched with their case, unlike the x of a hex reference.
  for (const auto& [n, v] : kNames)
    if (name == n) {
      out.append(v);
      return semi + 1 - amp;
    }
  return 0;
}

}  // namespace

std::string decode_quoted_printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '=') {
      out.push_back(c);
      continue;
    }
    // A soft line break: "=" at a line's end, perhaps with white space a relay added after it.
    std::size_t j = i + 1;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    if (j < s.size() && (s[j] == '\n' || s[j] == '\r')) {
      if (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ++j;
      // j is on the last character of the line end, and the loop's ++i steps past it.
      i = j;
      continue;
    }
    // An "=" with nothing but blanks after it up to the end of the input is a soft break cut
    // short, and is dropped.
    if (j == s.size()) break;
    int hi = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
    // "=C3" gives 12 * 16 + 3 = 195, one byte. The result is raw bytes in the part's charset, not
    // yet UTF-8.
    if (hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back('=');  // not an escape: kept as written
    }
  }
  return out;
}

std::string decode_base64_lenient(std::string_view s) {
  std::string out;
  out.reserve(s.size() / 4 * 3);
  // Collects six bits per character and gives out a byte as soon as eight are there. "TWE=": T
  // (19) and W (22) make 12 bits, whose top eight are 77, "M"; the four left over and E (4) make
  // 10, giving 97, "a"; the "=" stops it with two bits unused. Older bits shift out of the
  // unsigned acc without harm.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+' || c == '-')
      v = 62;
    else if (c == '/' || c == '_')
      v = 63;
    else if (c == '=')
      break;
    else
      continue;  // line breaks and anything else a relay put in
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Goes over the value in three kinds of pieces: encoded words of the form =?charset?B or Q?text?=,
// white space, which is held back until the next piece shows whether it counts, and plain runs. A
// malformed encoded word is treated as a plain run.
std::string decode_header_words(std::string_view value) {
  std::string out;
  std::string pending_space;  // white space between two encoded words is dropped
  bool last_was_word = false;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value.substr(i, 2) == "=?") {
      std::size_t q1 = value.find('?', i + 2);
      std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
      // The end is looked for only after the third '?'. In =?utf-8?Q?=C3=A9?= that '?' and the "="
      // of "=C3" would otherwise pass for the closing "?=".
      std::size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
      // The encoding must be exactly one character long.
      if (end != std::string_view::npos && q2 == q1 + 2) {
        std::string_view charset = value.substr(i + 2, q1 - i - 2);
        charset = charset.substr(0, charset.find('*'));  // RFC 2231 language
        char enc = lower_ascii(value[q1 + 1]);
        std::string_view text = value.substr(q2 + 1, end - q2 - 1);
        std::string bytes;
        if (enc == 'b') {
          bytes = decode_base64_lenient(text);
        } else if (enc == 'q') {
          std::string t(text);
          // Underscores stand for spaces and must be replaced before decoding, so that an escaped
          // "=5F" still comes out as a real underscore.
          for (char& c : t)
            if (c == '_') c = ' ';
          bytes = decode_quoted_printable(t);
        }
        if (enc == 'b' || enc == 'q') {
          // White space does not reset last_was_word, so two encoded words "a" and "b" with a
          // space between them give "ab", while a space between a plain word and an encoded one is
          // kept.
          if (!last_was_word) out += pending_space;
          pending_space.clear();
          out += charset_to_utf8(bytes, charset);
          last_was_word = true;
          i = end + 2;
          continue;
        }
      }
    }
    char c = value[i];
    if (c == ' ' || c == '\t') {
      pending_space.push_back(c);
      ++i;
      continue;
    }
    out += pending_space;
    pending_space.clear();
    last_was_word = false;
    // Raw bytes in a header are most often UTF-8; anything else is read as windows-1252.
    std::size_t next = value.find_first_of(" \t", i);
    // Also stops where an encoded word directly follows plain text, as in "(=?". Searching from i
    // + 1 lets a malformed "=?" at i itself be consumed, so that i always moves on.
    std::size_t stop = value.find("=?", i + 1);
    if (next == std::string_view::npos) next = value.size();
    if (stop != std::string_view::npos && stop < next) next = stop;
    out += charset_to_utf8(value.substr(i, next - i), "");
    i = next;
  }
  out += pending_space;
  return std::string(ascii_trim(out));
}

std::string html_to_text(std::string_view html) {
  std::string out;
  out.reserve(html.size() / 2);
  bool pre = false;
  auto block_break = [&](int newlines) {
    // Trailing spaces before a break go; at most two line feeds in a row.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) return;
    // Line feeds already there are counted, so "</p><p>" asks for two twice and still gets two. At
    // the start of the text no break is written.
    int have = 0;
    for (auto it = out.rbegin(); it != out.rend() && *it == '\n' && have < 2; ++it) ++have;
    for (int k = have; k < newlines; ++k) out.push_back('\n');
  };
  std::size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      if (html.substr(i, 4) == "<!--") {
        std::size_t end = html.find("-->", i + 4);
        // A comment that never ends takes the rest of the text with it.
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      std::size_t end = html.find('>', i + 1);
      if (end == std::string_view::npos) break;
      std::string_view tag = html.substr(i + 1, end - i - 1);
      bool closing = !tag.empty() && tag.front() == '/';
      if (closing) tag.remove_prefix(1);
      std::size_t name_end = 0;
      while (name_end < tag.size() && ((tag[name_end] >= 'a' && tag[name_end] <= 'z') ||
                                       (tag[name_end] >= 'A' && tag[name_end] <= 'Z') ||
                                       (tag[name_end] >= '0' && tag[name_end] <= '9')))
        ++name_end;
      std::string name = lower(tag.substr(0, name_end));
      i = end + 1;
      if (!closing && (name == "script" || name == "style" || name == "head" || name == "title")) {
        std::size_t close = std::string_view::npos;
        // Looks for the closing tag alone, because a script or style may contain '<' and '>' that
        // are no tags. Without a closing tag the rest is dropped.
        for (std::size_t k = i; k < html.size(); ++k) {
          if (html[k] == '<' && k + 1 < html.size() && html[k + 1] == '/' &&
              starts_with_nocase(html.substr(k + 2), name)) {
            close = k;
            break;
          }
        }
        if (close == std::string_view::npos) break;
        std::size_t gt = html.find('>', close);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
        continue;
      }
      if (name == "br") {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        // Not counted as block_break does, so two br in a row give an empty line.
        out.push_back('\n');
      } else if (name == "p" || name == "h1" || name == "h2" || name == "h3" || name == "h4" ||
                 name == "h5" || name == "h6" || name == "blockquote" || name == "table" ||
                 name == "ul" || name == "ol") {
        block_break(2);
      } else if (name == "div" || name == "tr" || name == "li" || name == "hr") {
        block_break(1);
        if (name == "li" && !closing) out += "- ";
      } else if (name == "td" || name == "th") {
        // Cells of one row are set apart by a space; the first on its line gets none.
        if (!closing && !out.empty() && out.back() != '\n') out.push_back(' ');
      } else if (name == "pre") {
        pre = !closing;
        block_break(2);
      }
      continue;
    }
    if (c == '&') {
      std::string decoded;
      // The decoded text goes straight to the output and is not scanned again, so "&lt;b&gt;"
      // shows as "<b>" and is not taken for a tag.
      if (std::size_t used = html_entity(html, i, decoded)) {
        out += decoded;
        i += used;
        continue;
      }
    }
    // Outside pre a run of white space becomes one space, and none at the start of the text or of
    // a line.
    if (!pre && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out.push_back(' ');
      ++i;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return std::string(trim(collapse_blank_runs(out)));
}

MailMessage parse_message(std::string_view raw) {
  Entity e = split_entity(raw);
  MailMessage m;
  m.subject = header_text(e, "subject");
  // Without a Date header the date stays empty, which read_mail takes as the sign to try the
  // separator line.
  if (const std::string* d = e.get("date")) m.date = mail_date(ascii_trim(*d));
  // Passes the whole raw message, as entity_text needs the content headers as well and splits them
  // off again itself.
  m.body = entity_text(raw, 0, "text/plain").text;
  return m;
}

void each_mbox_message(std::string_view mbox,
                       const std::function<void(std::string&, std::string_view)>& take) {
  std::string current;
  if (mbox.substr(0, 5) != "From ") {
    // A copy, since take gets a string it may change or move from. The separator is empty here,
    // having no line to come from.
    current = mbox;
    take(current, {});
    return;
  }
  // A separator is a "From " line at the start or after an empty line, followed by a header; a
  // body's own "From " lines are quoted by the writer, and one it missed is no separator unless
  // headers follow it. One message is held at a time.
  std::size_t pos = 0;
  // False until the first accepted separator; lines before it belong to no message and are
  // skipped.
  bool open = false;
  bool prev_empty = true;
  std::string_view separator;
  while (pos < mbox.size()) {
    std::string_view line = next_line(mbox, pos);
    if (prev_empty && line.substr(0, 5) == "From ") {
      // Looks ahead with its own position, so the header line is read again as the new message's
      // first line.
      std::size_t peek = pos;
      std::string_view next = next_line(mbox, peek);
      if (is_header_line(next)) {
        if (open) {
          // The empty line before a separator belongs to it, not to the message above.
          if (!current.empty() && current.back() == '\n') current.pop_back();
          take(current, separator);
        }
        // Needed even if take moved the string away, as a moved-from string holds unspecified
        // content.
        current.clear();
        separator = line;
        open = true;
        prev_empty = false;
        continue;
      }
    }
    prev_empty = line.empty();
    if (!open) continue;
    // mboxrd: one ">" comes off every ">From " line, however many it has.
    std::size_t q = 0;
    while (q < line.size() && line[q] == '>') ++q;
    // ">From " becomes "From " and ">>From " becomes ">From ", while "> hello" and "> From " stay
    // as they are.
    if (q > 0 && line.substr(q, 5) == "From ") line.remove_prefix(1);
    current.append(line);
    current.push_back('\n');
  }
  // The last message has no separator below it to hand it over, so that happens here.
  if (open) take(current, separator);
}

std::vector<std::string> split_mbox(std::string_view mbox) {
  std::vector<std::string> out;
  each_mbox_message(mbox, [&](std::string& m, std::string_view) { out.push_back(std::move(m)); });
  return out;
}

Reading read_mail(std::string_view bytes) {
  Reading r;
  // Makes the list exist even when no message yields an entry; the code below uses it without a
  // check.
  r.entries.emplace();
  each_mbox_message(bytes, [&](std::string& raw, std::string_view separator) {
    MailMessage m = parse_message(raw);
    // No Date header: the separator's date is when the mail arrived, nearer than today.
    if (m.date.empty())
      if (auto d = parse_mbox_from_date(separator)) m.date = format_ymd(*d);
    std::string body = own_words(m.body);
    // A message with nothing left, such as one made up only of quotes, gives no entry and is not
    // in the count below.
    if (body.empty()) return;
    std::string subject = strip_reply_prefixes(m.subject);
    std::string text = subject.empty() ? body : subject + "\n\n" + body;
    r.entries->push_back(
        {m.date.empty() ? std::nullopt : std::optional<std::string>(m.date), std::move(text), {}});
  });
  std::size_t n = r.entries->size();
  if (n >= 2)
    r.warnings.push_back("found " + std::to_string(n) +
                         " email messages \u2014 each saved as its own entry, with quoted reply "
                         "chains stripped");
  else if (n == 1)
    r.warnings.emplace_back("imported as a single email entry");
  return r;
}

}  // namespace veyra::importer
