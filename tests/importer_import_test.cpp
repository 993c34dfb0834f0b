// The import commands end to end through the command table, and the entries the importer builds.
// import_file_bytes reads in memory: no file of the import ever appears on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include <chrono>
#include <thread>

#include <filesystem>
#include <regex>
#include <string>

#include "importer/entry.hpp"
#include "importer/import.hpp"
#include "importer_fixtures.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "support/testing.hpp"

namespace veyra::importer {
namespace {

namespace fs = std::filesystem;
using veyra::testing::ScopedEnv;
using veyra::testing::TempDir;
using veyra::testing::write_file;

// The encoded length from sodium includes a terminating NUL, which is dropped at the end; empty
// input therefore gives an empty string.
std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // terminator
  return out;
}

// Sends each command through dispatch with a state of its own, while TMPDIR points at a private
// directory so that anything an import leaves there can be seen. Source files live in a separate
// directory and do not disturb that check.
class ImportCommands : public ::testing::Test {
 protected:
  Answer call(const std::string& cmd, const Json& args) {
    return dispatch(state_, command_table(), cmd, args);
  }
  Answer import_file(const fs::path& p) { return call("import_file", {{"path", p.string()}}); }
  Answer import_bytes(const std::string& name, const std::string& bytes) {
    return call("import_file_bytes", {{"filename", name}, {"bytesB64", b64(bytes)}});
  }
  // A success is turned into text holding the answer, so a test that expects an error fails with
  // the unexpected value in its message.
  std::string error_of(const Answer& a) { return a.ok ? "<ok: " + a.value.dump() + ">" : a.error; }
  bool temp_is_empty() const { return fs::is_empty(tmp_.path()); }

  // Declaration order matters: tmp_ must exist before tmpdir_ reads its path, and members go in
  // reverse order, so tmpdir_ is destroyed while the directory object is still alive.
  AppState state_{read_server_settings()};
  TempDir files_;
  TempDir tmp_;
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
};

// No unlock command is sent before the import, so success here shows that the state as constructed
// is enough.
TEST_F(ImportCommands, TextDiaryNeedsNoVault) {
  write_file(files_.path() / "diary.md", "2024-01-05\nSea.\n\n2024-01-06\nRain.\n");
  Answer a = import_file(files_.path() / "diary.md");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["source_filename"], "diary.md");
  EXPECT_EQ(a.value["format"], "text");
  ASSERT_EQ(a.value["entries"].size(), 2u);
  // The date line starts an entry and becomes its date; the text keeps only what follows, without
  // the blank line or final newline.
  EXPECT_EQ(a.value["entries"][1]["date"], "2024-01-06");
  EXPECT_EQ(a.value["entries"][1]["text"], "Rain.");
  EXPECT_EQ(a.value["warnings"], Json::array());

  // The command layer's JSON sorts keys; the result itself keeps its documented order.
  auto direct = import_path((files_.path() / "diary.md").string());
  ASSERT_TRUE(direct);
  std::vector<std::string> keys;
  for (auto it = direct->begin(); it != direct->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"source_filename", "format", "entries", "warnings",
                                            "photos"}));
  EXPECT_EQ(direct->at("photos"), 0);
}

TEST_F(ImportCommands, EveryFormatThroughTheCommands) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* format;
    const char* first_date;
  };
  // Names mix upper and lower case to show that the format is chosen without regard to case. The
  // JSON stamp is one second before midnight UTC, and the expected date is the one written in it.
  const Case cases[] = {
      {"diary.PDF", fixtures::make_pdf({"2024-02-01\nA cold morning.", "2024-02-02\nSnow."}), "pdf",
       "2024-02-01"},
      {"Diary.Docx",
       fixtures::make_zip(
           {{"word/document.xml", fixtures::document_xml({"2024-03-01", "Fish &amp; chips"}),
             fixtures::Method::Zstd}}),
       "docx", "2024-03-01"},
      {"NOTES.JSON", R"([{"creationDate":"2024-04-01T23:59:59Z","text":"Late."}])", "json",
       "2024-04-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = import_bytes(c.name, c.bytes);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value["format"], c.format);
    EXPECT_EQ(a.value["entries"][0]["date"], c.first_date);
    // The reported name is the temporary file's, which keeps the extension's case.
    std::string ext = fs::path(c.name).extension().string();
    // The extension begins with a dot, so the backslash ahead of it makes that dot literal: ".PDF"
    // yields a pattern ending in "\.PDF". The caller's own base name must not appear in the
    // answer.
    EXPECT_TRUE(std::regex_match(a.value["source_filename"].get<std::string>(),
                                 std::regex("vr-import-[0-9a-f]{32}\\" + ext)))
        << a.value["source_filename"];
    EXPECT_TRUE(temp_is_empty());
  }
}

