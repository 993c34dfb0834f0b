#include "importer/segment.hpp"

#include <array>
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

std::string count_warning(std::size_t n) {
  return "found " + std::to_string(n) +
         " email messages \u2014 each saved as its own entry, with quoted reply chains stripped";
}

constexpr std::size_t kMailHeadChars = 1500;

constexpr std::string_view kAnchorPattern = R"((?ix)
         ^\s*(?:                                              # at start of a line
            (?P<iso>\d{4}-\d{2}-\d{2})                        | # 2024-01-05
            (?P<us>\d{1,2}/\d{1,2}/\d{2,4})                   | # 1/5/24, 01/05/2024
            (?P<dmy>\d{1,2}\s+(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\s+\d{2,4}) |
            (?P<mdy>(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\s+\d{1,2}(?:st|nd|rd|th)?,?\s+\d{2,4})
         )\b)";

struct Patterns {
  Regex anchor{kAnchorPattern};
  Regex quoted_opener{R"((?i)^\s*on\s.+\bwrote:\s*$)", PCRE2_DOLLAR_ENDONLY};
  Regex written_date{
      R"((?i)(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4}))"};
  std::array<int, 4> anchor_groups{anchor.group_number("iso"), anchor.group_number("us"),
                                   anchor.group_number("dmy"), anchor.group_number("mdy")};
};

// Compiled on first use (thread-safe static initialisation) and only read afterwards.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool begins(std::string_view line, std::string_view prefix) noexcept {
  return line.substr(0, prefix.size()) == prefix;
}

bool is_message_start(std::string_view line) noexcept {
  return begins(line, "From:") || begins(line, "From ");
}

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

// "January 5th, 2024": the suffix is dropped so the month-first formats can read the day.
std::string drop_ordinal_suffix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  std::string out(s);
  if (i + 2 <= s.size()) {
    char a = static_cast<char>(s[i] | 0x20), b = static_cast<char>(s[i + 1] | 0x20);
    if ((a == 's' && b == 't') || (a == 'n' && b == 'd') || (a == 'r' && b == 'd') ||
        (a == 't' && b == 'h'))
      out.erase(i, 2);
  }
  return out;
}

// Stage 3. True when it produced an entry.
bool split_by_anchors(std::string_view text, Segmentation& out, const TodayFn& today) {
  const Patterns& re = patterns();
  Regex::Match match(re.anchor);
  std::vector<std::string_view> lines = split_lines(text);
  struct Anchor {
    std::size_t line;
    Ymd date;
  };
  std::vector<Anchor> anchors;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!match.run(lines[i])) continue;
    for (std::size_t g = 0; g < re.anchor_groups.size(); ++g) {
      std::string_view group;
      if (!match.group(re.anchor_groups[g], group)) continue;
      group = trim(group);
      std::optional<Ymd> d =
          g == 3 ? read_anchor_date(drop_ordinal_suffix(group)) : read_anchor_date(group);
      if (d) anchors.push_back({i, *d});
      break;
    }
  }

  if (anchors.empty()) {
    out.warnings.emplace_back(kNoMarkers);
    std::string_view t = trim(text);
    if (t.empty()) return false;
    out.entries.push_back(build_imported_entry(std::nullopt, std::string(t), today));
    return true;
  }

  bool any = false;
  for (std::size_t a = 0; a < anchors.size(); ++a) {
    std::size_t from = anchors[a].line + 1;
    std::size_t to = a + 1 < anchors.size() ? anchors[a + 1].line : lines.size();
    std::string body = join_lines(lines, from, to);
    std::string_view t = trim(body);
    if (t.empty()) continue;
    out.entries.push_back(build_imported_entry(format_ymd(anchors[a].date), std::string(t), today));
    any = true;
  }
  if (!any) out.warnings.emplace_back(kEmptyBodies);
  return any;
}

}  // namespace

std::string mail_date(std::string_view value) {
  if (value.empty()) return {};
  if (auto d = parse_rfc2822_date(value)) return format_ymd(*d);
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
