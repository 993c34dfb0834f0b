// The format readers: DOCX containers and their text, PDF extraction, JSON exports.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "importer/journals.hpp"
#include "importer/pdf_layout.hpp"
#include "importer/readers.hpp"
#include "importer/rtf.hpp"
#include "importer_fixtures.hpp"
#include "support/testing.hpp"

namespace veyra::importer {
namespace {

namespace fx = fixtures;
using veyra::testing::TempDir;
using veyra::testing::write_file;

// Runs the format readers on archives, PDFs and markup built in memory, and on fixture files, and
// compares the text or entries they return. Most readers hand back a Result; error_of turns its
// error into a string, and failure tests compare the prefix that names the format and the stage
// that failed, such as "docx zip" or "docx read". Lower-level functions, such as docx_xml_to_text
// and pdf_layout_text, are tested apart from their containers, so a failure there points at the
// text rules and not at unpacking. The DOCX, ODT and RTF fixtures are held to the same first day,
// kJournalFirstDay.
const std::string kDoc = fx::document_xml({"Fish &amp; chips", "Second"});
// Each paragraph ends with a blank line, the last one included, and the entity is decoded once.
const std::string kDocText = "Fish & chips\n\nSecond\n\n";

// Success becomes "<ok>", which matches none of the expected errors, so a reader that wrongly
// succeeds fails the comparison instead of being asked for an error it does not have.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? "<ok>" : r.error().text();
}

// Throws because gtest's fatal assertions work only in functions returning void; gtest reports the
// exception as a failure of the running test.
std::string data_file(const std::string& name) {
  auto bytes = read_input_file(std::string(VEYRA_TEST_DATA) + "/" + name, "fixture");
  if (!bytes) throw std::runtime_error(bytes.error().text());
  return *bytes;
}

using Tags = std::vector<std::string>;

// This holds a tab after "early.", which the ODT and RTF readers keep. The DOCX test swaps it for
// a space before comparing.
const std::string kJournalFirstDay =
    "Friday, 5 March 2021\n\nWoke early.\tTea, then the long walk\nalong the river, where the path "
    "is well-worn and mud  deep.[1]\n\nA second paragraph about the non-breaking hyphen in "
    "\u201cco-op\u201d and a soft hyphen that stays hidden.\n\n";

// All six archives hold the same document, so a case that fails points at the handling of the
// container or the compression and not at the XML.
TEST(DocxReader, MembersOfEveryMethodAndLayout) {
  struct Case {
    const char* name;
    std::string archive;
  };
  // A Zstandard frame may leave out its content size. The reader then cannot take the output size
  // from the frame and has to cope without it.
  fx::Member zstd_unsized{"word/document.xml", kDoc, fx::Method::Zstd};
  zstd_unsized.zstd_frame_size = false;
  // The last argument of make_zip, where given, asks for the zip64 layout.
  const Case cases[] = {
      {"deflate", fx::make_zip({{"word/document.xml", kDoc, fx::Method::Deflate}})},
      {"stored", fx::make_zip({{"word/document.xml", kDoc, fx::Method::Stored}})},
      {"zstd with size in frame", fx::make_zip({{"word/document.xml", kDoc, fx::Method::Zstd}})},
      {"zstd without size in frame", fx::make_zip({zstd_unsized})},
      {"zip64", fx::make_zip({{"[Content_Types].xml", "<Types/>", fx::Method::Stored},
                              {"word/document.xml", kDoc, fx::Method::Deflate}},
                             true)},
      {"zip64 zstd", fx::make_zip({{"word/document.xml", kDoc, fx::Method::Zstd}}, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = read_docx_bytes(c.archive);
    // A fatal failure leaves the whole test, not just this round of the loop, so the cases after
    // it are not tried.
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, kDocText);
  }
}

TEST(DocxReader, ArchiveWrittenByLibzip) {
  TempDir dir;
  auto path = (dir.path() / "diary.docx").string();
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  // The final 0 tells libzip not to free the buffer. It reads the buffer only when the archive is
  // written in zip_close, so the data must live until then; kDoc is static and does.
  zip_source_t* src = zip_source_buffer(za, kDoc.data(), kDoc.size(), 0);
  ASSERT_GE(zip_file_add(za, "word/document.xml", src, ZIP_FL_ENC_UTF_8), 0);
  // The archive reaches the disk only here, so the close has to succeed before read_docx_text
  // opens the path.
  ASSERT_EQ(zip_close(za), 0);
  auto text = read_docx_text(path);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, kDocText);
}

// Wraps a body in the document element and binds both prefixes the cases use; mc is needed for the
// drawing with a fallback copy.
std::string w_doc(const std::string& body) {
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>" +
         body + "</w:body></w:document>";
}

TEST(DocxReader, TextTransformation) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  // A tab inside a run is a space, but the same element inside paragraph properties only defines a
  // stop and gives nothing. Entities are decoded a single time: &amp;lt; must come out as &lt; and
  // not as "<". The space that xml:space preserves after "new" is still trimmed at the paragraph's
  // end.
  const Case cases[] = {
      {"tab is a space, breaks are lines",
       "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r>"
       "</w:p>",
       "a b\nc\nd\n\n"},
      {"tab stops in paragraph properties are no text",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
       "<w:r><w:t>x</w:t></w:r></w:p>",
       "x\n\n"},
      {"hyphens",
       "<w:p><w:r><w:t>co</w:t><w:noBreakHyphen/><w:t>op hy</w:t><w:softHyphen/>"
       "<w:t>phen</w:t></w:r></w:p>",
       "co-op hyphen\n\n"},
      {"entities once, numeric references too",
       "<w:p><w:r><w:t>&amp;lt;kept&amp;gt; &lt;&gt;&quot;&apos;&amp; &#169;</w:t></w:r></w:p>",
       "&lt;kept&gt; <>\"'& \u00a9\n\n"},
      {"text outside w:t, deleted text and field codes are no text",
       "<w:p><w:r><w:instrText>PAGE</w:instrText></w:r><w:del><w:r><w:delText>old</w:delText>"
       "</w:r></w:del><w:r><w:t xml:space=\"preserve\">new </w:t></w:r></w:p>",
       "new\n\n"},
      {"the fallback copy of a drawing is read once",
       "<w:p><mc:AlternateContent><mc:Choice><w:r><w:t>box</w:t></w:r></mc:Choice>"
       "<mc:Fallback><w:r><w:t>box</w:t></w:r></mc:Fallback></mc:AlternateContent></w:p>",
       "box\n\n"},
      {"list paragraphs get a bullet",
       "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr><w:r><w:t>milk</w:t></w:r>"
       "</w:p>",
       "\u2022 milk\n\n"},
  };
  for (const Case& c : cases) {
    auto text = docx_xml_to_text(w_doc(c.body));
    ASSERT_TRUE(text) << c.name << ": " << text.error().text();
    EXPECT_EQ(*text, c.text) << c.name;
  }
  // Two notes are given, but the first is only the separator rule: it has a type and no text, and
  // must not be printed or numbered.
  const std::string notes =
      "<w:footnotes xmlns:w=\"x\"><w:footnote w:type=\"separator\" w:id=\"0\"><w:p><w:r>"
      "<w:separator/></w:r></w:p></w:footnote><w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/>"
      "</w:r><w:r><w:t>The mill.</w:t></w:r></w:p></w:footnote></w:footnotes>";
  auto text = docx_xml_to_text(
      w_doc("<w:p><w:r><w:t>path</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r></w:p>"
            "<w:p><w:r><w:t>more</w:t></w:r></w:p><w:p><w:r><w:t>6 March 2021</w:t></w:r></w:p>"),
      notes);
  ASSERT_TRUE(text) << text.error().text();
  // The note has id 2 and is printed as [1], so the mark is not the stored id. Its text waits past
  // "more" and comes out just before the date line, which keeps it with the day it was written on.
  EXPECT_EQ(*text, "path[1]\n\nmore\n\n[1] The mill.\n\n6 March 2021\n\n");

