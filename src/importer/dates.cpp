/*
 * Reads calendar dates out of text in three ways: by a small format language, as an RFC 2822
 * date-time, and from an mbox separator line. All three work on numbers and English month names,
 * and pass their result through is_valid_date before returning a Ymd. The format and RFC 2822
 * readers move one shared position, at, through the text by way of small helpers, and must reach
 * the end of the text to succeed. The mbox reader splits its line into words and searches them
 * instead. Failure is an empty optional, with no reason given.
 */
#include "importer/dates.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "importer/text.hpp"

#include <unicode/utf8.h>

namespace veyra::importer {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

constexpr std::array<std::string_view, 7> kDayNames = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// at must not be past the end of s, or the unsigned subtraction wraps round. Only s is lowered, so
// lit has to be in lower case already. An empty lit matches.
bool ieq_prefix(std::string_view s, std::size_t at, std::string_view lit) noexcept {
  if (s.size() - at < lit.size()) return false;
  for (std::size_t i = 0; i < lit.size(); ++i)
    if (lower(s[at + i]) != lit[i]) return false;
  return true;
}

// Reads between min and max ASCII digits; returns the count read (0 on failure).
std::size_t read_digits(std::string_view s, std::size_t& at, std::size_t min, std::size_t max,
                        int& value) noexcept {
  std::size_t n = 0;
  // Callers ask for at most 9 digits, so the largest value, 999999999, still fits an int.
  long v = 0;
  while (n < max && at + n < s.size() && is_digit(s[at + n])) {
    v = v * 10 + (s[at + n] - '0');
    ++n;
  }
  // at and value are left untouched on failure; digits beyond max stay unread for whatever comes
  // next.
  if (n < min) return 0;
  at += n;
  value = static_cast<int>(v);
  return n;
}

// A month name: the abbreviation, extended to the full name when the rest of it follows.
bool read_month_name(std::string_view s, std::size_t& at, int& month) noexcept {
  for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
    std::string_view full = kMonthNames[m];
    if (!ieq_prefix(s, at, full.substr(0, 3))) continue;
    at += 3;
    // For "may" the rest is empty and matches without moving. "Sept" matches only "sep", which
    // leaves the "t" unread, so the caller's next step fails on it.
    if (ieq_prefix(s, at, full.substr(3))) at += full.size() - 3;
    month = static_cast<int>(m) + 1;
    return true;
  }
  return false;
}

void skip_unicode_space(std::string_view s, std::size_t& at) noexcept {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  auto i = static_cast<std::int32_t>(at);
  while (i < len) {
    std::int32_t next = i;
    UChar32 c;
    U8_NEXT(p, next, len, c);
    // A negative c is malformed UTF-8. It ends the run like any other character that is not a
    // space, and at stays in front of it.
    if (c < 0 || !is_unicode_space(static_cast<char32_t>(c))) break;
    i = next;
  }
  at = static_cast<std::size_t>(i);
}

// The pivot is 68: 68 becomes 2068 and 69 becomes 1969. The RFC 2822 reader has its own pivot.
int year_from_two_digits(int yy) noexcept { return yy <= 68 ? 2000 + yy : 1900 + yy; }

}  // namespace

bool is_valid_date(int year, int month, int day) noexcept {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it is used as an index into days. This also turns away the -1 that
  // read_date leaves in a field its format never set.
  if (month < 1 || month > 12 || day < 1) return false;
  // 2000 is a leap year and 1900 is not, because a century must divide by 400.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int limit = days[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= limit;
}

