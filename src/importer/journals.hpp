#pragma once
// Exports of journal apps: jrnl's JSON, and Day One's JSON and its .zip archive.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "importer/readers.hpp"
#include "lib/error.hpp"
#include "lib/json.hpp"

namespace veyra::importer {

enum class JournalShape { None, Jrnl, DayOne };

// jrnl writes {"tags": {...}, "entries": [{"title", "body", "date", "time", ...}]}; Day One
// writes {"metadata": {...}, "entries": [{"uuid", "creationDate", "timeZone", "text", ...}]}.
JournalShape journal_shape(const SortedJson& doc);

Reading read_jrnl(const SortedJson& doc);
// `members`: the names in the archive the export came in, where its photos are looked for
// (photos/<md5>.<type>); a photo found there is listed with its entry instead of left as "[photo]".
Reading read_dayone(const SortedJson& doc, const std::set<std::string>* members = nullptr);

// The calendar date in the named IANA time zone of an RFC 3339 time ("2021-03-05T03:15:00Z");
// an unknown zone reads as UTC; nullopt when the time does not read.
std::optional<std::string> local_date(std::string_view rfc3339, std::string_view zone);

// Day One's archive: every *.json of that shape in it (one per journal); the photos its entries
// show are named with them, for the vault to take from the archive (import_photo).
inline constexpr std::uint64_t kMaxJournalMemberBytes = 512ull << 20;
Result<Reading> read_dayone_zip(std::string_view archive,
                                std::uint64_t max_member_bytes = kMaxJournalMemberBytes);

}  // namespace veyra::importer
