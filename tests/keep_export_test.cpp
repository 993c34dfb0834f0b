/*
 * Runs the export command against a freshly unlocked vault with four entries and one reflection,
 * then inspects what lands in a temporary folder. The fixture seeds the vault through the ordinary
 * save commands, so an export reads data that took the normal path in. The tests cover both
 * formats, the date range, refusals, file permissions and recovery from an interrupted run. Their
 * expected counts and file names depend on the seeded dates and ids, so a change to the seed data
 * means reworking them. The calendar-day check at the end needs no vault.
 */
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "importer/import.hpp"
#include "keep/export.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

class Export : public VaultTest {
 protected:
  TempDir out;
  void SetUp() override {
    unlock();
    // Two entries share 2024-07-30, so a one-day range must return both. The quotes, blank line
    // and non-ASCII text exercise escaping in the JSON and Markdown writers.
    const Json entries[] = {
        {{"id", "e-1"},
         {"date", "2023-02-11"},
         {"text", "A first morning.\n\nSecond paragraph, with \"quotes\"."},
         {"mood", 4},
         {"tags", {"walk", "two words"}}},
        {{"id", "e-2"},
         {"date", "2024-07-30"},
         {"text", "Rain all day. Ünïcödé — fine."},
         {"mood", 2},
         {"tags", Json::array()}},
        {{"id", "e-3"},
         {"date", "2024-07-30"},
         {"text", "Later the same day."},
         {"mood", 3},
         {"tags", {"x"}}},
    };
    for (const Json& e : entries) ok("entry_save", {{"entry", e}});
    // This id tests file naming: the colon, the space and the question mark each become a dash,
    // giving "e-4--".
    ok("entry_save", {{"entry",
                       {{"id", "e:4 ?"},
                        {"date", "2025-01-01"},
                        {"text", "odd id"},
                        {"mood", 5},
                        {"tags", Json::array()}}}});
    // The reflection carries no entry id. Its date fits both e-2 and e-3, but its entryText is the
    // start of e-2's text only, which is why it is expected beside e-2.
    ok("reflection_save", {{"reflection",
                            {{"id", "r-1"},
                             {"date", "2024-07-30"},
                             {"entryText", "Rain all day."},
                             {"reflection", {{"summary", "wet"}}}}}});
  }
  // Maps file name to content for the top level of `out` only. It reads whatever it finds there as
  // a file, so call it before a test creates subfolders.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(out.path()))
      m[e.path().filename()] = read_file(e.path());
    return m;
  }
};

TEST_F(Export, JsonRoundTripsThroughTheImporter) {
  Json stored = ok("entry_load_all");
  // The count is of files written, not entries: JSON puts all four entries in one.
  EXPECT_EQ(ok("vault_export", {{"dir", out.path()}, {"format", "json"}}), Json({{"files", 1}}));
  auto imported = importer::import_path(out.path() / kJsonExportName);
  ASSERT_TRUE(imported) << imported.error().text();
  const auto& got = (*imported)["entries"];
  ASSERT_EQ(got.size(), stored.size());
  // Oldest first in the file; the importer keeps file order.
  std::vector<std::pair<std::string, std::string>> want, have;
  // Both sides are sorted because the vault's listing order need not match the file's. Pairing
  // date with text also settles the order of the two entries that share a day.
  for (const auto& e : stored) want.emplace_back(e["date"], e["text"]);
  for (const auto& e : got) have.emplace_back(e["date"], e["text"]);
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  EXPECT_EQ(have, want);
  EXPECT_TRUE((*imported)["warnings"].empty()) << (*imported)["warnings"].dump();
  // Mood, tags and id ride along.
  Json doc = Json::parse(read_file(out.path() / kJsonExportName));
  // Index 0 is e-1, the oldest entry, so this also pins the file's order.
  EXPECT_EQ(doc["entries"][0]["tags"], Json({"walk", "two words"}));
  EXPECT_EQ(doc["entries"][0]["mood"], 4);
  // Reflections are left out unless the caller asks for them.
  EXPECT_FALSE(doc.contains("reflections"));
  // Written as text, yet laid out exactly as the JSON library prints the same document.
  EXPECT_EQ(read_file(out.path() / kJsonExportName), doc.dump(2) + "\n");

  TempDir with;
  ok("vault_export", {{"dir", with.path()}, {"format", "json"}, {"reflections", "include"}});
  Json both = Json::parse(read_file(with.path() / kJsonExportName));
  EXPECT_EQ(read_file(with.path() / kJsonExportName), both.dump(2) + "\n");
  ASSERT_EQ(both["reflections"].size(), 1u);
  EXPECT_EQ(both["reflections"][0]["reflection"], Json({{"summary", "wet"}}));
  EXPECT_EQ(both["entries"], doc["entries"]);
}