  for (const char* bad :
       {"a<>b", "<w:p>unclosed", "", "<!DOCTYPE d [<!ENTITY e \"x\">]><d>&e;</d>"}) {
    std::string err = error_of(docx_xml_to_text(bad));
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // string begins with the prefix. The exact wording after the prefix is left open. The same
    // idiom is used throughout these tests.
    EXPECT_EQ(err.rfind("import: docx read: ", 0), 0u) << bad << ": " << err;
  }
}

TEST(DocxReader, DocumentWrittenByAWordProcessor) {
  auto text = read_docx_bytes(data_file("weekday-headings.docx"));
  ASSERT_TRUE(text) << text.error().text();
  std::string first_day = kJournalFirstDay;
  // Only the first tab is replaced, and the expected text has just one.
  first_day.replace(first_day.find('\t'), 1, " ");  // a tab is a space in a DOCX
  EXPECT_EQ(text->rfind(first_day, 0), 0u) << *text;
  EXPECT_NE(text->find("\u2022 bread\n\n\u2022 apples\n\n[1] The path by the old mill.\n\n"
                       "Saturday, 6 March 2021\n\n"),
            std::string::npos)
      << *text;
  EXPECT_EQ(text->find("My journal"), std::string::npos);
}

TEST(OdtReader, DocumentWrittenByAWordProcessor) {
  auto text = read_odt_bytes(data_file("journal.odt"));
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(text->rfind(kJournalFirstDay, 0), 0u) << *text;
  EXPECT_NE(text->find("\u2022 bread\n\n\u2022 apples\n\n[1] The path by the old mill.\n\n"
                       "Saturday, 6 March 2021\n\n"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find("Monday, 8 March 2021\n\nBack to work. Caf\u00e9 at noon"),
            std::string::npos);
}

TEST(OdtReader, TextTransformation) {
  // The namespace names are only "o" and "t", so these cases pass only if the reader does not
  // insist on the standard ones.
  auto doc = [](const std::string& body) {
    return "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\"><office:body>"
           "<office:text>" +
           body + "</office:text></office:body></office:document-content>";
  };
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  // Ordinary white space collapses, but text:s stands for real spaces: a count of 3 gives three,
  // and no count gives one. Unlike in a DOCX, a tab stays a tab. Deleted text and comments are
  // dropped, while a note's body moves behind its paragraph and its own citation is replaced by
  // [1].
  const Case cases[] = {
      {"paragraphs and headings", "<text:h>Day</text:h><text:p>One</text:p>", "Day\n\nOne\n\n"},
      {"spaces, tabs, line breaks",
       "<text:p>a<text:s text:c=\"3\"/>b<text:s/>c<text:tab/>d<text:line-break/>e</text:p>",
       "a   b c\td\ne\n\n"},
      {"XML white space collapses", "<text:p>\n   two\n   words  here\n</text:p>",
       "two words here\n\n"},
      {"nested lists",
       "<text:list><text:list-item><text:p>a</text:p><text:list><text:list-item>"
       "<text:p>b</text:p></text:list-item></text:list></text:list-item></text:list>",
       "\u2022 a\n\n\u2022 b\n\n"},
      {"notes, comments and tracked changes",
       "<text:tracked-changes><text:changed-region><text:p>gone</text:p></text:changed-region>"
       "</text:tracked-changes><text:p>x<office:annotation><text:p>comment</text:p>"
       "</office:annotation><text:note><text:note-citation>1</text:note-citation><text:note-body>"
       "<text:p>note</text:p></text:note-body></text:note></text:p>",
       "x[1]\n\n[1] note\n\n"},
      {"entities", "<text:p>&lt;a&gt; &amp; &#233;</text:p>", "<a> & \u00e9\n\n"},
  };
  for (const Case& c : cases) {
    auto text = odt_xml_to_text(doc(c.body));
    ASSERT_TRUE(text) << c.name << ": " << text.error().text();
    EXPECT_EQ(*text, c.text) << c.name;
  }
  // Three stages fail with different prefixes: a sound archive without content.xml, bytes that are
  // no archive, and a content.xml that is not well-formed.
  EXPECT_EQ(error_of(read_odt_bytes(fx::make_zip({{"styles.xml", "<x/>"}})))
                .rfind("import: odt: missing content.xml (", 0),
            0u);
  EXPECT_EQ(error_of(read_odt_bytes("junk")).rfind("import: odt zip: ", 0), 0u);
  EXPECT_EQ(error_of(read_odt_bytes(fx::make_zip({{"content.xml", "<a>"}})))
                .rfind("import: odt read: ", 0),
            0u);
}

TEST(DocxReader, Failures) {
  std::string good = fx::make_zip({{"word/document.xml", kDoc, fx::Method::Deflate}});
  std::string corrupt_zstd = fx::make_zip({{"word/document.xml", kDoc, fx::Method::Zstd}});
  // Flip bytes in the middle of the Zstandard frame.
  std::size_t at = corrupt_zstd.find("(\xB5/\xFD");
  ASSERT_NE(at, std::string::npos);
  // Starting 8 bytes in leaves the frame's opening mark whole, and twelve bytes are overwritten in
  // place. The archive keeps its length and its directory, so the error has to come from unpacking
  // ("docx read") and not from opening the zip.
  for (std::size_t i = at + 8; i < at + 20; ++i) corrupt_zstd[i] = '\x55';
  fx::Member liar{"word/document.xml", kDoc, fx::Method::Deflate};
  // One byte more than 512 MiB, or 536,870,913, while the real data is tiny. The case is about the
  // size the header claims, not about actual expansion.
  liar.declared_size = (512ull << 20) + 1;

  struct Case {
    const char* name;
    std::string archive;
    std::string prefix;
  };
  // The prefix shows how far each archive gets: the first three fail as a zip, the next lacks the
  // main part, and the rest fail while that part is read. In the UTF-8 case, C3 announces a second
  // byte of a character, and 28 cannot be one.
  const Case cases[] = {
      {"empty file", "", "import: docx zip: "},
      {"junk", "this is not a zip archive at all", "import: docx zip: "},
      {"truncated", good.substr(0, good.size() / 2), "import: docx zip: "},
      {"no main part", fx::make_zip({{"word/styles.xml", "<x/>", fx::Method::Deflate}}),
       "import: docx: missing word/document.xml ("},
      {"main part not UTF-8",
       fx::make_zip({{"word/document.xml", "<w:t>\xC3\x28</w:t>", fx::Method::Stored}}),
       "import: docx read: "},
      {"corrupt Zstandard frame", corrupt_zstd, "import: docx read: "},
      {"declared size beyond the limit", fx::make_zip({liar}), "import: docx read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err = error_of(read_docx_bytes(c.archive));
    EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << err;
  }
  // The table checks this message only up to its opening bracket; this makes sure the bracket is
  // closed at the end.
  EXPECT_EQ(error_of(read_docx_bytes(fx::make_zip({{"word/styles.xml", "<x/>"}}))).back(), ')');
}

// Members that expand past the limit while their headers claim a small size must stop at the
// limit instead of filling memory; the limit is lowered so the test stays small.
TEST(DocxReader, ExpansionPastTheLimitStops) {
  // The limit is 1 MiB and the data 3 MiB, so unpacking has to stop about a third of the way
  // through.
  const std::uint64_t limit = 1 << 20;
  std::string big(3 << 20, 'a');
  for (fx::Method m : {fx::Method::Deflate, fx::Method::Zstd}) {
    fx::Member bomb{"word/document.xml", big, m};
    bomb.declared_size = 1000;
    // With the size left out of the Zstandard frame as well, neither header warns of the real
    // length, and the reader has to notice the limit while it writes output.
    bomb.zstd_frame_size = false;
    std::string err = error_of(read_docx_bytes(fx::make_zip({bomb}), limit));
    EXPECT_EQ(err.rfind("import: docx read: ", 0), 0u) << err;
  }
}

TEST(DocxReader, MissingFileIsAnOpenError) {
  TempDir dir;
  // The system's own message and number are part of the text, so the error must come from the
  // failed open and not from a later attempt to parse nothing.
  EXPECT_EQ(error_of(read_docx_text((dir.path() / "gone.docx").string())),
            "import: docx open: No such file or directory (os error 2)");
}

class PdfReader : public ::testing::Test {
 protected:
  // Returns the path as a string, ready for read_pdf_text, which takes a file and not bytes.
  std::string write(const std::string& name, const std::string& bytes) {
    auto p = dir_.path() / name;
    write_file(p, bytes);
    return p.string();
  }
  // gtest builds a new fixture object for each test, so tests do not see one another's files.
  TempDir dir_;
};

TEST_F(PdfReader, WholeDocumentPagesInOrder) {
  // Each string is one page, and a line break inside it starts a new line. Round brackets delimit
  // strings in PDF syntax, so "(one)" also checks that they survive as text.
  auto path = write("two.pdf", fx::make_pdf({"2024-01-05\nFirst page (one)", "Second page"}));
  auto text = read_pdf_text(path);
  ASSERT_TRUE(text) << text.error().text();
  auto first = text->find("First page (one)");
  auto second = text->find("Second page");
  ASSERT_NE(first, std::string::npos) << *text;
  ASSERT_NE(second, std::string::npos) << *text;
  // Only the order is checked here, since exact spacing is the business of the layout tests.
  EXPECT_LT(first, second);
  EXPECT_LT(text->find("2024-01-05"), first);
}

TEST_F(PdfReader, BrokenAndLockedDocumentsFailQuietly) {
  std::string pdf = fx::make_pdf({"hello"});
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"junk", std::string(300, '\x07')},
      {"truncated header only", pdf.substr(0, 40)},
      {"zip under a pdf name", fx::make_zip({{"a", "b"}})},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& [name, bytes] : cases) {
    // The case name doubles as the file name, so each broken document gets a file of its own.
    std::string err = error_of(read_pdf_text(write(std::string(name) + ".pdf", bytes)));
    EXPECT_EQ(err.rfind("import: pdf: ", 0), 0u) << name << ": " << err;
  }
  std::filesystem::path locked =
      std::filesystem::path(VEYRA_TEST_DATA) / "import-encrypted-user-password.pdf";
  // A locked document gets its own full message, so that the user learns that a password is the
  // reason and not damage.
  EXPECT_EQ(error_of(read_pdf_text(locked.string())),
            "import: pdf: the document is password-protected");
  // Nothing may be printed while a document is refused; the error in the Result is the only
  // report. This call also ends the capture, and because the checks before it are not fatal, it is
  // reached even when one of them fails.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Pages laid out on several threads come back in their order, the running header found across
// every thread's run, just as when one thread reads them all.
TEST_F(PdfReader, PagesReadOnThreadsKeepTheirOrder) {
  std::vector<std::string> pages;
  // 301 pages do not divide evenly by 2, 3 or 4, so the threads get runs of unequal length.
  for (int i = 0; i < 301; ++i)
    pages.push_back("My diary\nPage " + std::to_string(i + 1) + " says " + std::to_string(i));
  std::string pdf = fx::make_pdf(pages);
  auto one = read_pdf_bytes(pdf, 1);
  ASSERT_TRUE(one) << one.error().text();
  // "My diary" stands at the top of each page, so it counts as a running header and must be gone.
  EXPECT_EQ(one->find("My diary"), std::string::npos);
  std::size_t at = 0;
  for (int i = 0; i < 301; ++i) {
    // The search starts behind the last hit, so a page out of order is not found. The line break
    // after the number keeps " says 1" from matching inside " says 10".
    std::size_t next = one->find(" says " + std::to_string(i) + "\n", at);
    ASSERT_NE(next, std::string::npos) << "page " << i + 1;
    at = next + 1;
  }
  for (unsigned threads : {2u, 3u, 4u}) {
    auto many = read_pdf_bytes(pdf, threads);
    ASSERT_TRUE(many) << many.error().text();
    // The single-thread result was checked above, so equality with it is enough to prove order and
    // header removal for several threads.
    EXPECT_EQ(*many, *one) << threads << " threads";
  }
}

TEST_F(PdfReader, DocumentWrittenByAWordProcessor) {
  auto text = read_pdf_bytes(data_file("running-header.pdf"));
  ASSERT_TRUE(text) << text.error().text();
  // No running header, no "Page N of 4", no form feeds; paragraphs rejoined and apart, the line
  // break kept, the bullets and the note's number spaced.
  EXPECT_EQ(*text,
            "Friday, 5 March 2021\n\nWoke early. Tea, then the long walk\nalong the river, where "
            "the path is well-worn and mud deep.1\n\nA second paragraph about the non-breaking "
            "hyphen in \u201cco-op\u201d and a soft hyphen that stays hidden.\n\n\u2022 "
            "bread\n\n\u2022 apples\n\n1 The path by the old mill.\n\nSaturday, 6 March "
            "2021\n\nRain all day. I read by the window and did not go out at all, which felt "
            "like a small holiday from everything that the week had asked of me.\n\nIn the "
            "evening, soup.\n\nSunday, 7 March 2021\n\nWe walked to the lake with Ben.\n\n"
            "Monday, 8 March 2021\n\nBack to work. Caf\u00e9 at noon, \u00e9t\u00e9 in my "
            "head.\n");
}

// Pages of 12-point lines 14 points apart, text from x 50 to 326 (46 letters); a word per element.
PdfPage page_of(const std::vector<std::string>& lines, double first_y = 50) {
  PdfPage p;
  // Text ends at x 326, so a width of 376 leaves 50 on the right, equal to the left margin.
  p.width = 376;
  double y = first_y;
  for (const std::string& line : lines) {
    if (line.empty()) {  // a paragraph's spacing
      // With these 8 points the next line starts 22 below the previous one instead of 14, and that
      // gap is what marks a paragraph.
      y += 8;
      continue;
    }
    double x = 50;
    std::size_t pos = 0;
    while (pos <= line.size()) {
      std::size_t sp = line.find(' ', pos);
      if (sp == std::string::npos) sp = line.size();
      std::string word = line.substr(pos, sp - pos);
      // Six points for each byte, not each letter, so a bullet of three UTF-8 bytes counts as 18
      // points.
      double w = 6.0 * static_cast<double>(word.size());
      // The last value tells whether a space follows the word. The final word of a line has sp at
      // the line's end and gets false.
      p.words.push_back({word, x, y, w, 15, 12, sp < line.size()});
      x += w + 3;
      pos = sp + 1;
    }
    y += 14;
  }
  return p;
}

TEST(PdfLayout, MarginsAndParagraphs) {
  // 46 letters at 6 points make 276, which from x 50 reaches 326. A line this wide is taken as
  // wrapped by the page, whereas a short line was ended by the writer and keeps its break.
  const std::string full(46, 'x');  // a line as wide as the page's text
  struct Case {
    const char* name;
    std::vector<PdfPage> pages;
    std::string text;
  };
  // Lines at the page edge go when they repeat across pages or are page numbers, but dates heading
  // each page are content and stay. A single page has nothing to compare with, so even its lone
  // "1" is kept. Across a page turn, a full line joins a small letter, as in "and on", while a
  // capital begins a new paragraph. The "H" in those cases is a running header, there to be
  // removed. The second bullet is a private-use symbol that must become an ordinary one.
  const Case cases[] = {
      {"running header and lone page numbers",
       {page_of({"Diary", "one", "3"}), page_of({"Diary", "two", "4"}),
        page_of({"Diary", "three", "5"})},
       "one\n\ntwo\n\nthree\n"},
      {"dashed and worded page numbers at the top",
       {page_of({"- 1 -", "a", "Page 1 of 3"}), page_of({"- 2 -", "b", "Page 2 of 3"}),
        page_of({"- 3 -", "c", "Page 3 of 3"})},
       "a\n\nb\n\nc\n"},
      {"dates heading each page stay",
       {page_of({"5 March 2021", "a"}), page_of({"6 March 2021", "b"}),
        page_of({"7 March 2021", "c"})},
       "5 March 2021\na\n\n6 March 2021\nb\n\n7 March 2021\nc\n"},
      {"a line on one page of three is text",
       {page_of({"x", "a"}), page_of({"b"}), page_of({"c"})},
       "x\na\n\nb\n\nc\n"},
      {"a single page keeps its first and last lines",
       {page_of({"Title", "body", "1"})},
       "Title\nbody\n1\n"},
      {"wrapped lines join, a blank gap is a paragraph",
       {page_of({full, "wraps here", "", "next para"})},
       full + " wraps here\n\nnext para\n"},
      {"a hyphen at a wrap joins the word",
       {page_of({full + " well-", "worn path"})},
       full + " well-worn path\n"},
      {"a paragraph goes on over the page",
       {page_of({"H", full}), page_of({"H", "and on"})},
       full + " and on\n"},
      {"a capital after a page turn starts anew",
       {page_of({"H", full}), page_of({"H", "New"})},
       full + "\n\nNew\n"},
      {"bullets glued to their word",
       {page_of({"\u2022milk", "\uF0B7eggs"})},
       "\u2022 milk\n\n\u2022 eggs\n"},
      {"a note's number glued to its text",
       {page_of({"body", "", "12The note."})},
       "body\n\n12 The note.\n"},
      {"form feeds", {page_of({"a\fb"})}, "ab\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(pdf_layout_text(c.pages), c.text) << c.name;

  for (const char* yes :
       {"3", "- 3 -", "Page 3 of 40", "3 / 40", "p. 3", "PAGE 12", "[7]", "\u2013 3 \u2013"})
    EXPECT_TRUE(is_page_number_line(yes)) << yes;
  // Most of these contain a number but also say something else, and dropping such a line would
  // lose a date or a heading from the diary.
  for (const char* no : {"", "Page", "5 March", "3 apples", "Chapter 3", "2021-03-05"})
    EXPECT_FALSE(is_page_number_line(no)) << no;
}

TEST(JsonReader, RecordsLaidOutAsDatedText) {
  struct Case {
    const char* name;
    std::string json;
    std::string text;
  };
  const std::string three = R"([{"creationDate":"2024-01-01T08:00:00Z","text":"A"},)"
                            R"({"creationDate":"2024-01-02T08:00:00Z","text":"B"},)"
                            R"({"creationDate":"2024-01-03T08:00:00Z","text":"C"}])";
  const std::string three_text = "2024-01-01\n\nA\n\n2024-01-02\n\nB\n\n2024-01-03\n\nC\n\n";
  // Dates are cut to their first ten bytes, so 2024-01-01T08:00:00Z becomes 2024-01-01. In the cut
  // case the tenth byte is the first half of a two-byte letter, so only the nine digits remain.
  // The first key present decides even when its value is useless: a null date leaves the date line
  // empty, and a text of 7 drops the record although a body follows.
  const Case cases[] = {
      {"array", three, three_text},
      {"entries wrapper", R"({"entries":)" + three + "}", three_text},
      {"entries that is not an array: one record",
       R"({"entries":"x","date":"2024-05-05","text":"solo"})", "2024-05-05\n\nsolo\n\n"},
      {"single record", R"({"created":"2024-05-05","body":"b"})", "2024-05-05\n\nb\n\n"},
      {"first present date key wins even when null",
       R"([{"date":null,"createdAt":"2024-01-01","text":"t"}])", "\n\nt\n\n"},
      {"first present text key wins",
       R"([{"date":"2024-01-01","text":7,"body":"unused"},{"date":"2024-01-02","content":"c"}])",
       "2024-01-02\n\nc\n\n"},
      {"empty, numeric and missing texts are skipped",
       R"([{"date":"2024-01-01","text":""},{"date":"2024-01-02"},3,"s",null])", ""},
      {"short date kept whole", R"([{"date":"2024","text":"t"}])", "2024\n\nt\n\n"},
      {"cut inside a character keeps whole characters",
       "[{\"date\":\"123456789\xC3\xA9xyz\",\"text\":\"t\"}]", "123456789\n\nt\n\n"},
      {"empty array", "[]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = json_export_text(c.json);
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, c.text);
  }
}

TEST(JsonReader, Failures) {
  const std::string wrapper =
      "import: json: expected an array, a single record, or a {entries: [...]} wrapper";
  // These are valid JSON of the wrong shape, and they get the message that names the accepted
  // shapes.
  for (const char* top : {"\"text\"", "42", "true", "null"})
    EXPECT_EQ(error_of(json_export_text(top)), wrapper) << top;
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} trailing"}) {
    std::string err = error_of(json_export_text(bad));
    EXPECT_EQ(err.rfind("import: json: ", 0), 0u) << bad;
    // Malformed input must carry the parser's complaint and not the advice on shapes, which would
    // mislead the user.
    EXPECT_NE(err, wrapper);
  }
  // Nesting deep enough to overflow a recursive reader.
  std::string deep(200000, '[');
  // The 200,000 brackets are never closed, so an error is the right answer; what matters is that
  // one comes back and the stack holds.
  EXPECT_EQ(error_of(json_export_text(deep)).rfind("import: json: ", 0), 0u);

  TempDir dir;
  auto path = dir.path() / "export.json";
  write_file(path, "[{\"text\":\"\xFF\"}]");
  // The byte FF cannot occur in UTF-8, so the file is refused while it is read as text. That is
  // why the prefix is "io:" and not "import: json:".
  EXPECT_EQ(error_of(read_json_text(path.string())), "io: stream did not contain valid UTF-8");
}

TEST(JournalExports, JrnlKeepsTitlesTagsAndStars) {
  auto r = read_json_bytes(data_file("jrnl-export.json"));
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(r->entries);
  const auto& e = *r->entries;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].text,
            "Started the new job today.\n\nEveryone was kind. The coffee machine is a mystery.");
  EXPECT_EQ(e[0].date, "2022-01-04");
  EXPECT_EQ(e[0].tags, Tags{"work"});
  EXPECT_EQ(e[1].text, "Dinner with Mum.");  // a title alone, no blank line after it
  // A star has no field of its own in an entry; it becomes the tag "starred", placed after the
  // entry's own tags.
  EXPECT_EQ(e[1].tags, (Tags{"family", "starred"}));
  // The @work inside the body stays in the text, even though it names a tag.
  EXPECT_EQ(e[2].text, "Second week.\n\nLong meetings, @work again.\n\nStill learning names.");
  EXPECT_EQ(e[2].date, "2022-01-11");
}

