#pragma once
// Cuts a journal's whole text into dated entries: mail messages, date-anchored days, or one entry.
#include <string>
#include <string_view>
#include <vector>

#include "importer/entry.hpp"

namespace veyra::importer {

struct Segmentation {
  std::vector<Json> entries;
  std::vector<std::string> warnings;
};

// Never fails and always yields at least one entry. Invalid UTF-8 is read with replacement
// characters rather than refused.
Segmentation segment_text(std::string_view text, const TodayFn& today = today_utc);

// The date of a mail message from its "Date:"/"Sent:" value, as "%Y-%m-%d"; empty when none.
std::string mail_date(std::string_view value);

}  // namespace veyra::importer