TEST_F(Export, MarkdownHasOneFilePerEntryWithFrontMatterAndReflectionsBeside) {
  // Four entries and one reflection make five files.
  EXPECT_EQ(
      ok("vault_export", {{"dir", out.path()}, {"format", "markdown"}, {"reflections", "include"}}),
      Json({{"files", 5}}));
  auto f = files();
  ASSERT_TRUE(f.count("2023-02-11_e-1.md"));
  // The stored text has no final newline; the export adds one. Strings in the front matter are
  // quoted as in JSON.
  EXPECT_EQ(
      f["2023-02-11_e-1.md"],
      "---\ndate: \"2023-02-11\"\nmood: 4\ntags: [\"walk\",\"two words\"]\nid: \"e-1\"\n---\n\n"
      "A first morning.\n\nSecond paragraph, with \"quotes\".\n");
  ASSERT_TRUE(f.count("2024-07-30_e-2.reflection-1.md"))
      << "the reflection lies beside the entry it read";
  EXPECT_NE(f["2024-07-30_e-2.reflection-1.md"].find("> Rain all day."), std::string::npos);
  EXPECT_TRUE(f.count("2025-01-01_e-4--.md")) << "unsafe characters in ids never reach a file name";
  // Plaintext entries must be readable by their owner only: mode 0600.
  for (const auto& e : fs::directory_iterator(out.path()))
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Export, DateRangeIncludesBothEnds) {
  // A null end leaves the range open on that side. From 2024-01-01 onwards, for instance, e-2, e-3
  // and the 2025 entry match, making 3. A range that matches nothing succeeds with 0 files.
  struct Case {
    Json from, to;
    std::size_t files;
  } cases[] = {{"2024-07-30", "2024-07-30", 2},
               {nullptr, "2023-12-31", 1},
               {"2024-01-01", nullptr, 3},
               {"2026-01-01", nullptr, 0}};
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own folder, since files from an earlier case would make the next export
    // refuse.
    fs::path dir = out.path() / std::to_string(n++);
    EXPECT_EQ(ok("vault_export",
                 {{"dir", dir}, {"format", "markdown"}, {"from", c.from}, {"to", c.to}})["files"],
              c.files);
  }
  EXPECT_EQ(err("vault_export", {{"dir", out.path() / "x"},
                                 {"format", "json"},
                                 {"from", "2024-02-01"},
                                 {"to", "2024-01-01"}}),
            "vault: export: the range ends before it starts");
}

