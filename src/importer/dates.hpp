#pragma once
// Date reading for the segmenter: strftime-style formats with the importer's reading rules,
// and RFC 2822 date-times.
#include <optional>
#include <string>
#include <string_view>

namespace veyra::importer {

struct Ymd {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const Ymd&) const = default;
};

bool is_valid_date(int year, int month, int day) noexcept;

// Year as at least 4 digits, month and day as 2, joined by "-".
std::string format_ymd(const Ymd& d);

// Reads the whole text with one format built from %Y %y %m %d %b %B, spaces (any run of white
// space, including none) and literal characters. With two_digit_year_rule a two-digit %Y is read
// like %y. Dates missing from the calendar are not read.
std::optional<Ymd> read_date(std::string_view text, std::string_view format,
                             bool two_digit_year_rule = false);

// The anchor formats in their order of preference.
std::optional<Ymd> read_anchor_date(std::string_view text);

// A valid RFC 2822 date-time: the calendar date as written, i.e. in its own UTC offset.
std::optional<Ymd> parse_rfc2822_date(std::string_view text);

// The date on an mbox's "From " separator line, for a message that has no Date of its own.
std::optional<Ymd> parse_mbox_from_date(std::string_view line);

// Month number of an English month name or three-letter abbreviation, any case; 0 when unknown.
int month_from_stem(std::string_view stem) noexcept;

}  // namespace veyra::importer
