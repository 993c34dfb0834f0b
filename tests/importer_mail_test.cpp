// The mail reader: MIME decoding, mbox splitting, and the entries a mailbox becomes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "importer/dates.hpp"
#include "importer/mail.hpp"

namespace veyra::importer {
namespace {

// Feeds the mail reader saved mailboxes and short handwritten messages and compares the results
// exactly. The tests begin with whole fixture files, go down to single stages (transfer decoding,
// header words, HTML reduction, the choice of a body part, mbox splitting, separator dates) and
// end with read_mail, which turns messages into dated entries. Fixtures come through data_file,
// which throws when a read fails, so the test stops with the reader's own error text instead of
// comparing empty bytes. The tests share no state and can run in any order.
std::string data_file(const std::string& name) {
  auto bytes = read_input_file(std::string(VEYRA_TEST_DATA) + "/" + name, "fixture");
  if (!bytes) throw std::runtime_error(bytes.error().text());
  return *bytes;
}

TEST(MailReader, QuotedPrintableMessageFromAMailProgram) {
  MailMessage m = parse_message(data_file("quoted-printable.eml"));
  EXPECT_EQ(m.subject, "Caf\u00e9 at dawn \u2014 the first entry");
  // 23:30 at -0800 is already the 6th in UTC; the writer's day is the 5th.
  EXPECT_EQ(m.date, "2021-03-05");
  // Soft breaks vanish without leaving a space, while the encoder's real line breaks stay.
  // parse_message also keeps the final line break; the entries from read_mail below have none.
  EXPECT_EQ(m.body,
            "It\u2019s late and I can\u2019t sleep, so I am writing this down before the thought "
            "is gone: a line long enough that the encoder must break it softly, twice over, "
            "without the reader ever seeing where.\n\nSecond paragraph, \u00e9t\u00e9 \u2013 "
            "summer.\n");
}

TEST(MailReader, TakeoutMailboxWithLongHeaders) {
  Reading r = read_mail(data_file("takeout-headers.mbox"));
  ASSERT_TRUE(r.entries);
  const auto& e = *r.entries;
  // This must be a fatal assertion, because the lines below index e[0] to e[2] and a shorter list
  // would be read past its end.
  ASSERT_EQ(e.size(), 3u);
  // The plain part of an alternative, its quoted reply left out.
  EXPECT_EQ(e[0].text, "Sunday plans\n\nWe walked to the lake.");
  EXPECT_EQ(e[0].date, "2021-03-07");
  EXPECT_EQ(e[1].text,
            "\u00c9l\u00e9gie for a Monday\n\nRain all day.\n\nTea & a book \u2014 enough.");
  EXPECT_EQ(e[1].date, "2021-03-08");
  // The body's own "From " line, quoted by the writer, is text again and ends nothing.
  EXPECT_EQ(e[2].text, "Tuesday\n\nShort one.\n\nFrom here on I will write every morning.");
  EXPECT_EQ(e[2].date, "2021-03-09");
  EXPECT_EQ(r.warnings,
            std::vector<std::string>{
                "found 3 email messages \u2014 each saved as its own entry, with quoted "
                "reply chains stripped"});
}

TEST(MailReader, Decoders) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Escapes give bytes, not characters: =C3=A9 is two bytes that together form one UTF-8 letter.
  // An "=" before a line end, or as the last character of the input, is a soft break and
  // disappears; one followed by anything but two hex digits is kept as text.
  const Case qp[] = {
      {"caf=C3=A9", "caf\u00e9"},
      {"soft=\nbreak", "softbreak"},
      {"soft=\r\nbreak", "softbreak"},
      {"soft= \t\nbreak", "softbreak"},  // white space a relay left after the "="
      {"a=3Db", "a=b"},
      {"not =ZZ an escape", "not =ZZ an escape"},
      {"ends with =", "ends with "},
  };
  for (const Case& c : qp) EXPECT_EQ(decode_quoted_printable(c.in), c.out) << c.in;
  // Padding may be missing, and characters outside the alphabet, such as the line break, the space
  // and the "*", are skipped. The first "=" ends the data: the letters of "junk" are valid base64,
  // yet they add nothing.
  const Case b64[] = {{"SGVs\r\nbG8=", "Hello"}, {"SGVsbG8", "Hello"}, {"SG Vs*bG8=junk", "Hello"}};
  for (const Case& c : b64) EXPECT_EQ(decode_base64_lenient(c.in), c.out) << c.in;
  // Adjacent encoded words join without the space between them, but a space next to plain text
  // stays. In the q form "_" means a space, and a language suffix such as *en is dropped from the
  // charset name. A word with an unknown encoding letter or no proper end is returned as it came.
  const Case words[] = {
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},  // space between encoded words goes
      {"=?utf-8?q?a?= plain =?UTF-8?B?w6k=?=", "a plain \u00e9"},
      {"=?iso-8859-1?q?caf=E9_noir?=", "caf\u00e9 noir"},
      {"=?ISO-2022-JP?B?GyRCJEskWyRzGyhC?=", "\u306b\u307b\u3093"},
      {"=?utf-8*en?q?lang?=", "lang"},
      {"=?utf-8?x?unknown?=", "=?utf-8?x?unknown?="},
      {"=?broken", "=?broken"},
      {"raw caf\xE9", "raw caf\u00e9"},  // 8-bit header bytes that are not UTF-8
      {"Plain subject", "Plain subject"},
  };
  for (const Case& c : words) EXPECT_EQ(decode_header_words(c.in), c.out) << c.in;
}

