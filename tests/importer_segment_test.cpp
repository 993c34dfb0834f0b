// Segmentation of whole texts into dated entries, and the date readers behind it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "importer/dates.hpp"
#include "importer/segment.hpp"

namespace veyra::importer {
namespace {

const std::string kToday = "2030-06-15";
std::string fixed_today() { return kToday; }

const std::string kNoMarkers =
    "no date markers found \u2014 saved as a single entry. Edit it manually if you want to split "
    "it.";
const std::string kFallback = "no entries detected \u2014 saving as a single entry";
const std::string kEmptyBodies = "date anchors were found but bodies were empty";
const std::string kSingleMail = "imported as a single email entry";
const std::string kNoMail =
    "looked like email but couldn't extract messages \u2014 trying generic segmentation";
std::string count_warning(int n) {
  return "found " + std::to_string(n) +
         " email messages \u2014 each saved as its own entry, with quoted reply chains stripped";
}

using Entries = std::vector<std::pair<std::string, std::string>>;  // (date, text)

struct SegCase {
  const char* name;
  std::string input;
  Entries entries;
  std::vector<std::string> warnings;
};

const std::string kMailDate = "Date: Mon, 1 Jan 2024 23:30:00 -0800";

std::vector<SegCase> seg_cases() {
  return {
      {"empty text", "", {{kToday, ""}}, {kNoMarkers, kFallback}},
      {"blank text kept raw", "  \n\n\t ", {{kToday, "  \n\n\t "}}, {kNoMarkers, kFallback}},
      {"no anchors: trimmed text",
       "\n  just thoughts\nmore\n\n",
       {{kToday, "just thoughts\nmore"}},
       {kNoMarkers}},
      {"diary in three formats",
       "2024-01-05\nSea.\n\nJanuary 6, 2024\nRain.\n7 Jan 2024\nHome.\n",
       {{"2024-01-05", "Sea."}, {"2024-01-06", "Rain."}, {"2024-01-07", "Home."}},
       {}},
      {"preface and words after the date are dropped",
       "preface\n2024-01-05 Went to the sea\n  Body\n",
       {{"2024-01-05", "Body"}},
       {}},
      {"consecutive anchors: the first has no body",
       "2024-01-05\n2024-01-06\nOnly this\n",
       {{"2024-01-06", "Only this"}},
       {}},
      {"all bodies blank: raw text dated today",
       "2024-01-05\n \n2024-01-06\n",
       {{kToday, "2024-01-05\n \n2024-01-06\n"}},
       {kEmptyBodies, kFallback}},
      {"impossible day is no anchor", "2024-02-30\nx", {{kToday, "2024-02-30\nx"}}, {kNoMarkers}},
      {"month-first slashes; day-first is not read",
       "12/25/2024\na\n25/12/2024\nb\n05/01/2024\nc",
       {{"2024-12-25", "a\n25/12/2024\nb"}, {"2024-05-01", "c"}},
       {}},
      {"CRLF lines", "2024-01-05\r\nA\r\n\r\nB\r\n", {{"2024-01-05", "A\n\nB"}}, {}},
      {"mail without To: still scores 3",
       "From: a@example.org\nSubject: Hi\n" + kMailDate + "\n\nHello there\n",
       {{"2024-01-01", "Hi\n\nHello there"}},
       {kSingleMail}},
      {"From and Subject only is not mail",
       "From: a\nSubject: s\n2024-03-01\nbody\n",
       {{"2024-03-01", "body"}},
       {}},
      {"indented headers do not count",
       " From: a\n To: b\n Subject: c\n Date: d\n\nbody",
       {{kToday, "From: a\n To: b\n Subject: c\n Date: d\n\nbody"}},
       {kNoMarkers}},
      {"mbox separator lines yield nothing of their own",
       "From a@b Mon Jan  1 10:00:00 2024\nFrom: a@b\nTo: me\nSubject: One\n"
       "Date: Mon, 1 Jan 2024 10:00:00 +0000\n\nFirst\n"
       "From a@b Tue Jan  2 10:00:00 2024\nFrom: a@b\nTo: me\nSubject: Two\n"
       "Date: Tue, 2 Jan 2024 10:00:00 +0000\n\nSecond\n",
       {{"2024-01-01", "One\n\nFirst"}, {"2024-01-02", "Two\n\nSecond"}},
       {count_warning(2)}},
      {"body line beginning with From starts a message",
       "From: a\nTo: b\nSubject: s\n\nfirst part\nFrom here on\nsecond part\n",
       {{kToday, "s\n\nfirst part"}},  // the second message is all header
       {kSingleMail}},
      {"reply prefixes, quoted lines, blank runs and the reply opener",
       "From: a\nTo: b\nSubject: Re: RE: Plans\n" + kMailDate +
           "\n\nLine one\n   > quoted\nkeep > this\n\n\n\n\n\nafter\n"
           "On Mon, Jan 1, 2024 at 9:00 AM, somebody wrote:\nold text\n",
       {{"2024-01-01", "Plans\n\nLine one\nkeep > this\n\nafter"}},
       {kSingleMail}},
      {"prefix list is walked once",
       "From: a\nTo: b\nSubject: Fw: Re: x\n\nbody\n",
       {{kToday, "Re: x\n\nbody"}},
       {kSingleMail}},
      {"no blank line after headers: six header lines",
       "From: a\nTo: b\nSubject: s\n" + kMailDate + "\nX-A: 1\nX-B: 2\nBody line\n",
       {{"2024-01-01", "s\n\nBody line"}},
       {kSingleMail}},
      {"mail without usable messages falls back to anchors",
       "2024-01-05\nnote\nFrom: a\nTo: b\nSubject: c\n\n> only quoted\n",
       {{"2024-01-05", "note\nFrom: a\nTo: b\nSubject: c\n\n> only quoted"}},
       {kNoMail}},
      {"mail without usable messages or anchors",
       "From: a\nTo: b\nSubject: c\n\n> only quoted\n",
       {{kToday, "From: a\nTo: b\nSubject: c\n\n> only quoted"}},
       {kNoMail, kNoMarkers}},
      {"invalid UTF-8 is read with replacement characters",
       "2024-01-05\nbad \xff byte",
       {{"2024-01-05", "bad \xEF\xBF\xBD byte"}},
       {}},
  };
}

TEST(Segmentation, Outcomes) {
  for (const SegCase& c : seg_cases()) {
    SCOPED_TRACE(c.name);
    Segmentation s = segment_text(c.input, fixed_today);
    Entries got;
    for (const auto& e : s.entries) got.emplace_back(e["date"], e["text"]);
    EXPECT_EQ(got, c.entries);
    EXPECT_EQ(s.warnings, c.warnings);
  }
}

TEST(Segmentation, MailDetectionLooksOnlyAtTheHead) {
  std::string filler(1500, 'x');
  std::string text = filler + "\nFrom: a\nTo: b\nSubject: c\n\nbody\n";
  Segmentation s = segment_text(text, fixed_today);
  EXPECT_EQ(s.warnings, std::vector<std::string>{kNoMarkers});
}

// One table for every date the segmenter reads: anchor lines (an empty expectation means the
// line is no anchor) and mail header values.
TEST(Segmentation, Dates) {
  struct AnchorCase {
    const char* line;
    const char* date;
  };
  const AnchorCase anchors[] = {
      {"2024-01-05", "2024-01-05"},
      {"   2024-01-05 Went out", "2024-01-05"},
      {"12/25/2024", "2024-12-25"},
      {"25/12/2024", ""},
      {"05/01/2024", "2024-05-01"},
      {"1/5/24", "2024-01-05"},  // two-digit years: 00-68 are 2000s
      {"1/5/68", "2068-01-05"},
      {"1/5/69", "1969-01-05"},
      {"7 Jan 2024", "2024-01-07"},
      {"7 january 2024", "2024-01-07"},
      {"7 JANUARY 99", "1999-01-07"},
      {"January 6, 2024", "2024-01-06"},
      {"jan 6 2024", "2024-01-06"},
      {"jan 06,   2024", "2024-01-06"},
      {"Jan 6,2024", ""},                   // the pattern wants white space before the year
      {"January 5th, 2024", "2024-01-05"},  // ordinal suffix accepted
      {"March 22nd 2024", "2024-03-22"},
      {"Sept 5, 2024", ""},  // neither the abbreviation nor the full name
      {"Janvier 5 2024", ""},
      {"2024-02-29", "2024-02-29"},
      {"2023-02-29", ""},
      {"Feb 29 2100", ""},
      {"2024-01-05x", ""},  // no word boundary after the date
      {"2024-1-5", ""},
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-01-05", ""},  // Arabic-Indic digits match \d only
  };
  for (const auto& c : anchors) {
    SCOPED_TRACE(c.line);
    Segmentation s = segment_text(std::string(c.line) + "\nbody\n", fixed_today);
    ASSERT_EQ(s.entries.size(), 1u);
    if (*c.date != '\0') {
      EXPECT_EQ(s.entries[0]["date"], c.date);
      EXPECT_EQ(s.entries[0]["text"], "body");
    } else {
      EXPECT_EQ(s.warnings, std::vector<std::string>{kNoMarkers});
    }
  }

  struct MailCase {
    const char* value;
    const char* date;
  };
  const MailCase mail[] = {
      {"Mon, 1 Jan 2024 23:30:00 -0800", "2024-01-01"},  // the sender's day, not UTC's
      {"Tue, 2 Jan 2024 00:30:00 +1400", "2024-01-02"},
      {"1 Jan 2024 23:30 +0000", "2024-01-01"},
      {"Mon, 1 Jan 2024 23:30:00 -0800 (PST)", "2024-01-01"},
      {"Thu, 29 Feb 2024 08:00:00 GMT", "2024-02-29"},
      {"Tue, 1 Jan 2024 10:00:00 +0000", ""},  // wrong weekday: not a valid date-time
      {"2024-03-14T18:22:31Z", "2024-03-14"},
      {"Monday, January 5, 2024 10:15 AM", "2024-01-05"},
      {"sent on jan 7th, 2023 at noon", "2023-01-07"},
      {"Jan 5th, 1850", ""},
      {"Feb 30, 2024", ""},  // impossible day: no date
      {"Jan 32, 2024", ""},
      {"Feb 29, 2024", "2024-02-29"},
      {"yesterday", ""},
      {"", ""},
  };
  for (const auto& c : mail) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(mail_date(c.value), c.date);
  }
}

TEST(Segmentation, UndatedMailIsDatedToday) {
  Segmentation s = segment_text("From: a\nTo: b\nSent: Jan 5th, 1850\n\nold letter\n", fixed_today);
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0]["date"], kToday);
  EXPECT_EQ(s.entries[0]["text"], "old letter");
}

TEST(Segmentation, ConcurrentCallsAgree) {
  std::string diary;
  for (int d = 1; d <= 28; ++d)
    diary += "2024-02-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + "\nday " +
             std::to_string(d) + "\n";
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(4);
  for (std::size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] { counts[t] = segment_text(diary, fixed_today).entries.size(); });
  for (auto& th : threads) th.join();
  for (std::size_t c : counts) EXPECT_EQ(c, 28u);
}

}  // namespace
}  // namespace veyra::importer
