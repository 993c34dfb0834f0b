// Segmentation of whole texts into dated entries, and the date readers behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "importer/dates.hpp"
#include "importer/segment.hpp"

namespace veyra::importer {
namespace {

// None of the inputs contains this date, so an entry that carries it was dated by the fallback and
// not by something read from the text.
const std::string kToday = "2030-06-15";
std::string fixed_today() { return kToday; }

const std::string kNoMarkers =
    "no date markers found \u2014 saved as a single entry. Edit it manually if you want to split "
    "it.";
const std::string kFallback = "no entries detected \u2014 saving as a single entry";
const std::string kEmptyBodies = "date anchors were found but bodies were empty";
const std::string kSingleMail = "imported as a single email entry";
const std::string kUndated =
    "the text above the first date has no date of its own \u2014 kept as an entry of its own, "
    "dated today and tagged \u201cundated\u201d";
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

// In UTC this moment is 07:30 on 2 January. The cases using it expect 2024-01-01, the day on the
// sender's calendar.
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
       "2024-01-05\nSea.\n\nJanuary 6, 2024\nRain.\n\n7 Jan 2024\nHome.\n",
       {{"2024-01-05", "Sea."}, {"2024-01-06", "Rain."}, {"2024-01-07", "Home."}},
       {}},
      {"preface kept as an undated entry; words after the date open the entry",
       "preface\n2024-01-05 Went to the sea\n  Body\n",
       {{kToday, "preface"}, {"2024-01-05", "Went to the sea\n  Body"}},
       {kUndated}},
      {"a byte-order mark does not hide the first date",
       "\xEF\xBB\xBF"
       "2024-01-05\nSea.\n",
       {{"2024-01-05", "Sea."}},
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
       {{kToday, "From: a\nSubject: s"}, {"2024-03-01", "body"}},
       {kUndated}},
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
      // Which date lines mark an entry: a date inside prose never splits it.
      {"a lone date inside a paragraph is prose when the dates are set apart",
       "2024-01-05\nSea.\n\n2024-01-06\nWe agreed to meet on\nMarch 3, 2021\nand then rain.\n\n"
       "2024-01-07\nHome.",
       {{"2024-01-05", "Sea."},
        {"2024-01-06", "We agreed to meet on\nMarch 3, 2021\nand then rain."},
        {"2024-01-07", "Home."}},
       {}},
      {"one paragraph per line: every date line marks",
       "Friday, 5 March 2021\nRain.\nSaturday, 6 March 2021\nSun.\n",
       {{"2021-03-05", "Rain."}, {"2021-03-06", "Sun."}},
       {}},
      {"under bracketed dates a lone date between blank lines marks",
       "[2022-01-04 10:30] A\nbody\n\n2022-01-05\n\nnext\n",
       {{"2022-01-04", "A\nbody"}, {"2022-01-05", "next"}},
       {}},
      {"under bracketed dates other date lines are body",
       "[2022-01-04 10:30] A\nbody\n2022-01-05\nmore\n\n2022-01-06 titled\n\nx",
       {{"2022-01-04", "A\nbody\n2022-01-05\nmore\n\n2022-01-06 titled\n\nx"}},
       {}},
      {"year and month headings belong to no entry",
       "\n# 2022\n\n\n## January\n\n### 2022-01-04 10:30:00 AM A\n\nbody \n\n## February\n\n"
       "### 2022-02-01 09:00:00 AM B\n",
       {{"2022-01-04", "A\n\nbody"}, {"2022-02-01", "B"}},
       {}},
      {"a heading that only looks like a month stays",
       "## Junk\n\n## 2022-01-04\nx",
       {{kToday, "## Junk"}, {"2022-01-04", "x"}},
       {kUndated}},
      {"empty bodies under a preface: the whole text as it came",
       "notes\n2024-01-05\n2024-01-06\n",
       {{kToday, "notes\n2024-01-05\n2024-01-06\n"}},
       {kEmptyBodies, kFallback}},
      {"invalid UTF-8 is read with replacement characters",
       "2024-01-05\nbad \xff byte",
       {{"2024-01-05", "bad \xEF\xBF\xBD byte"}},
       {}},
  };
}

TEST(Segmentation, Outcomes) {
  for (const SegCase& c : seg_cases()) {
    SCOPED_TRACE(c.name);
    // The date of today is passed in as a function, which makes the undated cases repeatable.
    Segmentation s = segment_text(c.input, fixed_today);
    Entries got;
    // Only date and text are copied out, because the ids differ from one entry to the next and
    // could not be compared with a table.
    for (const auto& e : s.entries) got.emplace_back(e["date"], e["text"]);
    EXPECT_EQ(got, c.entries);
    EXPECT_EQ(s.warnings, c.warnings);
  }
}