// A file that cannot be opened gives an empty string, so a wrong name or data path shows up later
// as a failed import and not here.
std::string data_file(const std::string& name) {
  std::ifstream in(std::string(VEYRA_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ImportCommands, WordProcessorDocumentsThroughTheCommands) {
  const std::pair<const char*, const char*> cases[] = {
      {"journal.odt", "odt"}, {"journal.rtf", "rtf"}, {"weekday-headings.docx", "docx"}};
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    Answer a = import_bytes(name, data_file(name));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value["format"], format);
    // All entries are joined before searching, so the checks hold whichever entry a phrase falls
    // in, and the phrase that must be absent is ruled out of every one.
    std::string all;
    for (const auto& e : a.value["entries"]) all += e["text"].get<std::string>() + "\n";
    EXPECT_NE(all.find("Woke early."), std::string::npos) << all;
    EXPECT_NE(all.find("[1] The path by the old mill."), std::string::npos) << all;
    EXPECT_EQ(all.find("My journal, spring 2021"), std::string::npos) << all;
  }
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(ImportCommands, JournalAppExportsKeepTheirTagsAndPhotos) {
  Answer a = import_bytes("Export-Journal.ZIP", data_file("dayone-export.zip"));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["format"], "zip");
  ASSERT_EQ(a.value["entries"].size(), 3u);
  // Arrays compare in order: "imported" comes first and "starred" last, with the other tags
  // between them.
  EXPECT_EQ(a.value["entries"][0]["tags"],
            Json::array({"imported", "walks", "evening", "starred"}));
  EXPECT_EQ(a.value["entries"][0]["date"], "2021-03-05");
  EXPECT_EQ(a.value["entries"][0]["photos"],
            Json::array({"photos/5d41402abc4b2a76b9719d911017c592.jpeg",
                         "photos/7d793037a0760186574b0282f2f435e7.jpeg"}));
  // The top-level number is not the total of the entries' lists: it is 0 here although the first
  // entry names two photos.
  EXPECT_EQ(a.value["photos"], 0);

  // The encoded subject decodes as C3 A9, t, C3 A9 and becomes the first paragraph of the text.
  // The stamp is already 6 March 07:30 in UTC, but the entry must keep 5 March, the day in the
  // sender's own zone.
  Answer m = import_bytes("Inbox.MBOX",
                          "From a x\nSubject: =?utf-8?q?=C3=A9t=C3=A9?=\n"
                          "Date: Fri, 05 Mar 2021 23:30:00 -0800\n\nSummer.\n");
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.value["format"], "mail");
  EXPECT_EQ(m.value["entries"][0]["text"], "\u00e9t\u00e9\n\nSummer.");
  EXPECT_EQ(m.value["entries"][0]["date"], "2021-03-05");
  // A single message has no "From " separator line, and this one has no Date header either; only
  // its text is checked.
  EXPECT_EQ(import_bytes("one.eml", "Subject: x\n\nBody.\n").value["entries"][0]["text"],
            "x\n\nBody.");

  Answer j = import_bytes("jrnl.json", R"({"tags":{"@imported":1},"entries":[)"
                                       R"({"title":"T.","body":"B","date":"2022-01-04",)"
                                       R"("time":"10:30","tags":["@imported"],"starred":true}]})");
  ASSERT_TRUE(j.ok) << j.error;
  EXPECT_EQ(j.value["entries"][0]["text"], "T.\n\nB");
  // The tag "@imported" loses its @ and merges with the importer's own "imported" instead of
  // appearing twice; the starred flag adds the second tag.
  EXPECT_EQ(j.value["entries"][0]["tags"], Json::array({"imported", "starred"}));
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(ImportCommands, UndatedJsonRecordsJoinThePreviousEntry) {
  // Three records give two entries: the first has no dated record before it, the third is appended
  // to the second. Both undated ones carry a createdAt, which must not be used in place of the
  // null date.
  Answer a =
      import_bytes("export.json", R"([{"date":null,"createdAt":"2024-01-09","text":"orphan"},)"
                                  R"({"date":"2024-01-01T10:00:00Z","text":"A"},)"
                                  R"({"date":null,"createdAt":"2024-01-09","text":"joins"}])");
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value["entries"].size(), 2u);
  // A record before any dated one is kept on its own, tagged, and the answer says so.
  EXPECT_EQ(a.value["entries"][0]["text"], "orphan");
  EXPECT_EQ(a.value["entries"][0]["tags"], Json::array({"imported", "undated"}));
  EXPECT_EQ(a.value["warnings"].size(), 1u);
  EXPECT_EQ(a.value["entries"][1]["date"], "2024-01-01");
  // The empty date line stays: anchor bodies are kept as written.
  EXPECT_EQ(a.value["entries"][1]["text"], "A\n\n\n\njoins");
}

