#include "importer/segment.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "importer/dates.hpp"
#include "importer/regex.hpp"
#include "importer/text.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

constexpr std::string_view kSingleMail = "imported as a single email entry";
constexpr std::string_view kNoMail =
    "looked like email but couldn't extract messages \u2014 trying generic segmentation";
constexpr std::string_view kNoMarkers =
    "no date markers found \u2014 saved as a single entry. Edit it manually if you want to split "
    "it.";
constexpr std::string_view kEmptyBodies = "date anchors were found but bodies were empty";
constexpr std::string_view kFallback = "no entries detected \u2014 saving as a single entry";

// Worded for the plural: split_mail calls it from two messages up and uses kSingleMail for one.
std::string count_warning(std::size_t n) {
  return "found " + std::to_string(n) +
         " email messages \u2014 each saved as its own entry, with quoted reply chains stripped";
}

// Counted in code points, not bytes, so the cut cannot split a character.
constexpr std::size_t kMailHeadChars = 1500;

constexpr std::string_view kUndatedHead =
    "the text above the first date has no date of its own \u2014 kept as an entry of its own, "
    "dated today and tagged \u201cundated\u201d";

constexpr std::string_view kMonths = "(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*";

// A date line: an optional Markdown heading mark or opening bracket, an optional weekday, the
// date, an optional time, the closing bracket; `rest` is whatever follows on the line. Which of
// these lines are entry markers is decided in code (classify_line, set_apart).
const std::string kMarkerPattern = std::string(R"((?ix)
  ^\s*
  (?P<hash>\#{1,6}\s+)?
  (?P<open>\[\s*)?
  (?:(?P<wd>(?:mon|tue|wed|thu|fri|sat|sun)[a-z]*)\.?,?\s+(?:the\s+)?)?
  (?:
      (?P<iso>\d{4}-\d{2}-\d{2})
    | (?P<us>\d{1,2}/\d{1,2}/\d{2,4})
    | (?P<dmy>\d{1,2}(?:st|nd|rd|th)?\s+(?:of\s+)?)") +
                                   std::string(kMonths) + R"(\.?,?\s+\d{2,4})
    | (?P<mdy>)" + std::string(kMonths) +
                                   R"(\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+\d{2,4})
  )
  (?P<time>(?:T|,?\s+(?:at\s+)?)\d{1,2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:\s*[ap]\.?m\.?)?
           (?:\s*(?:z|[+-]\d{2}:?\d{2}))?)?
  (?!\w)
  (?P<close>\s*\])?
  (?P<rest>.*)$)";

// "# 2022", "## January", "## March 2021": how a dated journal groups its days; no entry of its
// own.
constexpr std::string_view kGroupHeadingPattern =
    R"((?i)^\s*\#{1,6}\s+(?:\d{4}|(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|)"
    R"(aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)(?:\s+\d{4})?)\s*$)";

struct Patterns {
  Regex marker{kMarkerPattern};
  Regex group_heading{kGroupHeadingPattern};
  Regex quoted_opener{R"((?i)^\s*on\s.+\bwrote:\s*$)", PCRE2_DOLLAR_ENDONLY};
  Regex written_date{
      R"((?i)(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4}))"};
  int hash = marker.group_number("hash"), open = marker.group_number("open"),
      wd = marker.group_number("wd"), time = marker.group_number("time"),
      close = marker.group_number("close"), rest = marker.group_number("rest");
  std::array<int, 4> date_groups{marker.group_number("iso"), marker.group_number("us"),
                                 marker.group_number("dmy"), marker.group_number("mdy")};
};

// Compiled on first use (thread-safe static initialisation) and only read afterwards.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool begins(std::string_view line, std::string_view prefix) noexcept {
  return line.substr(0, prefix.size()) == prefix;
}

// Case counts and leading blanks are not skipped. The form without a colon covers mbox separator
// lines.
bool is_message_start(std::string_view line) noexcept {
  return begins(line, "From:") || begins(line, "From ");
}