TEST(JournalExports, DayOneJsonAndArchive) {
  auto from_json = read_json_bytes(data_file("dayone-tags.json"));
  ASSERT_TRUE(from_json) << from_json.error().text();
  const std::string archive = data_file("dayone-export.zip");
  auto from_zip = read_dayone_zip(archive);
  ASSERT_TRUE(from_zip) << from_zip.error().text();
  // The same three entries are expected from the bare JSON and from the archive. Pointers avoid
  // copying either reading, and both results were checked above before being dereferenced.
  for (const Reading* r : {&*from_json, &*from_zip}) {
    ASSERT_TRUE(r->entries);
    const auto& e = *r->entries;
    ASSERT_EQ(e.size(), 3u);
    // Each entry's day is the one its writer lived, in its own time zone.
    EXPECT_EQ(e[0].date, "2021-03-05");
    EXPECT_EQ(e[1].date, "2021-03-06");
    EXPECT_EQ(e[2].date, "2021-07-02");
    EXPECT_EQ(e[0].tags, (Tags{"walks", "evening", "starred"}));
    EXPECT_EQ(e[1].tags, Tags{});
  }
  // Alone, the JSON can only say a photo was there; the archive holds it, so it comes along.
  EXPECT_EQ((*from_json->entries)[0].text,
            "Late walk by the water.\n\n[photo]\n\nThe gulls were loud.\n\n[photo]");
  EXPECT_EQ(from_json->photos, 2u);
  EXPECT_EQ((*from_zip->entries)[0].text, "Late walk by the water.\n\nThe gulls were loud.");
  // These are the names of the archive's members, in the order in which the text shows the photos.
  EXPECT_EQ((*from_zip->entries)[0].photos,
            (std::vector<std::string>{"photos/5d41402abc4b2a76b9719d911017c592.jpeg",
                                      "photos/7d793037a0760186574b0282f2f435e7.jpeg"}));
  // The count covers photos that could not be brought along: two for the bare JSON, none here.
  EXPECT_EQ(from_zip->photos, 0u);
  EXPECT_EQ(error_of(read_dayone_zip(fx::make_zip({{"notes/readme.txt", "hello"}}))),
            "import: zip: no journal export in the archive (a .json file of entries)");
  // The first "zip" names the format and the second the stage, as in "docx zip".
  EXPECT_EQ(error_of(read_dayone_zip("not a zip")).rfind("import: zip zip: ", 0), 0u);
  // A member that expands past the limit stops there.
  fx::Member big{"Journal.json", std::string(3 << 20, ' '), fx::Method::Deflate};
  big.declared_size = 100;
  EXPECT_EQ(error_of(read_dayone_zip(fx::make_zip({big}), 1 << 20)).rfind("import: zip read: ", 0),
            0u);
}