TEST(MailReader, HtmlReducedToText) {
  struct Case {
    const char* html;
    const char* text;
  };
  // A paragraph end gives a blank line, a div or br a single line break. Entities are decoded
  // once, so &amp;amp; becomes &amp; and not a bare ampersand, and an unknown entity stays as
  // written. A tag still open at the end of the input is dropped along with the space before it.
  const Case cases[] = {
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},
      {"a<br>b<br/>c", "a\nb\nc"},
      {"<div>x</div><div>y</div>", "x\ny"},
      {"<ul><li>milk</li><li>eggs</li></ul>", "- milk\n- eggs"},
      {"<style>p{}</style><script>x()</script>kept", "kept"},
      {"<!-- hidden -->seen", "seen"},
      {"spaced    \n  out", "spaced out"},
      {"&lt;b&gt; &amp;amp; &#8217; &#x2014; &bogus;", "<b> &amp; \u2019 \u2014 &bogus;"},
      {"<pre>a\n  b</pre>", "a\n  b"},
      {"unclosed <b", "unclosed"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(MailReader, StructureOfMessages) {
  struct Case {
    const char* name;
    std::string raw;
    std::string body;
  };
  // The HTML part comes first here, so the plain part has to be chosen by type and not by
  // position. The attachment is text/plain too, and only its Content-Disposition keeps it out of
  // the body.
  const std::string mixed =
      "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
      "preamble\n--outer\n"
      "Content-Type: multipart/alternative; boundary=inner\n\n"
      "--inner\nContent-Type: text/html\n\n<p>html</p>\n"
      "--inner\nContent-Type: text/plain; charset=windows-1252\n\ncaf\xE9 plain\n--inner--\n"
      "--outer\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\n"
      "attached\n--outer\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0K\n"
      "--outer--\nepilogue\n";
  // A multipart body loses the line break at the end of its part, while a simple message keeps it.
  // In the iso-8859-2 case the letter d is written \x64, because a plain d straight after \xF3
  // would be read as one more digit of that hex escape. In format=flowed a line ending in a space
  // continues on the next one, but the quoted line stays apart.
  const Case cases[] = {
      {"nested alternative, attachment left out", mixed, "caf\u00e9 plain"},
      {"html alone",
       "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
       "PHA+SGk8L3A+\n",
       "Hi"},
      {"folded headers", "Subject: a\n very\n\tlong one\nX: 1\n\nbody\n", "body\n"},
      {"no blank line after the headers", "Subject: x\nThis is the text.\n", "This is the text.\n"},
      {"unknown charset, latin bytes", "Content-Type: text/plain; charset=x-unknown\n\ncaf\xE9\n",
       "caf\u00e9\n"},
      {"iso-8859-2", "Content-Type: text/plain; charset=iso-8859-2\n\n\xB3\xF3\x64\xBC\n",
       "\u0142\u00f3d\u017a\n"},
      {"format=flowed", "Content-Type: text/plain; format=flowed\n\none \ntwo\n> q\n",
       "one two\n> q\n"},
      {"unclosed multipart keeps its last part",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nlast words\n", "last words"},
      {"multipart without a boundary is text", "Content-Type: multipart/mixed\n\nplain after all\n",
       "plain after all\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_message(c.raw).body, c.body) << c.name;

  // Forty folded headers make about 4 KB before Subject and Date, so both must still be found
  // after a long header block.
  std::string long_headers;
  for (int i = 0; i < 40; ++i)
    long_headers += "Received: from host" + std::to_string(i) + " by relay with id\n  " +
                    std::string(60, 'x') + "\n";
  MailMessage m = parse_message(long_headers +
                                "Subject: =?utf-8?q?Late?=\n"
                                "Date: Mon, 1 Jan 2024 23:30:00 -0800\n\nbody\n");
  EXPECT_EQ(m.subject, "Late");
  EXPECT_EQ(m.date, "2024-01-01");
  EXPECT_EQ(m.body, "body\n");
}

TEST(MailReader, MboxSeparators) {
  struct Case {
    const char* name;
    std::string mbox;
    std::vector<std::string> messages;
  };
  // A "From " line separates messages only at the start or after a blank line, and only when
  // headers follow it. Quoting comes off one ">" at a time, and only where "From " stands behind
  // the marks, so ">not from" is left alone.
  const Case cases[] = {
      {"mboxrd quoting comes off one level",
       "From a Mon Jan  1 00:00:00 2024\nSubject: s\n\n>From me\n>>From you\n>not from\n",
       {"Subject: s\n\nFrom me\n>From you\n>not from\n"}},
      {"the blank line before a separator is the separator's",
       "From a x\nSubject: 1\n\none\n\nFrom b y\nSubject: 2\n\ntwo\n",
       {"Subject: 1\n\none\n", "Subject: 2\n\ntwo\n"}},
      {"an unquoted From line without headers after it is body text",
       "From a x\nSubject: 1\n\nsee below\n\nFrom the start it rained.\n",
       {"Subject: 1\n\nsee below\n\nFrom the start it rained.\n"}},
      {"a From line inside a paragraph is body text",
       "From a x\nSubject: 1\n\nline\nFrom b y\nSubject: 2\n",
       {"Subject: 1\n\nline\nFrom b y\nSubject: 2\n"}},
      {"a single message", "Subject: only\n\ntext\n", {"Subject: only\n\ntext\n"}},
      {"CR LF lines", "From a x\r\nSubject: 1\r\n\r\none\r\n", {"Subject: 1\n\none\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_mbox(c.mbox), c.messages) << c.name;
}

TEST(MailReader, SeparatorDates) {
  const std::pair<const char*, const char*> cases[] = {
      {"From a@b Sat Jan  1 10:00:00 2022", "2022-01-01"},
      {"From a@b Mon Mar 14 18:22:31 +0100 2016", "2016-03-14"},  // a zone before the year
      {"From MAILER-DAEMON Fri Feb 30 00:00:00 2024", ""},        // no such day
      {"From a x", ""},
      {"From Jan 5 2020", ""},  // the sender's place holds no date
  };
  for (const auto& [line, date] : cases) {
    auto d = parse_mbox_from_date(line);
    // A line without a usable date is compared as an empty string, which lets the table hold plain
    // text for both outcomes.
    EXPECT_EQ(d ? format_ymd(*d) : "", date) << line;
  }
}

TEST(MailReader, EntriesFromMessages) {
  // Four messages go in and three entries come out, since one holds only quotes. From the first,
  // the Fw: and RE: prefixes go, the run of blank lines shrinks to one, and the "On ... wrote:"
  // line leaves with the quote it introduces.
  Reading r = read_mail(
      "From a x\nSubject: Fw: RE: Plans\nDate: Sun, 7 Mar 2021 09:15:00 +0100\n\n"
      "Yes.\n>quoted\n\n\n\nMore.\nOn Sat, Mar 6, 2021 at 8:00 PM, Ben wrote:\n> earlier\n\n"
      "From b y\nSubject: empty\n\n> only quotes\n\n"
      "From c z\nDate: nonsense\n\nNo subject, no date.\n\n"
      "From d@example.org  Sat Jan  1 10:00:00 2022\nSubject: arrived\n\nNo Date header.\n");
  ASSERT_EQ(r.entries->size(), 3u);
  EXPECT_EQ((*r.entries)[0].text, "Plans\n\nYes.\n\nMore.");
  EXPECT_EQ((*r.entries)[0].date, "2021-03-07");
  EXPECT_EQ((*r.entries)[1].text, "No subject, no date.");
  // The Date header cannot be read and this separator, "From c z", carries no date either, so the
  // entry stays undated instead of getting a made-up day.
  EXPECT_EQ((*r.entries)[1].date, std::nullopt);
  // Without a Date header the separator's arrival date stands in.
  EXPECT_EQ((*r.entries)[2].date, "2022-01-01");
  // The whole list is compared, so any further warning would fail this too.
  EXPECT_EQ(read_mail("Subject: one\n\nalone\n").warnings,
            std::vector<std::string>{"imported as a single email entry"});
}

}  // namespace
}  // namespace veyra::importer