// Asks for three of four kinds of header, so one may be missing. Repeats add nothing: ten "From:"
// lines still count as one kind.
bool looks_like_mail(std::string_view text) {
  std::string_view head = text.substr(0, utf8_prefix_chars(text, kMailHeadChars));
  bool from = false, to = false, subject = false, date = false;
  for (std::string_view line : split_lines(head)) {
    from = from || is_message_start(line);
    to = to || begins(line, "To:");
    subject = subject || begins(line, "Subject:");
    date = date || begins(line, "Date:") || begins(line, "Sent:");
  }
  return int(from) + int(to) + int(subject) + int(date) >= 3;
}

std::string strip_reply_prefixes(std::string_view subject) {
  static constexpr std::array<std::string_view, 6> kPrefixes = {
      "Re: ", "RE: ", "Fwd: ", "FWD: ", "Fw: ", "FW: "};
  for (std::string_view p : kPrefixes)
    while (begins(subject, p)) subject.remove_prefix(p.size());
  return std::string(subject);
}

// Joins the half-open range [from, to) with line feeds between lines and none at the end; from
// equal to to gives an empty string.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from,
                       std::size_t to) {
  std::size_t size = 0;
  for (std::size_t i = from; i < to; ++i) size += lines[i].size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

// Stage 2: one entry per message with a non-empty body. Adds its warning only when it succeeds.
void split_mail(std::string_view text, Segmentation& out, const TodayFn& today) {
  const Patterns& re = patterns();
  Regex::Match opener(re.quoted_opener);
  std::vector<std::string_view> lines = split_lines(text);
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (is_message_start(lines[i])) starts.push_back(i);

  std::size_t produced = 0;
  for (std::size_t m = 0; m < starts.size(); ++m) {
    std::size_t begin = starts[m];
    std::size_t end = m + 1 < starts.size() ? starts[m + 1] : lines.size();
    std::size_t header_end = begin;
    while (header_end < end && !trim(lines[header_end]).empty()) ++header_end;
    std::size_t body_begin;
    if (header_end < end) {
      body_begin = header_end + 1;
    } else {
      header_end = std::min(begin + 6, end);
      body_begin = header_end;
    }

    std::string date_value, subject;
    for (std::size_t i = begin; i < header_end; ++i) {
      std::string_view line = lines[i];
      if (begins(line, "Date:") || begins(line, "Sent:"))
        date_value = std::string(trim(line.substr(5)));
      else if (begins(line, "Subject:"))
        subject = strip_reply_prefixes(trim(line.substr(8)));
    }

    std::vector<std::string_view> kept;
    for (std::size_t i = body_begin; i < end; ++i) {
      std::string_view t = trim(lines[i]);
      if (opener.run(t)) break;
      if (begins(t, ">")) continue;
      kept.push_back(lines[i]);
    }
    std::string body = collapse_blank_runs(join_lines(kept, 0, kept.size()));
    std::string_view trimmed = trim(body);
    if (trimmed.empty()) continue;

    std::string entry_text;
    if (!subject.empty()) {
      entry_text.reserve(subject.size() + 2 + trimmed.size());
      entry_text = subject;
      entry_text += "\n\n";
    }
    entry_text += trimmed;
    std::string date = mail_date(date_value);
    out.entries.push_back(
        build_imported_entry(date.empty() ? std::nullopt : std::optional<std::string>(date),
                             std::move(entry_text), today));
    ++produced;
  }
  if (produced >= 2)
    out.warnings.push_back(count_warning(produced));
  else if (produced == 1)
    out.warnings.emplace_back(kSingleMail);
}

// The date text of a marker in the shape the anchor formats read: "5th of March, 2021" and
// "Mar. 5th 2021" lose the suffix, the "of", the abbreviation's dot and the comma after a
// day-first month.
std::string normalise_date_text(std::string_view s, bool day_first) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  while (i < s.size()) {
    char c = s[i];
    if (is_digit(c)) {
      while (i < s.size() && is_digit(s[i])) out.push_back(s[i++]);
      if (i + 2 <= s.size()) {
        char a = lower(s[i]), b = lower(s[i + 1]);
        bool suffix = (a == 's' && b == 't') || (a == 'n' && b == 'd') || (a == 'r' && b == 'd') ||
                      (a == 't' && b == 'h');
        if (suffix && (i + 2 == s.size() || !std::isalpha(static_cast<unsigned char>(s[i + 2]))))
          i += 2;
      }
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
      std::string_view word = s.substr(i, j - i);
      if (word.size() == 2 && lower(word[0]) == 'o' && lower(word[1]) == 'f') {
        i = j;
        while (i < s.size() && s[i] == ' ') ++i;
        continue;
      }
      out.append(word);
      i = j;
      if (i < s.size() && s[i] == '.') ++i;
      if (day_first && i < s.size() && s[i] == ',') ++i;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

constexpr std::array<std::string_view, 7> kWeekdays = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

// "Fri", "Thurs", "Wednesday": at least three letters of a weekday's name, any case.
bool is_weekday_word(std::string_view w) {
  if (w.size() < 3) return false;
  for (std::string_view day : kWeekdays) {
    if (w.size() > day.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < w.size() && same; ++i)
      same = static_cast<char>(w[i] | 0x20) == day[i] &&
             std::isalpha(static_cast<unsigned char>(w[i]));
    if (same) return true;
  }
  return false;
}

bool is_separator_char(char c) { return c == ':' || c == '-' || c == '|' || c == ','; }

// What follows the date on its line, without the punctuation that sets it off: "" when nothing
// but punctuation or a weekday name follows ("2021-03-05 (Friday):").
std::string_view line_title(std::string_view rest) {
  auto skip = [](std::string_view s) {
    for (;;) {
      s = trim(s);
      if (!s.empty() && (is_separator_char(s.front()) || s.front() == '.' || s.front() == ';')) {
        s.remove_prefix(1);
        continue;
      }
      if (s.starts_with("\u2014") || s.starts_with("\u2013")) {
        s.remove_prefix(3);
        continue;
      }
      return s;
    }
  };
  std::string_view t = skip(rest);
  // A weekday after the date, bare or in parentheses, is part of the date line.
  std::string_view w = t;
  if (w.starts_with("(") && w.ends_with(")")) w = trim(w.substr(1, w.size() - 2));
  while (!w.empty() && (w.back() == '.' || w.back() == ':' || w.back() == ',')) w.remove_suffix(1);
  if (t.empty() || is_weekday_word(w)) return {};
  return t;
}

enum class MarkerKind {
  Heading,  // "## March 3, 2021", "### 2022-01-04 10:30:00 AM Title"
  Bracket,  // "[2022-01-04 10:30] Title"
  Alone,    // "Friday, 5 March 2021", "2022-01-04 10:30", "March 3, 2021:"
  Titled,   // "2024-01-05 Went to the sea", "5 March 2021 - Rain"
};

struct DateLine {
  std::size_t line = 0;
  Ymd date;
  MarkerKind kind = MarkerKind::Alone;
  std::string_view title;  // the rest of the line, which opens the entry
  bool starred = false;
};

bool has_ascii_digit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

std::optional<DateLine> classify_line(std::string_view line, std::size_t index, Regex::Match& m) {
  const Patterns& re = patterns();
  if (!has_ascii_digit(line) || !m.run(line)) return std::nullopt;
  std::string_view ignored, rest;
  bool heading = m.group(re.hash, ignored);
  bool open = m.group(re.open, ignored), close = m.group(re.close, ignored);
  if (open != close) return std::nullopt;
  if (m.group(re.wd, ignored) && !is_weekday_word(ignored)) return std::nullopt;
  m.group(re.rest, rest);

  std::optional<Ymd> date;
  std::size_t which = 0;
  for (; which < re.date_groups.size(); ++which) {
    std::string_view group;
    if (!m.group(re.date_groups[which], group)) continue;
    group = trim(group);
    date = which >= 2 ? read_anchor_date(normalise_date_text(group, which == 2))
                      : read_anchor_date(group);
    break;
  }
  if (!date) return std::nullopt;

  DateLine d{index, *date, MarkerKind::Alone, line_title(rest)};
  if (heading)
    d.kind = MarkerKind::Heading;
  else if (open) {
    d.kind = MarkerKind::Bracket;
    // jrnl marks a starred entry with " *" after its title.
    if (d.title == "*" || d.title.ends_with(" *")) {
      d.title = trim(d.title.substr(0, d.title.size() - 1));
      d.starred = true;
    }
  } else if (!d.title.empty()) {
    // Words straight after a written date are prose ("March 3, 2021 was the day"); a title needs
    // a separator, or a numeric date or a time before it ("2024-01-05 Went to the sea").
    std::string_view r = trim(rest);
    bool separated =
        !r.empty() && ((is_separator_char(r.front()) && r.front() != ',') ||
                       r.starts_with("\u2014") || r.starts_with("\u2013") || r.front() == '(');
    bool numeric = which <= 1 || m.group(re.time, ignored);
    if (!separated && !numeric) return std::nullopt;
    d.kind = MarkerKind::Titled;
  }
  return d;
}

// "# ", "### ": a Markdown heading, which ends a paragraph.
bool is_heading_line(std::string_view line) {
  std::string_view t = trim(line);
  std::size_t n = 0;
  while (n < t.size() && n < 7 && t[n] == '#') ++n;
  return n >= 1 && n <= 6 && n < t.size() && (t[n] == ' ' || t[n] == '\t');
}

bool is_structural(const DateLine& d) {
  return d.kind == MarkerKind::Heading || d.kind == MarkerKind::Bracket;
}

// Headings and bracketed dates always mark an entry. Plain date lines mark one only where the
// text sets its dates apart, so a date inside prose never splits it:
// - under headings or bracketed dates, a plain date line is inside an entry's body, and marks a
//   new one only when it stands alone on its line between blank lines;
// - otherwise, when most date lines open a paragraph (the text's start, a blank line, a heading
//   or another date line before them), the ones that do not are prose;
// - a text that sets none apart (a word processor's plain text, one paragraph per line) is split
//   at every date line.
void keep_set_apart(std::vector<DateLine>& found, const std::vector<std::string_view>& lines) {
  auto blank_or_heading = [&](std::size_t i) {
    return trim(lines[i]).empty() || is_heading_line(lines[i]);
  };
  bool structured = std::any_of(found.begin(), found.end(), is_structural);
  std::vector<bool> keep(found.size());
  std::size_t plain = 0, opening = 0;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const DateLine& d = found[k];
    if (is_structural(d)) {
      keep[k] = true;
      continue;
    }
    std::size_t i = d.line;
    bool before = i == 0 || blank_or_heading(i - 1) || (k > 0 && found[k - 1].line == i - 1);
    if (structured) {
      bool after = i + 1 == lines.size() || trim(lines[i + 1]).empty();
      keep[k] = d.kind == MarkerKind::Alone && i > 0 && trim(lines[i - 1]).empty() && after;
      continue;
    }
    keep[k] = before;
    // The first date line says nothing about the text's habit: it opens a paragraph anyway.
    if (k == 0) continue;
    ++plain;
    if (before) ++opening;
  }
  bool lenient = !structured && (plain == 0 || opening * 2 < plain);
  std::vector<DateLine> kept;
  kept.reserve(found.size());
  for (std::size_t k = 0; k < found.size(); ++k)
    if (keep[k] || lenient) kept.push_back(found[k]);
  found.swap(kept);
}

// Joins lines [from, to) without the grouping headings, then trims.
std::string entry_body(const std::vector<std::string_view>& lines,
                       const std::vector<bool>& grouping, std::string_view title, std::size_t from,
                       std::size_t to) {
  std::string out(title);
  bool first = title.empty();
  for (std::size_t i = from; i < to; ++i) {
    if (grouping[i]) continue;
    if (!first) out.push_back('\n');
    out.append(lines[i]);
    first = false;
  }
  return std::string(trim(out));
}

// Stage 3. True when it produced an entry.
bool split_by_anchors(std::string_view text, Segmentation& out, const TodayFn& today) {
  const Patterns& re = patterns();
  Regex::Match match(re.marker);
  Regex::Match group_match(re.group_heading);
  std::vector<std::string_view> lines = split_lines(text);
  std::vector<DateLine> markers;
  std::vector<bool> grouping(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto d = classify_line(lines[i], i, match))
      markers.push_back(*d);
    else if (is_heading_line(lines[i]) && group_match.run(lines[i]))
      grouping[i] = true;
  }
  keep_set_apart(markers, lines);

  if (markers.empty()) {
    out.warnings.emplace_back(kNoMarkers);
    std::string_view t = trim(text);
    if (t.empty()) return false;
    out.entries.push_back(build_imported_entry(std::nullopt, std::string(t), today));
    return true;
  }

  std::vector<Json> dated;
  for (std::size_t a = 0; a < markers.size(); ++a) {
    std::size_t from = markers[a].line + 1;
    std::size_t to = a + 1 < markers.size() ? markers[a + 1].line : lines.size();
    std::string body = entry_body(lines, grouping, markers[a].title, from, to);
    if (body.empty()) continue;
    dated.push_back(build_imported_entry(format_ymd(markers[a].date), std::move(body), today));
    if (markers[a].starred) dated.back()["tags"].push_back("starred");
  }
  if (dated.empty()) {
    out.warnings.emplace_back(kEmptyBodies);
    return false;
  }
  // Nothing above the first date is dropped: it becomes an entry of its own, and the dialog says
  // so.
  std::string head = entry_body(lines, grouping, {}, 0, markers.front().line);
  if (!head.empty()) {
    Json e = build_imported_entry(std::nullopt, std::move(head), today);
    e["tags"].push_back("undated");
    out.entries.push_back(std::move(e));
    out.warnings.emplace_back(kUndatedHead);
  }
  for (auto& e : dated) out.entries.push_back(std::move(e));
  return true;
}

}  // namespace