std::string format_ymd(const Ymd& d) {
  // Three ints take at most 11 characters each, so with two dashes and the final NUL 36 bytes are
  // enough.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::optional<Ymd> read_date(std::string_view text, std::string_view format,
                             bool two_digit_year_rule) {
  // -1 marks a field not read yet. A format without a year, month or day therefore fails in the
  // checks at the end.
  int year = -1, month = -1, day = -1;
  std::size_t at = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    char fc = format[f];
    if (fc == ' ') {
      skip_unicode_space(text, at);
      continue;
    }
    // A "%" that ends the format has no directive after it and is matched as a plain character.
    if (fc != '%' || f + 1 == format.size()) {
      if (at >= text.size() || text[at] != fc) return std::nullopt;
      ++at;
      continue;
    }
    char directive = format[++f];
    switch (directive) {
      case 'Y': {
        std::size_t n = read_digits(text, at, 1, 9, year);
        if (n == 0) return std::nullopt;
        // The rule looks at the number of digits, not the value: "24" becomes 2024, while "0024"
        // stays year 24.
        if (two_digit_year_rule && n == 2) year = year_from_two_digits(year);
        break;
      }
      case 'y':
        // Exactly two digits are taken, so "2024" read with %y leaves "24" behind and the format
        // fails.
        if (read_digits(text, at, 2, 2, year) == 0) return std::nullopt;
        year = year_from_two_digits(year);
        break;
      case 'm':
        if (read_digits(text, at, 1, 2, month) == 0) return std::nullopt;
        break;
      case 'd':
        if (read_digits(text, at, 1, 2, day) == 0) return std::nullopt;
        break;
      case 'b':
      case 'B':
        if (!read_month_name(text, at, month)) return std::nullopt;
        break;
      default: return std::nullopt;
    }
  }
  // Trailing text fails the read. This lets read_anchor_date try formats in turn without one
  // accepting just the front of a longer date.
  if (at != text.size() || year < 0) return std::nullopt;
  if (!is_valid_date(year, month, day)) return std::nullopt;
  return Ymd{year, month, day};
}

std::optional<Ymd> read_anchor_date(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kFormats = {
      "%Y-%m-%d", "%m/%d/%Y",  "%m/%d/%y", "%d %b %Y", "%d %B %Y",
      "%b %d %Y", "%b %d, %Y", "%B %d %Y", "%B %d, %Y"};
  // The first format that reads the whole text wins. "3/4/24" is taken by %m/%d/%Y, whose
  // two-digit year becomes 2024, giving March 4. "13/4/2024" matches none, as there is no
  // day-first form with slashes.
  for (std::string_view f : kFormats)
    if (auto d = read_date(text, f, true)) return d;
  return std::nullopt;
}

int month_from_stem(std::string_view stem) noexcept {
  if (stem.size() != 3) return 0;
  for (std::size_t m = 0; m < kMonthNames.size(); ++m)
    if (ieq_prefix(stem, 0, kMonthNames[m].substr(0, 3))) return static_cast<int>(m) + 1;
  return 0;
}

namespace {

// RFC 2822 folding white space and comments (nested parentheses).
bool skip_cfws(std::string_view s, std::size_t& at) noexcept {
  for (;;) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
    if (at >= s.size() || s[at] != '(') return true;
    int depth = 0;
    do {
      // The text ended inside a comment. This is the one way to fail; finding nothing to skip
      // counts as success.
      if (at >= s.size()) return false;
      // A backslash quotes the next character, so "\)" inside a comment does not close it.
      if (s[at] == '\\' && at + 1 < s.size()) {
        at += 2;
        continue;
      }
      if (s[at] == '(') ++depth;
      if (s[at] == ')') --depth;
      ++at;
    } while (depth > 0);
  }
}

bool read_zone(std::string_view s, std::size_t& at) noexcept {
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    ++at;
    int hhmm = 0;
    if (read_digits(s, at, 4, 4, hhmm) == 0) return false;
    // Only the minutes are checked: +0530 passes and +0575 does not. The offset itself is dropped,
    // as the date is kept as written.
    return hhmm % 100 < 60;
  }
  // Obsolete zone names; their offsets do not change the written date.
  static constexpr std::array<std::string_view, 10> kNames = {"ut",  "gmt", "est", "edt", "cst",
                                                              "cdt", "mst", "mdt", "pst", "pdt"};
  std::size_t end = at;
  while (end < s.size() && ((s[end] >= 'a' && s[end] <= 'z') || (s[end] >= 'A' && s[end] <= 'Z')))
    ++end;
  std::size_t n = end - at;
  if (n == 1) {
    char c = lower(s[at]);
    // Single letters are the military zones, in which J is not used.
    if (c == 'j') return false;
    at = end;
    return true;
  }
  for (std::string_view name : kNames) {
    if (n == name.size() && ieq_prefix(s, at, name)) {
      at = end;
      return true;
    }
  }
  // A missing zone ends up here too, with n at 0, so a date-time without one is refused.
  return false;
}

}  // namespace