TEST_F(ImportCommands, ExtensionsAndFileNames) {
  const std::string unsupported = "; supported: txt md pdf docx odt rtf json zip eml mbox";
  struct Case {
    const char* filename;
    std::string error;
  };
  // The part after the last dot counts, and only in the last path component, so "dir.d/file" has
  // none and is reported as .bin, while "trailing." has an empty one. Some literals are split
  // because a \x escape takes in every hex digit that follows, and "BC" would be read as part of
  // it.
  const Case cases[] = {
      {"noextension", "import: unsupported format .bin" + unsupported},
      {"archive.tar.gz", "import: unsupported format .gz" + unsupported},
      {"x.\xC3\x84"
       "BC",
       "import: unsupported format .\xC3\xA4"
       "bc" +
           unsupported},
      {"x.\xC4\xB0", "import: unsupported format .i\xCC\x87" + unsupported},  // full lower-casing
      {"dir.d/file", "import: unsupported format .bin" + unsupported},
      {"trailing.", "import: unsupported format ." + unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    EXPECT_EQ(error_of(import_bytes(c.filename, "x")), c.error);
  }
  // The explicit lengths 7 and 5 keep the embedded NUL in the strings. Code that stopped at the
  // NUL would see "a.js"; the refusal has to show the whole extension instead.
  EXPECT_EQ(error_of(call("import_file_bytes",
                          {{"filename", std::string("a.js\0on", 7)}, {"bytesB64", b64("[]")}})),
            "import: unsupported format ." + std::string("js\0on", 5) + unsupported);
  EXPECT_TRUE(temp_is_empty());

  // A file named ".json" has no extension; several dots take the last.
  write_file(files_.path() / ".json", "[]");
  // With a path, a name without an extension is reported as a bare dot, unlike the .bin that the
  // byte command gives for "noextension".
  EXPECT_EQ(error_of(import_file(files_.path() / ".json")),
            "import: unsupported format ." + unsupported);
  write_file(files_.path() / "a.b.json", "[]");
  EXPECT_TRUE(import_file(files_.path() / "a.b.json").ok);

  // A name with directories cannot steer the temporary file out of the temporary directory.
  Answer a = import_bytes("../../../etc/evil.json", "[]");
  ASSERT_TRUE(a.ok) << a.error;
  // rfind with position 0 tests for a prefix. The reported name starts with the importer's own
  // prefix, so none of the caller's directories survive in it.
  EXPECT_EQ(a.value["source_filename"].get<std::string>().rfind("vr-import-", 0), 0u);
}

TEST_F(ImportCommands, EmptyFilesUnderEverySupportedExtension) {
  struct Case {
    const char* name;
    std::string prefix;
  };
  // An empty prefix marks the case that must succeed: an empty text file still yields one entry,
  // with two warnings. The other formats need some structure and must fail with their own prefix;
  // the rest of the message is left open.
  const Case cases[] = {{"e.txt", ""},
                        {"e.pdf", "import: pdf: "},
                        {"e.docx", "import: docx zip: "},
                        {"e.json", "import: json: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = import_bytes(c.name, "");
    if (c.prefix.empty()) {
      ASSERT_TRUE(a.ok) << a.error;
      EXPECT_EQ(a.value["entries"].size(), 1u);
      EXPECT_EQ(a.value["warnings"].size(), 2u);
    } else {
      EXPECT_EQ(error_of(a).rfind(c.prefix, 0), 0u) << error_of(a);
    }
  }
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(ImportCommands, ReadFailures) {
  EXPECT_EQ(error_of(import_file(files_.path() / "missing.txt")),
            "io: No such file or directory (os error 2)");
  // The extension is a supported one, so the refusal has to come from reading the directory and
  // not from the format check.
  fs::create_directory(files_.path() / "folder.md");
  EXPECT_EQ(error_of(import_file(files_.path() / "folder.md")), "io: Is a directory (os error 21)");
  // A lone E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, which the newline
  // after it breaks. Both commands must give the same error.
  write_file(files_.path() / "latin1.txt", "caf\xE9\n");
  EXPECT_EQ(error_of(import_file(files_.path() / "latin1.txt")),
            "io: stream did not contain valid UTF-8");
  EXPECT_EQ(error_of(import_bytes("latin1.txt", "caf\xE9\n")),
            "io: stream did not contain valid UTF-8");
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(ImportCommands, Base64IsStrict) {
  // Covers bad length, misplaced, missing and surplus padding, white space and a foreign
  // character. "Zm9=" has the right shape, but its last digit, 61, leaves the two unused low bits
  // at 01 where strict decoding wants zeros.
  for (const char* bad : {"abc", "ab=c", "Zm9v\n", "Zm 9v", "Zm9v====", "Zg", "Zm9=", "*m9v"}) {
    SCOPED_TRACE(bad);
    std::string err =
        error_of(call("import_file_bytes", {{"filename", "a.txt"}, {"bytesB64", bad}}));
    EXPECT_EQ(err.rfind("import: base64 decode: ", 0), 0u) << err;
  }
  // Bytes above 0x7F are refused where they stand, never read as "/".
  EXPECT_EQ(error_of(call("import_file_bytes", {{"filename", "a.txt"},
                                                {"bytesB64",
                                                 "\xc3\xa9"
                                                 "AA"}})),
            "import: base64 decode: invalid input at offset 0");
  // Offsets count bytes of the encoded text from zero: "Zm9vZm" fills 0 to 5, so the first byte of
  // the no-break space stands at 6.
  EXPECT_EQ(
      error_of(call("import_file_bytes", {{"filename", "a.txt"}, {"bytesB64", "Zm9vZm\xc2\xa0"}})),
      "import: base64 decode: invalid input at offset 6");
  Answer a = call("import_file_bytes", {{"filename", "a.txt"}, {"bytesB64", "Zm9v"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["entries"][0]["text"], "foo");
}

TEST_F(ImportCommands, NeedsNoTemporaryDirectory) {
  // Replaces the fixture's TMPDIR with a path that does not exist, so creating a temporary file
  // there would fail and the import with it.
  ScopedEnv gone("TMPDIR", (tmp_.path() / "missing").string());
  Answer a = import_bytes("a.pdf", fixtures::make_pdf({"2024-02-01\nA cold morning."}));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["entries"][0]["text"], "A cold morning.");
}

TEST_F(ImportCommands, KilledWhileParsingLeavesNothingBehind) {
  // Many pages make one import last longer, which gives the kill below a wider target. The
  // document is built and encoded before the fork, so the child spends its time on imports.
  std::vector<std::string> pages(400, "2024-02-01\nA long page of someone's private journal.");
  const std::string pdf = b64(fixtures::make_pdf(pages));
  for (int round = 0; round < 3; ++round) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A sync command runs on this thread, the only one a forked child has.
      for (;;) {
        // The child never leaves this loop, so it cannot return into the test runner and run the
        // remaining tests a second time. It reports one byte per import, 1 for success, until it
        // is killed.
        Answer a = call("import_file_bytes", {{"filename", "journal.pdf"}, {"bytesB64", pdf}});
        char c = a.ok ? 1 : 0;
        (void)!::write(done[1], &c, 1);
      }
    }
    // Killed only once an import went through, so the kill lands inside a later one.
    char c = 0;
    // Blocks until the child's first import has finished, so a slow start cannot make the kill
    // land before any work was done.
    ASSERT_EQ(::read(done[0], &c, 1), 1);
    EXPECT_EQ(c, 1) << "round " << round << ": the import failed";
    // Waits 50, 120 and 190 ms over the three rounds, so the kill strikes at different points of
    // the child's loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + 70 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(done[0]);
    ::close(done[1]);
    // SIGKILL lets no destructor or handler run, so a file present at that moment would stay. The
    // child has been reaped by now and can add nothing more.
    EXPECT_TRUE(temp_is_empty()) << "round " << round;
  }
}

TEST_F(ImportCommands, FifosAndDevicesAreRefusedAtOnce) {
  const std::string not_regular = "not a regular file (a FIFO, socket or device is not read)";
  // The FIFOs have no writer, so an ordinary blocking open for reading would hang, and /dev/zero
  // never reaches an end. Without an early file type check the test would stall instead of
  // failing.
  ASSERT_EQ(::mkfifo((files_.path() / "pipe.txt").c_str(), 0600), 0);
  // The devices are reached through symlinks, so the type that counts is the target's and not the
  // link's.
  fs::create_symlink("/dev/zero", files_.path() / "zero.pdf");
  fs::create_symlink("/dev/null", files_.path() / "null.docx");
  ASSERT_EQ(::mkfifo((files_.path() / "pipe.json").c_str(), 0600), 0);
  // The refusal is the same for every format, but its prefix belongs to the reader that met it:
  // text and JSON say "io: ", PDF and DOCX name themselves.
  EXPECT_EQ(error_of(import_file(files_.path() / "pipe.txt")), "io: " + not_regular);
  EXPECT_EQ(error_of(import_file(files_.path() / "zero.pdf")), "import: pdf: " + not_regular);
  EXPECT_EQ(error_of(import_file(files_.path() / "null.docx")),
            "import: docx open: " + not_regular);
  EXPECT_EQ(error_of(import_file(files_.path() / "pipe.json")), "io: " + not_regular);
}

TEST_F(ImportCommands, MissingArgumentsAreRefusedByDispatch) {
  std::string err = error_of(call("import_file_bytes", {{"filename", "a.txt"}}));
  // Only the command and the missing argument have to be named; the rest of the wording is free.
  EXPECT_NE(err.find("import_file_bytes"), std::string::npos);
  EXPECT_NE(err.find("bytesB64"), std::string::npos);
}

TEST(ImportedEntry, KeysAndPlaceholderMetrics) {
  // With no date given, the callback supplies it, which lets the test fix the day as 2030-06-15
  // and not depend on the clock.
  Json e = build_imported_entry(std::nullopt, "Hello  hello, world",
                                [] { return std::string("2030-06-15"); });
  std::vector<std::string> keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  // The list is not alphabetical, so comparing it also fixes the order in which the keys come out.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "date", "text", "mood", "tags", "metrics"}));
  std::vector<std::string> mkeys;
  for (auto it = e["metrics"].begin(); it != e["metrics"].end(); ++it) mkeys.push_back(it.key());
  EXPECT_EQ(mkeys, (std::vector<std::string>{"wordCount", "valence", "selfFocus", "intensity",
                                             "futureRatio", "richness", "extra"}));
  EXPECT_TRUE(std::regex_match(e["id"].get<std::string>(), std::regex("imp-[0-9a-f]{8}")));
  EXPECT_EQ(e["date"], "2030-06-15");
  EXPECT_EQ(e["mood"], 3);
  EXPECT_EQ(e["tags"], Json::array({"imported"}));
  EXPECT_EQ(e["metrics"]["wordCount"], 3);
  // Richness is distinct words over all words. "Hello" and "hello," are not merged, so three of
  // three give 1.0, and the double space adds no empty word.
  EXPECT_EQ(e["metrics"]["richness"], 1.0);
  EXPECT_EQ(e["metrics"]["futureRatio"], 0.5);
  EXPECT_TRUE(e["metrics"]["extra"].is_null());

  struct Case {
    const char* text;
    unsigned words;
    double richness;
  };
  // Empty and blank texts must give 0 and not divide by zero; "a a a b" has 2 distinct words of 4,
  // so 0.5. The last case shows that Unicode spaces separate words too.
  const Case cases[] = {{"", 0, 0.0},
                        {" \t\n ", 0, 0.0},
                        {"a a a b", 4, 0.5},
                        {"one\xE2\x80\x83two\xC2\xA0three", 3, 1.0}};  // em space, no-break space
  for (const Case& c : cases) {
    Json m = build_imported_entry("2024-01-01", c.text)["metrics"];
    EXPECT_EQ(m["wordCount"], c.words) << c.text;
    EXPECT_DOUBLE_EQ(m["richness"].get<double>(), c.richness) << c.text;
  }
  // Equal date and text still give different ids, so an id cannot serve to detect a repeated
  // import.
  EXPECT_NE(build_imported_entry("2024-01-01", "x")["id"],
            build_imported_entry("2024-01-01", "x")["id"]);
}

}  // namespace
}  // namespace veyra::importer