// Tries the strictest form first: RFC 2822, then a leading ISO date, then a written month name.
// Invalid bytes are replaced before the pattern runs, and the repeated call goes no deeper because
// the repaired value is valid.
std::string mail_date(std::string_view value) {
  if (value.empty()) return {};
  if (auto d = parse_rfc2822_date(value)) return format_ymd(*d);
  // Lets a timestamp such as "2024-01-05T10:00" through by reading its first ten bytes.
  if (value.size() >= 10 && read_date(value.substr(0, 10), "%Y-%m-%d"))
    return std::string(value.substr(0, 10));
  // Callers hand over valid UTF-8, but this reads outside text: check before PCRE2 skips it.
  if (!is_valid_utf8(value)) return mail_date(to_valid_utf8(value));
  Regex::Match m(patterns().written_date);
  if (!m.run(value)) return {};
  std::string_view stem, day_text, year_text;
  if (!m.group(1, stem) || !m.group(2, day_text) || !m.group(3, year_text)) return {};
  int month = month_from_stem(stem);
  // \d also takes non-ASCII digits; only ASCII ones make a date.
  int d = 0, y = 0;
  // The pattern caps the day at two digits and the year at four, so these sums cannot overflow:
  // "2024" builds up as 2, 20, 202, 2024.
  for (char c : day_text) {
    if (c < '0' || c > '9') return {};
    d = d * 10 + (c - '0');
  }
  for (char c : year_text) {
    if (c < '0' || c > '9') return {};
    y = y * 10 + (c - '0');
  }
  if (month == 0 || d < 1 || d > 31 || y < 1900 || y > 2100) return {};
  // A day the month does not have ("Feb 30") gives no date rather than an impossible one.
  if (!is_valid_date(y, month, d)) return {};
  return format_ymd(Ymd{y, month, d});
}

Segmentation segment_text(std::string_view raw, const TodayFn& today) {
  std::string repaired;
  std::string_view text = raw;
  if (!is_valid_utf8(raw)) {
    repaired = to_valid_utf8(raw);
    text = repaired;
  }

  // A byte-order mark would hide a date (or a "From:") on the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  Segmentation out;
  if (looks_like_mail(text)) {
    split_mail(text, out, today);
    if (!out.entries.empty()) return out;
    out.warnings.emplace_back(kNoMail);
  }
  if (split_by_anchors(text, out, today)) return out;
  out.warnings.emplace_back(kFallback);
  out.entries.push_back(build_imported_entry(std::nullopt, std::string(text), today));
  return out;
}

}  // namespace veyra::importer
