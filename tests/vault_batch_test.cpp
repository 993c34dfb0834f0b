// The batch save that imports use: one call, many entries, one directory sync.
#include <nlohmann/json.hpp>

#include "crypto/crypto.hpp"
#include "vault/vault.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

// Saves lists of entries through entry_save_batch in an unlocked vault and compares the resulting
// files and listing with what single saves give. One helper builds numbered entries and another
// reads back the file names, so a test can tell what was written, refused or left behind. Input is
// checked as a whole before the first write, whereas a failure during writing keeps the entries
// that did land.
class Batch : public VaultTest {
 protected:
  void SetUp() override { unlock(); }

  // Ids are unique while the day cycles through 1 to 9, which keeps it to one digit: entry 5 is
  // imp-5 on 2026-03-06, and entry 9 is back on 2026-03-01.
  static Json many(int n, const std::string& prefix = "imp-") {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
      list.push_back(entry(prefix + std::to_string(i), "2026-03-0" + std::to_string(1 + i % 9),
                           "text " + std::to_string(i)));
    return list;
  }
  // A missing folder counts as empty. The names are sorted because a directory is read in no fixed
  // order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (!fs::exists(vault() / "entries")) return out;
    for (const auto& e : fs::directory_iterator(vault() / "entries"))
      if (e.path().filename() != ".sentinel") out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(Batch, SavesEveryEntryInTheSameSealedFormAsOneByOne) {
  Json list = many(40);
  list[0]["metrics"] = {{"wordCount", 2},        {"valence", 1},       {"selfFocus", 0.5},
                        {"intensity", 0},        {"futureRatio", 0.5}, {"richness", 1},
                        {"wordFreq", {{"a", 1}}}};
  EXPECT_EQ(ok("entry_save_batch", {{"entries", list}}), (Json{{"saved", 40}}));
  auto batched = names();
  ASSERT_EQ(batched.size(), 40u);  // no temporary file left behind
  Json loaded = ok("entry_load_all");
  ASSERT_EQ(loaded.size(), 40u);

  // The same entries saved one by one give byte-identical listings.
  Json from_batch = loaded;
  // Removed first, so the listing compared below can come only from the single saves.
  for (const auto& n : batched) fs::remove(vault() / "entries" / n);
  for (const auto& e : list) ok("entry_save", {{"entry", e}});
  EXPECT_EQ(names(), batched);
  EXPECT_EQ(ok("entry_load_all"), from_batch);

  // Saving the same batch again replaces the files: nothing appears twice.
  ok("entry_save_batch", {{"entries", list}});
  EXPECT_EQ(names(), batched);
}

TEST_F(Batch, OneBadEntryRefusesTheWholeBatchBeforeAnyWrite) {
  struct Case {
    const char* what;
    Json bad;
    const char* error;
  };
  const Case cases[] = {
      {"missing text",
       {{"id", "x"}, {"date", "2026-01-01"}, {"mood", 3}, {"tags", Json::array()}},
       "argument `entries`: entry 2: missing field `text`"},
      {"slash in the id", entry("a/b", "2026-01-01"), "entry 2: entry id must not contain"},
      {"underscore in the date", entry("x", "2026_01"),
       "entry 2: entry date must not contain \"_\""},
  };
  for (const auto& c : cases) {
    Json list = many(4);
    // Two good entries stand ahead of the bad one, so checking and writing in turn would leave
    // files behind. Positions count from 0, hence "entry 2" in the messages.
    list[2] = c.bad;
    std::string e = err("entry_save_batch", {{"entries", list}});
    EXPECT_NE(e.find(c.error), std::string::npos) << c.what << ": " << e;
    EXPECT_TRUE(names().empty()) << c.what;
  }
  EXPECT_NE(err("entry_save_batch", {{"entries", Json::array({1, 2})}}).find("a list of objects"),
            std::string::npos);
}

TEST_F(Batch, AWriteFailureKeepsWhatWasSaved) {
  Json list = many(12);
  // A directory where one entry's file should go: its rename fails, the others land.
  fs::create_directories(vault() / "entries" / "2026-03-06_imp-5.vrj");
  std::string e = err("entry_save_batch", {{"entries", list}});
  EXPECT_FALSE(e.empty());
  // The blocking directory goes before the listing is read, leaving only the files that the batch
  // wrote.
  fs::remove(vault() / "entries" / "2026-03-06_imp-5.vrj");
  Json loaded = ok("entry_load_all");
  // 12 entries less the blocked one: those after it in the list were saved too.
  EXPECT_EQ(loaded.size(), 11u);
  for (const auto& n : names()) EXPECT_TRUE(n.ends_with(".vrj")) << n;  // no temp leftovers
}

TEST_F(Batch, EmptyAndLocked) {
  // An empty list is a success that saves nothing, not an error.
  EXPECT_EQ(ok("entry_save_batch", {{"entries", Json::array()}}), (Json{{"saved", 0}}));
  ok("vault_lock");
  EXPECT_EQ(err("entry_save_batch", {{"entries", many(2)}}), "locked");
}