TEST_F(Export, NeverOverwritesAndRefusesBadArguments) {
  ok("vault_export", {{"dir", out.path()}, {"format", "markdown"}});
  const auto before = files();
  // Changed on purpose, so that a rewrite of the file would show in the content check below.
  write_file(out.path() / "2023-02-11_e-1.md", "mine");
  std::string e = err("vault_export", {{"dir", out.path()}, {"format", "markdown"}});
  EXPECT_TRUE(e.starts_with("io: export: the folder already holds 4 files")) << e;
  EXPECT_EQ(read_file(out.path() / "2023-02-11_e-1.md"), "mine");
  EXPECT_EQ(files().size(), before.size());

  // In order: no folder, an empty folder, an unknown format, an impossible day, text that is no
  // date, and an unknown reflections value. The command-name prefix marks a refused argument,
  // unlike the "vault:" and "io:" failures above.
  for (const Json& args : {Json{{"format", "json"}}, Json{{"dir", ""}, {"format", "json"}},
                           Json{{"dir", "/tmp/x"}, {"format", "pdf"}},
                           Json{{"dir", "/tmp/x"}, {"format", "json"}, {"from", "2024-02-30"}},
                           Json{{"dir", "/tmp/x"}, {"format", "json"}, {"to", "yesterday"}},
                           Json{{"dir", "/tmp/x"}, {"format", "json"}, {"reflections", "yes"}}})
    EXPECT_TRUE(err("vault_export", args).starts_with("vault_export: ")) << args.dump();
  EXPECT_EQ(err("vault_export", {{"dir", "exports"}, {"format", "json"}}),
            "vault_export: argument `dir`: must be an absolute folder");
  // A missing folder is made, the user's alone.
  ok("vault_export", {{"dir", out.path() / "new" / "inner"}, {"format", "json"}});
  EXPECT_EQ(fs::status(out.path() / "new" / "inner").permissions() & fs::perms::all,
            fs::perms::owner_all);
  ok("vault_lock");
  EXPECT_EQ(err("vault_export", {{"dir", out.path() / "y"}, {"format", "json"}}), "locked");
  // The locked refusal comes before the destination folder is made.
  EXPECT_FALSE(fs::exists(out.path() / "y"));
}

TEST_F(Export, AnExportCutShortLeavesNothingAmongTheFilesAndIsToldAtTheNextUnlock) {
  ok("vault_export", {{"dir", out.path()}, {"format", "markdown"}});
  for (const auto& e : fs::directory_iterator(out.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "staging left behind";
  EXPECT_EQ(ok("vault_notices"), (Json{{"export_unfinished", false}}));
  // As a kill leaves it: the hidden folder with some files, and this machine's note of it.
  const fs::path staging = out.path() / "later" / ".veyra-export-Ab12Cd";
  // Staging sits inside `later` so the test can tell removal of the hidden folder from removal of
  // its parent.
  fs::create_directories(staging);
  write_file(staging / "2023-02-11_e-1.md", "half an export");
  fs::create_directories(home.home() / ".config" / "veyra");
  write_file(home.home() / ".config" / "veyra" / "export-pending.json",
             Json{{"staging", staging.string()}}.dump());
  // The vault is still open from SetUp; locking it makes the next unlock a real one, which is
  // where the cleanup happens.
  ok("vault_lock");
  unlock();
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(out.path() / "later")) << "only the hidden folder goes";
  ok("vault_lock");
  EXPECT_EQ(err("vault_notices"), "locked");  // kept for the vault, not told at the gate
  // The notice outlasts another lock and unlock, and is cleared only by being read.
  unlock();
  EXPECT_EQ(ok("vault_notices"), (Json{{"export_unfinished", true}}));
  EXPECT_EQ(ok("vault_notices"), (Json{{"export_unfinished", false}})) << "told once";
}

TEST(DayKey, OnlyRealCalendarDays) {
  for (const char* good : {"2024-02-29", "2000-02-29", "1999-12-31"})
    EXPECT_TRUE(is_day_key(good)) << good;
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 has one. The
  // rest break the month range, the fixed width, the length or the digits.
  for (const char* bad :
       {"2023-02-29", "1900-02-29", "2024-13-01", "2024-1-01", "2024-01-01T", "abcd-ef-gh", ""})
    EXPECT_FALSE(is_day_key(bad)) << bad;
}

}  // namespace