TEST(Segmentation, MailDetectionLooksOnlyAtTheHead) {
  // At the top of a text these headers would count as mail. Behind 1500 other characters they must
  // not, so the only warning is that of plain text without dates. A search of the whole text would
  // report a single email instead.
  std::string filler(1500, 'x');
  std::string text = filler + "\nFrom: a\nTo: b\nSubject: c\n\nbody\n";
  Segmentation s = segment_text(text, fixed_today);
  EXPECT_EQ(s.warnings, std::vector<std::string>{kNoMarkers});
}

// One table for every date the segmenter reads: anchor lines (an empty expectation means the
// line is no anchor) and mail header values.
TEST(Segmentation, Dates) {
  // Marker lines: the date, and the title the rest of the line gives the entry. An empty date
  // means the line is no marker.
  struct MarkerCase {
    const char* line;
    const char* date;
    const char* title;
  };
  const MarkerCase markers[] = {
      {"2024-01-05", "2024-01-05", ""},
      {"   2024-01-05 Went out", "2024-01-05", "Went out"},
      {"12/25/2024", "2024-12-25", ""},
      {"12/25/2024 Christmas", "2024-12-25", "Christmas"},
      {"25/12/2024", "", ""},
      {"05/01/2024", "2024-05-01", ""},
      {"1/5/24", "2024-01-05", ""},  // two-digit years: 00-68 are 2000s
      {"1/5/68", "2068-01-05", ""},
      {"1/5/69", "1969-01-05", ""},
      {"7 Jan 2024", "2024-01-07", ""},
      {"7 january 2024", "2024-01-07", ""},
      {"7 JANUARY 99", "1999-01-07", ""},
      {"January 6, 2024", "2024-01-06", ""},
      {"jan 6 2024", "2024-01-06", ""},
      {"jan 06,   2024", "2024-01-06", ""},
      {"Jan 6,2024", "", ""},  // the pattern wants white space before the year
      {"January 5th, 2024", "2024-01-05", ""},
      {"March 22nd 2024", "2024-03-22", ""},
      {"Mar. 3, 2021", "2021-03-03", ""},
      {"5th of March, 2021", "2021-03-05", ""},
      {"Sept 5, 2024", "", ""},  // neither the abbreviation nor the full name
      {"Janvier 5 2024", "", ""},
      {"2024-02-29", "2024-02-29", ""},
      {"2023-02-29", "", ""},
      {"Feb 29 2100", "", ""},
      {"2024-01-05x", "", ""},  // no word boundary after the date
      {"2024-1-5", "", ""},
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-01-05", "", ""},  // Arabic-Indic digits match \d only
      // Weekday first, or after.
      {"Friday, 5 March 2021", "2021-03-05", ""},
      {"Fri 5 Mar 2021", "2021-03-05", ""},
      {"friday the 5th of march 2021", "2021-03-05", ""},
      {"Thurs, March 4th, 2021", "2021-03-04", ""},
      {"Friday, March 5, 2021", "2021-03-05", ""},
      {"Saturday, 5 March 2021", "2021-03-05", ""},  // a wrong weekday still dates the day
      {"5 March 2021 (Friday)", "2021-03-05", ""},
      {"2021-03-05, Friday:", "2021-03-05", ""},
      {"Sunshine, 5 March 2021", "", ""},
      // Markdown headings.
      {"## March 3, 2021", "2021-03-03", ""},
      {"###   Friday, 5 March 2021 --- the long walk", "2021-03-05", "the long walk"},
      {"### 2022-01-04 10:30:00 AM Started the notebook.", "2022-01-04", "Started the notebook."},
      {"## March 3, 2021 was the day", "2021-03-03", "was the day"},
      {"####### 2021-03-03", "", ""},
      {"#2021-03-03", "", ""},
      {"# 2022", "", ""},
      // Bracketed and time-stamped.
      {"[2022-01-04 10:30]", "2022-01-04", ""},
      {"[2022-01-04 10:30:00 AM] Title", "2022-01-04", "Title"},
      {"[2022-01-04] Title", "2022-01-04", "Title"},
      {"[2022-01-04 10:30 Title", "", ""},
      {"2022-01-04 10:30] Title", "", ""},
      {"2022-01-04T10:30:00Z", "2022-01-04", ""},
      {"2022-01-04 10:30 Standup notes", "2022-01-04", "Standup notes"},
      {"March 3, 2021, 9:15 pm", "2021-03-03", ""},
      {"March 3, 2021 at 9:15", "2021-03-03", ""},
      // Words after a written date: a title only after a separator.
      {"March 3, 2021 was the day", "", ""},
      {"March 3, 2021, was the day", "", ""},
      {"March 3, 2021 - the day", "2021-03-03", "the day"},
      {"March 3, 2021: the day", "2021-03-03", "the day"},
      {"5 March 2021 \u2014 Rain", "2021-03-05", "Rain"},
  };
  for (const auto& c : markers) {
    SCOPED_TRACE(c.line);
    Segmentation s = segment_text(std::string(c.line) + "\nbody\n", fixed_today);
    ASSERT_EQ(s.entries.size(), 1u);
    if (*c.date != '\0') {
      EXPECT_EQ(s.entries[0]["date"], c.date);
      EXPECT_EQ(s.entries[0]["text"], *c.title ? std::string(c.title) + "\nbody" : "body");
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
      {"Tue, 1 Jan 2024 10:00:00 +0000", "2024-01-01"},  // a wrong weekday: the date stands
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

std::string read_fixture(const char* name) {
  std::ifstream in(std::filesystem::path(VEYRA_TEST_DATA) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Journals written by real programs (and jrnl's export shapes): every entry comes out, dated, with
// its first line; year and month headings and the byte-order mark are gone.
TEST(Segmentation, Exports) {
  struct Expected {
    std::string date;
    std::string first_line;
  };
  struct FixtureCase {
    const char* file;
    std::vector<Expected> entries;
    std::vector<std::string> warnings;
  };
  const std::vector<Expected> jrnl = {
      {"2022-01-04", "Started the new notebook."},         {"2022-01-05", "Walked to the harbour."},
      {"2022-01-07", "Short one, just the weather: fog."}, {"2022-01-31", "Couldn't sleep."},
      {"2022-02-02", "Groundhog day, apparently."},        {"2023-01-01", "New year."}};
  const std::vector<Expected> weekdays = {{"2021-03-05", "Rain all morning. I stayed in and"},
                                          {"2021-03-06", "Market with M. Bought too many"},
                                          {"2021-03-07", "Quiet. The radiator in the back room"},
                                          {"2021-03-08", "Back at work. On the bus I read about"},
                                          {"2021-03-09", "the dentist"}};
  const FixtureCase cases[] = {
      {"jrnl-export.txt", jrnl, {}},
      {"jrnl-export.md", jrnl, {}},
      {"weekday-headings.txt", weekdays, {}},  // plain text of a word processor's document
      {"bom-first-date.txt", weekdays, {}},    // the same saved as text: BOM, a line a paragraph
      {"markdown-headings.md",
       {{kToday, "# Notebook, spring 2021"},
        {"2021-03-03", "Boxes everywhere. The cat has chosen the one with the plates."},
        {"2021-03-04", "### Morning"},
        {"2021-03-05", "the long walk"},
        {"2021-03-06", "Legs ache."}},
       {kUndated}},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text = read_fixture(c.file);
    ASSERT_FALSE(text.empty());
    Segmentation s = segment_text(text, fixed_today);
    ASSERT_EQ(s.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
      std::string body = s.entries[i]["text"];
      EXPECT_EQ(s.entries[i]["date"], c.entries[i].date);
      EXPECT_TRUE(body.starts_with(c.entries[i].first_line)) << body;
      for (const char* gone : {"# 2022", "## January", "## February", "\xEF\xBB\xBF"})
        EXPECT_EQ(body.find(gone), std::string::npos) << body;
    }
    EXPECT_EQ(s.warnings, c.warnings);
  }

  // A date inside a jrnl body stays there; the body's own heading stays too.
  Segmentation md = segment_text(read_fixture("jrnl-export.md"), fixed_today);
  EXPECT_EQ(md.entries[1]["text"],
            "Walked to the harbour.\n\nCold, bright, the ferry late again. @walk\n\nA man on the "
            "pier was feeding gulls out of a paper bag;\n2022-01-01 was the last time I saw him, "
            "he said, or near enough.");
  EXPECT_EQ(md.entries[3]["text"],
            "Couldn't sleep.\n\nRead until two.\n\n#### What I read\n\nThe second half of the "
            "lighthouse book.");
  Segmentation txt = segment_text(read_fixture("jrnl-export.txt"), fixed_today);
  EXPECT_EQ(txt.entries[2]["text"], "Short one, just the weather: fog.");
  EXPECT_EQ(txt.entries[2]["tags"], Json::array({"imported", "starred"}));
  Segmentation head = segment_text(read_fixture("markdown-headings.md"), fixed_today);
  EXPECT_EQ(head.entries[0]["tags"], Json::array({"imported", "undated"}));
  EXPECT_EQ(head.entries[1]["tags"], Json::array({"imported"}));
}

TEST(Segmentation, UndatedMailIsDatedToday) {
  // The Sent value yields no date, so the message falls back to today. There is no Subject either,
  // so the text is the body alone, without a title line and blank line in front.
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
