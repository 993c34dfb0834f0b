/*
 * Reads the JSON exports of two journal apps, jrnl and Day One, into a Reading whose entries carry
 * text, tags and, where one can be read, a date. journal_shape tells which app a parsed document
 * comes from, and read_jrnl or read_dayone then walks its entries, skipping those without text.
 * read_dayone_zip looks through an archive for Day One documents, hands each to read_dayone with
 * the set of member names, and joins the results. Photo references are resolved against those
 * names; other media become short notes in the text. Dates come from a small timestamp parser and
 * calendar arithmetic, with ICU supplying zone offsets.
 */
#include "importer/journals.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

#include "importer/archive.hpp"
#include "importer/dates.hpp"
#include "importer/text.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

// Null for a missing key and for a value of another type alike, so callers need one test. The
// pointer leads into o and is good only while o lives unchanged.
const std::string* string_member(const SortedJson& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool true_member(const SortedJson& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

const SortedJson* entries_of(const SortedJson& doc) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find("entries");
  return it != doc.end() && it->is_array() ? &*it : nullptr;
}

// Trims, drops empty tags and keeps the first of equal ones, so the source's order stays.
void add_tag(std::vector<std::string>& tags, std::string_view tag) {
  tag = trim(tag);
  if (tag.empty()) return;
  for (const auto& t : tags)
    if (t == tag) return;
  tags.emplace_back(tag);
}

// Tags as the source lists them; `marker` (jrnl's "@") is not part of the name.
std::vector<std::string> tags_of(const SortedJson& record, std::string_view marker) {
  std::vector<std::string> tags;
  auto it = record.find("tags");
  if (it != record.end() && it->is_array())
    for (const SortedJson& t : *it) {
      if (!t.is_string()) continue;
      std::string_view s = t.get_ref<const std::string&>();
      // One marker is taken off the front: "@work" becomes "work" and "@@work" becomes "@work".
      if (!marker.empty() && s.substr(0, marker.size()) == marker) s.remove_prefix(marker.size());
      add_tag(tags, s);
    }
  // The vault keeps no flag of its own for a favourite: it stays findable as a tag.
  if (true_member(record, "starred")) add_tag(tags, "starred");
  return tags;
}

// Reads exactly n digits at `at`, or returns -1 if the text ends too early or holds anything else
// there. The bounds test comes first, so callers may ask before they have checked the length.
// digits("2024-03-05", 5, 2) is 3.
int digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so January and February belong to the year before and a leap day
  // falls at its end.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March as 0. For 1970-01-01 the year is 1969, era 4, yoe 369 and doy
  // 306; doe is then 135080, and 4 * 146097 + 135080 - 719468 is 0.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes days_from_civil. Day 59 becomes 719527: era 4, doe 135139, yoe 370, doy 0, which is
// 1970-03-01.
Ymd civil_from_days(std::int64_t z) {
  z += 719468;
  // Rounds down for negative days as well, so doe stays within 0 to 146096 and fits the unsigned
  // type.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year before, so the year goes up by one for them.
  return Ymd{static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)),
             static_cast<int>(m), static_cast<int>(d)};
}

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM)".
std::optional<std::int64_t> epoch_seconds(std::string_view s) {
  int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  // The length test stands before s[4] and s[7], and covers the fixed positions read up to the
  // seconds.
  if (y < 0 || mo < 0 || d < 0 || s.size() < 19 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
  if (h < 0 || mi < 0 || sec < 0 || s[13] != ':' || s[16] != ':') return std::nullopt;
  // Second 60 is let through for leap seconds and simply counts on into the next minute.
  if (!is_valid_date(y, mo, d) || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  std::size_t i = 19;
  // Fractions of a second are skipped, not rounded, as callers need whole seconds.
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
    // om being at least 0 shows that the text reaches past i + 5, so s[i + 3] may be read once
    // that test has passed.
    if (oh < 0 || om < 0 || s[i + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    // The sign is kept because the offset is subtracted below: 00:30 at +02:00 has the offset 7200
    // and is 22:30 UTC of the day before.
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    // A time without a zone names no single moment, so it is refused rather than taken as UTC.
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
         h * 3600 + mi * 60 + sec - offset;
}

// Plain division rounds towards zero, which would put the last second of 1969 in 1970.
// floor_div(-1, 86400) is -1, the day before the epoch. b must be positive.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

// Day One's picture references, "![](dayone-moment://ID)": a photo the archive holds is taken
// out of the text and named in `found`; any other becomes a quiet "[photo]".
std::string quiet_photos(std::string_view text, std::size_t& photos,
                         const std::map<std::string, std::string, std::less<>>& in_archive = {},
                         std::vector<std::string>* found = nullptr) {
  static constexpr std::string_view kLink = "](dayone-moment://";
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t link = text.find(kLink, pos);
    if (link == std::string_view::npos) break;
    std::size_t open = text.rfind("![", link);
    std::size_t close = text.find(')', link + kLink.size());
    std::size_t newline = text.find('\n', link);
    // The nearest "![" before the link must start after what was already copied, and the caption
    // between may hold neither "]" nor a line break. Otherwise an earlier picture's opening could
    // be joined to this link.
    bool caption_ok = open != std::string_view::npos && open >= pos &&
                      text.substr(open, link - open).find_first_of("]\n") == std::string_view::npos;
    // With no line break left, newline is npos, the largest value, so `close > newline` is false
    // and the last line needs no case of its own.
    if (!caption_ok || close == std::string_view::npos || close > newline) {
      // Not a complete reference: it is copied as it stands up to and including the link mark, and
      // the search goes on behind it, so the loop moves forward.
      out.append(text.substr(pos, link + kLink.size() - pos));
      pos = link + kLink.size();
      continue;
    }
    out.append(text.substr(pos, open - pos));
    std::string_view id = text.substr(link + kLink.size(), close - link - kLink.size());
    if (auto member = in_archive.find(id); member != in_archive.end() && found != nullptr) {
      found->push_back(member->second);
      // A reference on a line of its own leaves no gap: the blank lines about it become one.
      std::size_t after = close + 1;
      while (after < text.size() && text[after] == '\n') ++after;
      // Text "A", a blank line, the reference, a blank line and "B" becomes "A", one blank line
      // and "B". Newlines are taken off out and skipped in text, then two are put back, or none if
      // the text ends here.
      if (!out.empty() && out.back() == '\n' && after > close + 1) {
        while (!out.empty() && out.back() == '\n') out.pop_back();
        out.append(after == text.size() ? "" : "\n\n");
        close = after - 1;
      }
    } else {
      out.append("[photo]");
      // Counts the photos that stay behind; those named in found are not part of it.
      ++photos;
    }
    pos = close + 1;
  }
  out.append(text.substr(pos));
  // A photo taken out at the very end leaves no blank lines behind it.
  if (found != nullptr && !found->empty())
    while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Day One's other moments ("![](dayone-moment:/video/ID)", "/audio/", a PDF) are named where
// they stood; none of them is brought in.
std::string quiet_moments(std::string_view text) {
  // Also matches the start of a photo link, which has two slashes. The test on kind below passes
  // those over, so a photo reference quiet_photos left standing stays as written.
  static constexpr std::string_view kLink = "](dayone-moment:/";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t link = text.find(kLink, pos);
    if (link == std::string_view::npos) break;
    std::size_t open = text.rfind("![", link);
    std::size_t close = text.find(')', link + kLink.size());
    std::size_t newline = text.find('\n', link);
    // Runs on to the end of the text, not just to the ")", so it is compared by its first
    // characters only.
    std::string_view kind = text.substr(link + kLink.size());
    bool ok = open != std::string_view::npos && open >= pos && close != std::string_view::npos &&
              close < newline && kind.substr(0, 1) != "/" &&
              text.substr(open, link - open).find_first_of("]\n") == std::string_view::npos;
    if (!ok) {
      out.append(text.substr(pos, link + kLink.size() - pos));
      pos = link + kLink.size();
      continue;
    }
    out.append(text.substr(pos, open - pos));
    if (kind.substr(0, 6) == "video/")
      out.append("[video]");
    else if (kind.substr(0, 6) == "audio/")
      out.append("[audio]");
    else
      out.append("[attachment]");
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

// A top-level "metadata" settles it at once. Otherwise the first entry with either pair of keys
// decides for the whole document, and a list of entries with neither gives None.
JournalShape journal_shape(const SortedJson& doc) {
  const SortedJson* entries = entries_of(doc);
  if (entries == nullptr) return JournalShape::None;
  if (doc.contains("metadata")) return JournalShape::DayOne;
  for (const SortedJson& e : *entries) {
    if (!e.is_object()) continue;
    if (e.contains("uuid") && e.contains("creationDate")) return JournalShape::DayOne;
    if (e.contains("title") && e.contains("body")) return JournalShape::Jrnl;
  }
  return JournalShape::None;
}

// The calendar day in the entry's own zone: "2024-03-01T02:30:00Z" in "America/New_York" is five
// hours back, 21:30 the evening before, and gives "2024-02-29". With an empty, badly encoded or
// unknown zone the UTC day is used; an unreadable time gives nothing.
std::optional<std::string> local_date(std::string_view rfc3339, std::string_view zone) {
  auto secs = epoch_seconds(rfc3339);
  if (!secs) return std::nullopt;
  std::int64_t local = *secs;
  if (!zone.empty() && is_valid_utf8(zone)) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
    if (tz && *tz != icu::TimeZone::getUnknown()) {
      UErrorCode status = U_ZERO_ERROR;
      int32_t raw = 0, dst = 0;
      // ICU counts in milliseconds, hence the factor going in and the division coming out. `false`
      // says the time given is UTC, so an hour repeated or skipped by a clock change causes no
      // doubt. Both parts are needed: raw is the standard offset, dst the summer time on top.
      tz->getOffset(static_cast<UDate>(*secs) * 1000.0, false, raw, dst, status);
      if (U_SUCCESS(status)) local += (raw + dst) / 1000;
    }
  }
  return format_ymd(civil_from_days(floor_div(local, 86400)));
}

Reading read_jrnl(const SortedJson& doc) {
  Reading r;
  // Sets the list even if it stays empty, which marks the Reading as already split into entries;
  // without it pack would segment the empty text instead.
  r.entries.emplace();
  const SortedJson* entries = entries_of(doc);
  if (entries == nullptr) return r;
  for (const SortedJson& e : *entries) {
    if (!e.is_object()) continue;
    const std::string* title = string_member(e, "title");
    const std::string* body = string_member(e, "body");
    std::string_view t = title ? trim(*title) : std::string_view();
    std::string_view b = body ? trim(*body) : std::string_view();
    if (t.empty() && b.empty()) continue;
    // jrnl keeps an entry's first sentence as its title and the rest as its body.
    std::string text(t);
    if (!t.empty() && !b.empty()) text += "\n\n";
    text += b;
    ReadEntry out{std::nullopt, std::move(text), tags_of(e, "@")};
    // The first ten characters count only if they read as a date: "2024-03-05 09:00" gives
    // "2024-03-05", and "2024-3-5" leaves the entry undated.
    if (const std::string* d = string_member(e, "date"))
      if (d->size() >= 10 && read_date(std::string_view(*d).substr(0, 10), "%Y-%m-%d"))
        out.date = d->substr(0, 10);
    r.entries->push_back(std::move(out));
  }
  return r;
}

// Without members there is no archive to look in, so each photo reference becomes "[photo]" and is
// counted in r.photos.
Reading read_dayone(const SortedJson& doc, const std::set<std::string>* members) {
  Reading r;
  r.entries.emplace();
  const SortedJson* entries = entries_of(doc);
  if (entries == nullptr) return r;
  for (const SortedJson& e : *entries) {
    if (!e.is_object()) continue;
    const std::string* text = string_member(e, "text");
    if (text == nullptr || trim(*text).empty()) continue;
    // Day One names each photo by an identifier in the text and by its md5 in the archive.
    std::map<std::string, std::string, std::less<>> in_archive;
    if (auto ph = e.find("photos"); members != nullptr && ph != e.end() && ph->is_array())
      for (const SortedJson& p : *ph) {
        const std::string* ident = p.is_object() ? string_member(p, "identifier") : nullptr;
        const std::string* md5 = p.is_object() ? string_member(p, "md5") : nullptr;
        const std::string* type = p.is_object() ? string_member(p, "type") : nullptr;
        if (!ident || !md5) continue;
        for (const std::string& ext :
             {type ? *type : std::string("jpeg"), std::string("jpeg"), std::string("jpg"),
              std::string("png"), std::string("heic")}) {
          // The photo's stated type is tried first, then the usual endings, and the first name
          // present in the archive wins. A photo found under none of them stays out of the map and
          // is treated as left behind.
          std::string name = "photos/" + *md5 + "." + ext;
          if (members->count(name)) {
            in_archive.emplace(*ident, std::move(name));
            break;
          }
        }
      }
    ReadEntry out{std::nullopt, {}, tags_of(e, "")};
    // Photos go first: they fill out.photos and r.photos, and the pass for other moments then
    // works on text whose photo references are already settled.
    out.text = quiet_moments(quiet_photos(trim(*text), r.photos, in_archive, &out.photos));
    const std::string* created = string_member(e, "creationDate");
    const std::string* zone = string_member(e, "timeZone");
    // A missing or unreadable creationDate leaves the date empty; the entry itself is kept.
    if (created != nullptr) out.date = local_date(*created, zone ? *zone : std::string_view());
    r.entries->push_back(std::move(out));
  }
  return r;
}

Result<Reading> read_dayone_zip(std::string_view archive, std::uint64_t max_member_bytes) {
  auto za = ZipArchive::open(archive, "zip");
  if (!za) return fail(std::move(za).error());
  Reading all;
  all.entries.emplace();
  bool found = false;
  std::vector<std::string> names = za->names();
  // Built once for all documents, since each photo may be looked up under several names.
  const std::set<std::string> members(names.begin(), names.end());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    // The length test comes first, so the subtraction cannot wrap round; it also asks for at least
    // one character before ".json".
    if (name.size() < 6 || name.substr(name.size() - 5) != ".json") continue;
    // macOS puts side files under this folder with the same endings as the real ones.
    if (name.find("__MACOSX/") != std::string_view::npos) continue;
    auto bytes = za->read(i, max_member_bytes);
    // A member that cannot be read ends the whole import, whereas one that is not JSON, or not a
    // Day One journal, is merely passed over below.
    if (!bytes) return fail(std::move(bytes).error());
    // The last argument turns parse exceptions off; broken JSON comes back as a discarded value
    // instead.
    SortedJson doc = SortedJson::parse(*bytes, nullptr, false);
    if (doc.is_discarded() || journal_shape(doc) != JournalShape::DayOne) continue;
    // Set by the shape, not by the number of entries, so a journal with nothing in it is an empty
    // result and not an error.
    found = true;
    Reading one = read_dayone(doc, &members);
    for (auto& e : *one.entries) all.entries->push_back(std::move(e));
    all.photos += one.photos;
  }
  if (!found)
    return fail(
        AppError::import("zip: no journal export in the archive (a .json file of entries)"));
  return all;
}

}  // namespace veyra::importer