std::optional<Ymd> parse_rfc2822_date(std::string_view s) {
  std::size_t at = 0;
  if (!skip_cfws(s, at)) return std::nullopt;
  // A weekday that disagrees with the date is the sender's slip (old clients wrote them wrong);
  // the date is what the message means, and dating it today would lose it.
  for (std::string_view name : kDayNames) {
    if (ieq_prefix(s, at, name)) {
      std::size_t probe = at + 3;
      // A weekday must be followed by a comma, with white space or comments allowed between. "Mon
      // 5 Jan" and "Monday, 5 Jan" are both refused.
      if (!skip_cfws(s, probe) || probe >= s.size() || s[probe] != ',') return std::nullopt;
      at = probe + 1;
      break;
    }
  }
  if (!skip_cfws(s, at)) return std::nullopt;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (read_digits(s, at, 1, 2, day) == 0) return std::nullopt;
  if (!skip_cfws(s, at)) return std::nullopt;
  int month = 0;
  bool got_month = false;
  for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
    if (ieq_prefix(s, at, kMonthNames[m].substr(0, 3))) {
      month = static_cast<int>(m) + 1;
      // Only three letters are taken. In "January" the "uary" stays behind and the year cannot be
      // read.
      at += 3;
      got_month = true;
      break;
    }
  }
  if (!got_month || !skip_cfws(s, at)) return std::nullopt;
  std::size_t ydigits = read_digits(s, at, 2, 9, year);
  if (ydigits == 0) return std::nullopt;
  // Short years follow RFC 2822: 49 becomes 2049, 50 becomes 1950, and the three-digit 103 becomes
  // 2003. Longer years are taken as they are.
  if (ydigits == 2) year += year < 50 ? 2000 : 1900;
  if (ydigits == 3) year += 1900;
  if (!skip_cfws(s, at)) return std::nullopt;
  if (read_digits(s, at, 1, 2, hour) == 0) return std::nullopt;
  if (!skip_cfws(s, at) || at >= s.size() || s[at] != ':') return std::nullopt;
  ++at;
  if (!skip_cfws(s, at) || read_digits(s, at, 2, 2, minute) == 0) return std::nullopt;
  // Seconds are optional. The look ahead runs on a copy of the position, so at moves only once a
  // colon is found.
  std::size_t probe = at;
  if (skip_cfws(s, probe) && probe < s.size() && s[probe] == ':') {
    at = probe + 1;
    if (!skip_cfws(s, at) || read_digits(s, at, 2, 2, second) == 0) return std::nullopt;
  }
  if (!skip_cfws(s, at) || !read_zone(s, at) || !skip_cfws(s, at) || at != s.size())
    return std::nullopt;
  // 60 is allowed for a leap second.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (!is_valid_date(year, month, day)) return std::nullopt;
  return Ymd{year, month, day};
}

std::optional<Ymd> parse_mbox_from_date(std::string_view line) {
  // "From sender Www Mmm dd hh:mm:ss [zone] yyyy": asctime's layout after the sender, which some
  // writers follow with a zone or put the year before the time.
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < line.size();) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  // The whole word must be digits and its length within lo and hi, so "10:00:00" or "+0000" cannot
  // pass for a year.
  auto number = [](std::string_view w, std::size_t lo, std::size_t hi, int& out) {
    if (w.size() < lo || w.size() > hi) return false;
    out = 0;
    for (char c : w) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  // The first two words are "From" and the sender, and the month needs at least two words after
  // it. Starting at 2 also finds a month where the weekday is absent.
  for (std::size_t i = 2; i + 2 < words.size(); ++i) {
    if (words[i].size() != 3) continue;
    int month = month_from_stem(words[i]);
    int day = 0;
    if (month == 0 || !number(words[i + 1], 1, 2, day)) continue;
    // The year may be up to four words after the month. In "From x Fri Jan 5 10:00:00 +0000 2024"
    // the month is word 3 and the year word 7, which is i + 4.
    for (std::size_t k = i + 2; k < words.size() && k <= i + 4; ++k) {
      int year = 0;
      if (number(words[k], 4, 4, year) && is_valid_date(year, month, day))
        return Ymd{year, month, day};
    }
  }
  return std::nullopt;
}

}  // namespace veyra::importer