TEST(JournalExports, LocalDateInTheEntrysZone) {
  struct Case {
    const char* time;
    const char* zone;
    std::optional<std::string> date;
  };
  // 03:30 UTC is 19:30 the evening before in Los Angeles, and 20:00 UTC is already 05:00 the next
  // day in Tokyo. Kiritimati is 14 hours ahead, so 10:30 on the last of December falls in the new
  // year. The 1969 case starts from a time before the Unix epoch. An unknown zone falls back to
  // the UTC day, but an impossible day or a time without an offset gives no date.
  const Case cases[] = {
      {"2021-03-06T03:30:00Z", "America/Los_Angeles", "2021-03-05"},
      {"2021-03-05T20:00:00Z", "Asia/Tokyo", "2021-03-06"},
      {"2021-07-01T22:30:00Z", "Europe/Berlin", "2021-07-02"},  // summer time, +2
      {"2021-01-01T22:30:00Z", "Europe/Berlin", "2021-01-01"},  // winter, +1
      {"2021-12-31T10:30:00Z", "Pacific/Kiritimati", "2022-01-01"},
      {"2024-02-29T23:59:59.999Z", "", "2024-02-29"},
      {"2021-03-05T23:30:00-08:00", "", "2021-03-06"},  // no zone: the UTC day
      {"2021-03-05T10:00:00Z", "Nowhere/Atlantis", "2021-03-05"},
      {"1969-12-31T23:00:00Z", "Europe/Paris", "1970-01-01"},
      {"2021-02-30T10:00:00Z", "UTC", std::nullopt},
      {"2021-03-05 10:00", "UTC", std::nullopt},
      {"2021-03-05T10:00:00", "UTC", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(local_date(c.time, c.zone), c.date) << c.time << c.zone;
}

TEST(JournalExports, ShapesAndPhotoReferences) {
  using veyra::SortedJson;
  // Titles with bodies inside an entries wrapper mark one format, and a metadata member the other,
  // even with no entries. The same title and body in a bare array match neither.
  EXPECT_EQ(journal_shape(SortedJson::parse(R"({"entries":[{"title":"t","body":"b"}]})")),
            JournalShape::Jrnl);
  EXPECT_EQ(journal_shape(SortedJson::parse(R"({"metadata":{},"entries":[]})")),
            JournalShape::DayOne);
  EXPECT_EQ(journal_shape(SortedJson::parse(R"({"entries":[{"text":"t","date":"2024-01-01"}]})")),
            JournalShape::None);
  EXPECT_EQ(journal_shape(SortedJson::parse(R"([{"title":"t","body":"b"}])")), JournalShape::None);

  struct Case {
    const char* text;
    const char* out;
    std::size_t photos;
  };
  // A caption is dropped with the reference it belongs to. Videos, sounds and attachments leave a
  // mark in the text but do not count as photos, hence the 0 in the last case.
  const Case cases[] = {
      {"a ![](dayone-moment://X1) b ![](dayone-moment://X2)", "a [photo] b [photo]", 2},
      {"![a caption](dayone-moment://X1)", "[photo]", 1},
      {"![](dayone-moment://X1", "![](dayone-moment://X1", 0},  // never closed
      {"[](dayone-moment://X1)", "[](dayone-moment://X1)", 0},  // a link, not a picture
      {"![](https://example.org/p.jpg)", "![](https://example.org/p.jpg)", 0},
      {"![](dayone-moment:/video/V1) ![](dayone-moment:/audio/A1) "
       "![](dayone-moment:/pdfAttachment/P)",
       "[video] [audio] [attachment]", 0},
  };
  for (const Case& c : cases) {
    SortedJson doc = {{"metadata", SortedJson::object()},
                      {"entries", {{{"creationDate", "2021-01-01T00:00:00Z"}, {"text", c.text}}}}};
    Reading r = read_dayone(doc);
    ASSERT_EQ(r.entries->size(), 1u);
    EXPECT_EQ((*r.entries)[0].text, c.out) << c.text;
    EXPECT_EQ(r.photos, c.photos) << c.text;
  }
}

TEST(RtfReader, DocumentWrittenByAWordProcessor) {
  auto text = read_rtf_bytes(data_file("journal.rtf"));
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(text->rfind(kJournalFirstDay, 0), 0u) << *text;
  // Tables, styles, the running header and footer and the note's separator are gone; the note
  // follows its day, before the next one.
  for (const char* gone : {"Times New Roman", "Normal", "My journal", "Page", "\\"})
    EXPECT_EQ(text->find(gone), std::string::npos) << gone;
  EXPECT_NE(text->find("\u2022 bread\n\n\u2022 apples\n\n[1] The path by the old mill.\n\n"
                       "Saturday, 6 March 2021\n\n"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find("Caf\u00e9 at noon, \u00e9t\u00e9 in my head."), std::string::npos);
}

// Many of these cases concern what must be skipped, and how far. Groups nest, so leaving a table
// or an unknown destination depends on matching its closing brace; \bin3 makes the next three
// bytes data, so its three braces close nothing and only the fourth ends the group.
TEST(RtfReader, Tokens) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string text;
  };
  const Case cases[] = {
      {"paragraphs, lines, tabs", R"({\rtf1 a\par b\line c\tab d})", "a\n\nb\nc\td\n\n"},
      {"skipped tables nest",
       R"({\rtf1{\fonttbl{\f0{\*\panose 0}Arial;}{\f1 Times;}}{\colortbl;\red0;}{\info{\title T}}x})",
       "x\n\n"},
      {"unknown destination with nested groups", R"({\rtf1 a{\*\unknown{b{c}}d}e})", "ae\n\n"},
      {"\\u with its one-character fallback", R"({\rtf1 caf\u233?s})", "caf\u00e9s\n\n"},
      {"\\uc2 fallback of two", R"({\rtf1\uc2 \u8212\'97\'97x})", "\u2014x\n\n"},
      {"\\uc0 has no fallback", R"({\rtf1\uc0 \u8212 x})", "\u2014x\n\n"},
      {"fallback counts a hex byte as one", R"({\rtf1 \u252\'fcber})", "\u00fcber\n\n"},
      {"negative \\u", R"({\rtf1 \u-3913?})", "\uf0b7\n\n"},
      {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", "\U0001F600\n\n"},
      {"fallback stops at a group end", R"({\rtf1\uc3 {\u233?}bc})", "\u00e9bc\n\n"},
      {"hex bytes in the default code page", R"({\rtf1\ansi caf\'e9})", "caf\u00e9\n\n"},
      {"hex bytes in windows-1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})",
       "\u041f\u0440\u0438\n\n"},
      {"double-byte code page", R"({\rtf1\ansi\ansicpg932 \'93\'fa\'96\'7b})", "\u65e5\u672c\n\n"},
      {"escapes and symbols", R"({\rtf1 \{x\}\\ a\~b\_c\-d})", "{x}\\ a\u00a0b-cd\n\n"},
      {"quotes and dashes", R"({\rtf1 \ldblquote hi\rdblquote \emdash ok})",
       "\u201chi\u201d\u2014ok\n\n"},
      {"header and footer", R"({\rtf1{\header Top}{\footerr 3}body})", "body\n\n"},
      {"hidden text", R"({\rtf1 a{\v hidden}b\v c\v0 d})", "abd\n\n"},
      {"binary data skipped", std::string(R"({\rtf1 a{\*\x \bin3 }}}}b})"), "ab\n\n"},
      {"field instruction out, result in",
       R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})", "link\n\n"},
      {"stray closing braces", R"({\rtf1 a}}}b)", "ab\n\n"},
      {"footnote after its paragraph",
       R"({\rtf1 text{\super\chftn}{\*\footnote\chftn note}\par more\par})",
       "text[1]\n\nmore\n\n[1] note\n\n"},
      {"footnote kept before a date line", R"({\rtf1 a{\*\footnote n}\par 6 March 2021\par b})",
       "a[1]\n\n[1] n\n\n6 March 2021\n\nb\n\n"},
  };
  // rtf_to_text returns plain text and no Result, so odd input such as stray braces has to yield
  // whatever text it holds.
  for (const Case& c : cases) EXPECT_EQ(rtf_to_text(c.rtf), c.text) << c.name;

  EXPECT_EQ(error_of(read_rtf_bytes("plain text")),
            "import: rtf: the file is not an RTF document (it does not begin with {\\rtf)");
  // Deep nesting is read without recursion.
  std::string deep = "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "y}";
  // The x lies 100,000 groups down and is given up, but the closing braces must still be matched
  // exactly, or the y after them would not count as text of the outer group.
  EXPECT_EQ(rtf_to_text(deep), "y\n\n");
}

}  // namespace
}  // namespace veyra::importer
