/*
 * Checks how the open vault stores its records: file names, sealed contents, listing order,
 * skipped files and the move from plain predecessors to sealed ones. Saves and loads go through
 * commands, while a few tests seal or open files directly to see the exact bytes or to plant
 * records that no command would write. Each kind of record has its own subkey label, and its
 * additional data ties the ciphertext to its place, for entries and reflections by id. Copying a
 * file to another name or store therefore makes it unreadable, which several tests rely on.
 */
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "crypto/crypto.hpp"
#include "vault/vault.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

// A missing folder gives the same empty list as an empty one. Hidden names such as the sentinel
// are included, and sorting makes two calls comparable.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Every test here starts with the vault already open, so the bodies can save and load at once.
class Store : public VaultTest {
 protected:
  void SetUp() override { unlock(); }

  // Opens a record file with the session's key, as the store itself would.
  std::string plaintext(const fs::path& file, std::string_view label, std::string_view aad) {
    std::string bytes = read_file(file);
    // The subkey is derived inside the callback because the session's key is to be used only while
    // with_open_vault holds the session.
    auto r = with_open_vault(state, [&](const VaultSession& s) {
      return open_sealed(derive_subkey(s.key, label),
                         reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), aad);
    });
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // record that fails to open marks the test as failed and yields an empty string.
    EXPECT_TRUE(r) << file;
    return r ? *r : std::string();
  }
  // Keeps the order of the list, so callers can compare listing order directly.
  std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["id"]);
    return out;
  }
};

}  // namespace

// Saves an entry with unknown keys and whole-number metrics, then compares both the sealed text
// and the loaded entry with the normalised form.
TEST_F(Store, EntryStoredFormAndRoundTrip) {
  Json e = entry("e-1", "2026-02-03", "hello \"world\"");
  e["mood"] = 5;
  e["tags"] = {"b", "a"};
  e["wordCount"] = 99;  // unknown top-level key
  // Covers three changes at once: valence 1 and futureRatio 0 are stored as 1.0 and 0.0, the
  // unknown sentences key is dropped, and the missing extra becomes null.
  e["metrics"] = {{"wordCount", 2},   {"valence", 1},     {"selfFocus", 0.5}, {"intensity", -0.25},
                  {"futureRatio", 0}, {"richness", 0.75}, {"sentences", 3}};
  ok("entry_save", {{"entry", e}});

  const fs::path file = vault() / "entries" / "2026-02-03_e-1.vrj";
  // Compared as text, which also fixes key order and number format; a comparison of parsed values
  // would treat 1 and 1.0 as equal.
  EXPECT_EQ(plaintext(file, "entries/v1", "entries/v1|e-1"),
            R"({"id":"e-1","date":"2026-02-03","text":"hello \"world\"","mood":5,"tags":["b","a"],)"
            R"("metrics":{"wordCount":2,"valence":1.0,"selfFocus":0.5,"intensity":-0.25,)"
            R"("futureRatio":0.0,"richness":0.75,"extra":null}})");

  Json listed = ok("entry_load_all");
  ASSERT_EQ(listed.size(), 1u);
  Json want = entry("e-1", "2026-02-03", "hello \"world\"");
  want["mood"] = 5;
  want["tags"] = {"b", "a"};
  want["metrics"] = {{"wordCount", 2},     {"valence", 1.0},     {"selfFocus", 0.5},
                     {"intensity", -0.25}, {"futureRatio", 0.0}, {"richness", 0.75},
                     {"extra", nullptr}};
  EXPECT_EQ(listed[0], want);

  // Without metrics (absent or null) the entry comes back with metrics null; extra is kept.
  Json bare = entry("e-2", "2026-02-04");
  ok("entry_save", {{"entry", bare}});
  Json with_extra = entry("e-3", "2026-02-05");
  with_extra["metrics"] = want["metrics"];
  with_extra["metrics"]["extra"] = {{"k", {1, 2}}};
  ok("entry_save", {{"entry", with_extra}});
  listed = ok("entry_load_all");
  ASSERT_EQ(listed.size(), 3u);
  // The newest date comes first, so index 0 is e-3 from 02-05, index 1 is e-2 from 02-04 and index
  // 2 is e-1.
  EXPECT_EQ(listed[1]["metrics"], nullptr);
  EXPECT_EQ(listed[0]["metrics"]["extra"], Json({{"k", {1, 2}}}));
}

// Entries come back newest date first, and files that cannot be read or are not records do not
// disturb the rest.
TEST_F(Store, ListingOrderAndSkips) {
  ok("entry_save", {{"entry", entry("a", "2026-05-01")}});
  ok("entry_save", {{"entry", entry("b", "2026-05-02")}});
  ok("entry_save", {{"entry", entry("c", "2026-05")}});  // a prefix sorts as the smaller
  ok("entry_save", {{"entry", entry("d", "2026-05-02")}});
  Json listed = ok("entry_load_all");
  auto order = ids(listed);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
            (std::vector<std::string>{"a", "c"}));
  // b and d share a date and keep the order of the directory, which the file system decides, so
  // both arrangements are accepted.
  EXPECT_TRUE((order[0] == "b" && order[1] == "d") || (order[0] == "d" && order[1] == "b"));

  // A record moved to another id's name, a truncated one, a stray file and a leftover temp file.
  fs::copy_file(vault() / "entries" / "2026-05-01_a.vrj", vault() / "entries" / "2026-05-01_x.vrj");
  write_file(vault() / "entries" / "2026-05-03_t.vrj", "short");
  write_file(vault() / "entries" / "notes.txt", "not a record");
  write_file(vault() / "entries" / ".2026-05-01_a.vrj.tmp-abcdef", "half");
  ::testing::internal::CaptureStderr();
  listed = ok("entry_load_all");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(listed.size(), 4u);
  // The copied file is intact, but it was sealed with id a in its additional data and is opened
  // with id x taken from its name.
  EXPECT_NE(log.find("entry decrypt error in 2026-05-01_x.vrj: crypto: decryption failed (wrong "
                     "key, or file tampered with)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("entry decrypt error in 2026-05-03_t.vrj: crypto: ciphertext too short\n"),
            std::string::npos)
      << log;
  // Exactly two lines: the stray text file and the leftover temp file are passed over without a
  // message.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST_F(Store, ParseFailuresAreLoggedWithoutTheText) {
  // A record that opens but holds no valid entry: the log line must not quote the plaintext.
  auto put = [&](const std::string& name, const std::string& id, const std::string& plain) {
    // Sealing with the real subkey and matching additional data makes decryption succeed, so the
    // failure happens in the parsing step this test is about.
    auto rec = with_open_vault(state, [&](const VaultSession& s) {
      return seal(derive_subkey(s.key, "entries/v1"), plain, "entries/v1|" + id);
    });
    ASSERT_TRUE(rec);
    write_file(vault() / "entries" / name, std::string(rec->begin(), rec->end()));
  };
  // The JSON breaks off inside the text value, where a parser's message could easily quote the
  // nearby input.
  put("2026-01-01_p.vrj", "p", "{\"id\":\"p\",\"text\":\"my secret diary");
  // Well-formed JSON this time, with the fields an entry needs; the mood of 300 is what gets
  // refused.
  put("2026-01-02_q.vrj", "q", R"({"id":"q","date":"d","text":"secret","mood":300,"tags":[]})");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ok("entry_load_all"), Json::array());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_NE(log.find("entry parse error: "), std::string::npos) << log;
}

// The file name is built from date and id together, so that pair identifies an entry. Saving the
// same id under a new date adds a file instead of moving the old one.
TEST_F(Store, SameIdAnotherDateIsASecondFileUntilDeleted) {
  ok("entry_save", {{"entry", entry("e", "2026-01-01", "v1")}});
  ok("entry_save", {{"entry", entry("e", "2026-01-01", "v2")}});  // same pair: replaced
  ok("entry_save", {{"entry", entry("e", "2026-01-02", "v3")}});
  EXPECT_EQ(ok("entry_load_all").size(), 2u);
  // Removes v2 alone; v3 has the same id but another date and stays.
  EXPECT_EQ(ok("entry_delete", {{"id", "e"}, {"date", "2026-01-01"}}), nullptr);
  Json listed = ok("entry_load_all");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["text"], "v3");
  // Deleting something that was never saved succeeds, and so does deleting when the whole folder
  // is gone, as checked below.
  EXPECT_EQ(ok("entry_delete", {{"id", "never"}, {"date", "2026-01-01"}}), nullptr);
  fs::remove_all(vault() / "entries");
  EXPECT_EQ(ok("entry_load_all"), Json::array());
  EXPECT_EQ(ok("entry_delete", {{"id", "e"}, {"date", "2026-01-02"}}), nullptr);
  ok("entry_save", {{"entry", entry("e", "2026-01-03")}});  // recreates the folder
  EXPECT_EQ(ok("entry_load_all").size(), 1u);
}

// Saving and deleting must both refuse an id or date that the listing could not turn back into the
// same pair.
TEST_F(Store, NamesThatWouldNotReopenAreRefusedBeforeAnyWrite) {
  // Strings holding a null byte are given with their length; built from the literal alone, "a\0b"
  // would stop at "a", a valid id. The 300-character id makes a file name of 315 bytes, above the
  // usual limit of 255.
  struct Case {
    std::string id, date;
  } cases[] = {
      {"a/b", "2026-01-01"},
      {"../x", "2026-01-01"},
      {"a", "2026/01/01"},
      {std::string("a\0b", 3), "2026-01-01"},
      {"a", std::string("2026\0", 5)},
      {"", "2026-01-01"},
      {".", "2026-01-01"},
      {"..", "2026-01-01"},
      {"a", ""},
      {"a", "2026_01_01"},      // the listing splits at the first "_"
      {"a.vrj", "2026-01-01"},  // every trailing ".vrj" is stripped when listing
      {"a.sync-conflict-20260101-120000-ABCDEFG", "2026-01-01"},  // read as a conflict copy
      {std::string(300, 'x'), "2026-01-01"},
  };
  // Holds the names present before the refused calls, so a partly written or temporary file left
  // by one of them would show up.
  const auto before = files_in(vault() / "entries");
  for (const auto& c : cases) {
    std::string e1 = err("entry_save", {{"entry", entry(c.id, c.date)}});
    EXPECT_TRUE(e1.starts_with("vault: ")) << c.id << " / " << c.date << ": " << e1;
    std::string e2 = err("entry_delete", {{"id", c.id}, {"date", c.date}});
    EXPECT_TRUE(e2.starts_with("vault: ")) << e2;
  }
  EXPECT_EQ(files_in(vault() / "entries"), before);
  EXPECT_FALSE(fs::exists(vault() / "x.vrj"));

  // Reflections are named by id alone, so just the id is tested. An underscore needs no refusal
  // here, because there is no date to split off.
  for (const std::string& id :
       std::vector<std::string>{"r/1", std::string("r\0", 2), "", ".", "..", "r.vrj",
                                "r.sync-conflict-20260101-120000-ABCDEFG"}) {
    std::string e =
        err("reflection_save",
            {{"reflection", {{"id", id}, {"date", "d"}, {"entryText", ""}, {"reflection", 1}}}});
    EXPECT_TRUE(e.starts_with("vault: ")) << e;
  }
  EXPECT_EQ(files_in(vault() / "reflections"), std::vector<std::string>{});
  // "_" and dots inside an id are fine.
  ok("entry_save", {{"entry", entry("a_b.c", "2026-01-01")}});
  // 2026-01-01_a_b.c.vrj splits at its first underscore into the date and a_b.c, so later
  // underscores and dots come back unchanged.
  EXPECT_EQ(ids(ok("entry_load_all")), std::vector<std::string>{"a_b.c"});
}

// Covers the stored form, newest-first order, free-form or null values in the reflection field,
// and the silent skipping of unreadable files.
TEST_F(Store, Reflections) {
  auto refl = [](std::string id, std::string date, Json value) {
    return Json{
        {"id", id}, {"date", date}, {"entryText", "passage"}, {"reflection", value}, {"x", 1}};
  };
  ok("reflection_save", {{"reflection", refl("r-1", "2026-01-01", nullptr)}});
  ok("reflection_save", {{"reflection", refl("d-2", "2026-01-03", {{"symbols", {"sea"}}})}});
  // The extra x key is gone from the sealed text, while the null reflection is written out.
  EXPECT_EQ(plaintext(vault() / "reflections" / "r-1.vrj", "reflections/v1", "reflections/v1|r-1"),
            R"({"id":"r-1","date":"2026-01-01","entryText":"passage","reflection":null})");
  Json listed = ok("reflection_load_all");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "d-2");
  EXPECT_EQ(listed[0]["reflection"], Json({{"symbols", {"sea"}}}));
  EXPECT_EQ(listed[1]["reflection"], nullptr);
  EXPECT_FALSE(listed[1].contains("x"));

  // Unreadable reflections are skipped without a word.
  fs::copy_file(vault() / "reflections" / "r-1.vrj", vault() / "reflections" / "r-9.vrj");
  // The sentinel was sealed for another purpose, so it does not open as a reflection despite its
  // .vrj name.
  fs::copy_file(vault() / "entries" / ".sentinel", vault() / "reflections" / "s.vrj");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ok("reflection_load_all").size(), 2u);
  // Differs from entries, where an unreadable file leaves a line on stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  fs::remove_all(vault() / "reflections");
  EXPECT_EQ(ok("reflection_load_all"), Json::array());
}

// The three text stores share one behaviour: text is kept as given, an absent store reads as an
// empty list, and a plain predecessor is replaced by a sealed file.
TEST_F(Store, TextStoresAndMigration) {
  struct Store_ {
    const char* load;
    const char* save;
    const char* sealed;
    const char* plain;  // predecessor, or nullptr
  } stores[] = {{"todos_load", "todos_save", "todos.vrj", "todos.json"},
                {"goals_load", "goals_save", "goals.vrj", nullptr},
                {"legacy_queue_load", "legacy_queue_save", "legacy.vrj", "legacy_queue.json"}};
  for (const auto& s : stores) {
    EXPECT_EQ(ok(s.load), "[]") << s.load;
    EXPECT_FALSE(fs::exists(vault() / s.sealed)) << "an empty load writes nothing";
    // Deliberately invalid JSON: the store must hand back the same text without parsing it.
    ok(s.save, {{"json", "not json at all {"}});
    EXPECT_EQ(ok(s.load), "not json at all {");
  }
  // Migration: the plain predecessor is sealed once and removed; a save also removes it.
  for (const auto& s : stores) {
    if (s.plain == nullptr) continue;
    // The first loop left a sealed file; removing it leaves the predecessor as the only source for
    // the load.
    fs::remove(vault() / s.sealed);
    write_file(vault() / s.plain, "[{\"t\":\"caf\xc3\xa9\"}]");
    EXPECT_EQ(ok(s.load), "[{\"t\":\"caf\xc3\xa9\"}]") << s.load;
    EXPECT_FALSE(fs::exists(vault() / s.plain));
    EXPECT_TRUE(fs::exists(vault() / s.sealed));
    // With the plain file gone, this second load has to come from the sealed copy.
    EXPECT_EQ(ok(s.load), "[{\"t\":\"caf\xc3\xa9\"}]");

    // A plain file beside a sealed one must not outlive a save, or its old content could come back
    // later.
    write_file(vault() / s.plain, "[\"stale\"]");
    ok(s.save, {{"json", "[\"new\"]"}});
    EXPECT_FALSE(fs::exists(vault() / s.plain));
    EXPECT_EQ(ok(s.load), "[\"new\"]");

    // A predecessor that is not UTF-8 is an Io failure and stays for the next try.
    fs::remove(vault() / s.sealed);
    write_file(vault() / s.plain, "[\"\xff\"]");
    EXPECT_TRUE(err(s.load).starts_with("io: "));
    // The plain file is still the only copy of the text, so a failed migration must not delete it.
    EXPECT_TRUE(fs::exists(vault() / s.plain));
    EXPECT_FALSE(fs::exists(vault() / s.sealed));
    fs::remove(vault() / s.plain);
  }
  // Each store has its own key and label: one copied over another does not open.
  ok("todos_save", {{"json", "[1]"}});
  ok("goals_save", {{"json", "[2]"}});
  // goals.vrj already exists, and copy_file would fail without the overwrite option.
  fs::copy_file(vault() / "todos.vrj", vault() / "goals.vrj", fs::copy_options::overwrite_existing);
  EXPECT_EQ(err("goals_load"), "vault: goals: decrypt failed");
  // An empty file is treated as damage, unlike a missing one, which loads as "[]".
  write_file(vault() / "todos.vrj", "");
  EXPECT_EQ(err("todos_load"), "vault: todos: decrypt failed");
  ok("todos_save", {{"json", "[3]"}});  // a save ends the failure
  EXPECT_EQ(ok("todos_load"), "[3]");

  // Sealed text that is not UTF-8 (written by something else under the right key).
  auto rec = with_open_vault(state, [](const VaultSession& s) {
    // \xc3 opens a two-byte UTF-8 sequence, but a quote follows instead of a continuation byte.
    // Decryption succeeds and the text check after it fails.
    return seal(derive_subkey(s.key, "legacy/v1"), "[\"\xc3\"]", "legacy/v1");
  });
  ASSERT_TRUE(rec);
  write_file(vault() / "legacy.vrj", std::string(rec->begin(), rec->end()));
  EXPECT_TRUE(err("legacy_queue_load").starts_with("vault: legacy: utf8: "));
}

// For each input, checks the slot in memory and the sealed file side by side. White space is
// trimmed at the ends, including Unicode spaces, but kept inside the key.
TEST_F(Store, ApiKeySlot) {
  struct Case {
    std::string given;
    std::optional<std::string> slot;
    std::string stored;
  } cases[] = {
      {"  sk-abc \t", "sk-abc", "sk-abc"}, {"\u00a0\u2003sk-x\u3000", "sk-x", "sk-x"},
      {"   ", std::nullopt, ""},           {"", std::nullopt, ""},
      {"sk a b", "sk a b", "sk a b"},
  };
  for (const auto& c : cases) {
    // Starting from a known value shows that a blank key really empties the slot and that the
    // command is not simply ignoring it.
    state.set_api_key("previous");
    ok("api_key_set", {{"key", c.given}});
    EXPECT_EQ(state.get_api_key(), c.slot) << c.given;
    EXPECT_EQ(plaintext(vault() / "api_key.vrj", "api-key/v1", "api-key/v1"), c.stored);
  }
  state.set_api_key("previous");
  ok("api_key_clear");
  EXPECT_EQ(state.get_api_key(), std::nullopt);
  // Clearing stores an empty text; a missing file would already have failed when read.
  EXPECT_EQ(plaintext(vault() / "api_key.vrj", "api-key/v1", "api-key/v1"), "");
}

// Saves under a umask of 0, so the modes found on disk are the ones the store asked for and owe
// nothing to the environment.
TEST_F(Store, WrittenFilesArePrivateWhateverTheUmask) {
  mode_t old = ::umask(0);
  ok("entry_save", {{"entry", entry("e", "2026-01-01")}});
  ok("reflection_save",
     {{"reflection", {{"id", "r"}, {"date", "d"}, {"entryText", ""}, {"reflection", 1}}}});
  ok("todos_save", {{"json", "[]"}});
  ok("api_key_set", {{"key", "k"}});
  // The existing folder was made during setup under the normal umask. Removing it forces the next
  // save to create it again with the mask at 0.
  fs::remove_all(vault() / "reflections");
  ok("reflection_save",
     {{"reflection", {{"id", "r"}, {"date", "d"}, {"entryText", ""}, {"reflection", 1}}}});
  ::umask(old);
  for (const char* f :
       {"entries/2026-01-01_e.vrj", "reflections/r.vrj", "todos.vrj", "api_key.vrj"}) {
    struct stat st {};
    ASSERT_EQ(::stat((vault() / f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  struct stat st {};
  ASSERT_EQ(::stat((vault() / "reflections").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Listing must sort stably: newer dates first, and within one date the order in which the
// directory yields the files.
TEST_F(Store, LargeListingKeepsDirectoryOrderAmongEqualDates) {
  // Enough files for the listing to split its work; equal dates must keep the directory's order.
  constexpr int kCount = 700;
  auto made = with_open_vault(state, [&](const VaultSession& s) -> Result<int> {
    // Derived once and reused for the 700 records, which are sealed and written directly instead
    // of going through the save command.
    Key32 sub = derive_subkey(s.key, "entries/v1");
    for (int i = 0; i < kCount; ++i) {
      std::string id = "e" + std::to_string(i);
      // Multiples of 3 get the newer date: 234 of the 700, from e0 to e699, leaving 466 with the
      // older one.
      std::string date = i % 3 == 0 ? "2026-01-02" : "2026-01-01";
      Json e = entry(id, date, "text " + std::to_string(i));
      std::string plain = e.dump();
      auto rec = seal(sub, plain, "entries/v1|" + id);
      if (!rec) return fail(rec.error());
      write_file(s.dir / "entries" / (date + "_" + id + ".vrj"),
                 std::string(rec->begin(), rec->end()));
    }
    return kCount;
  });
  ASSERT_TRUE(made);
  std::vector<std::string> dir_order;
  // Read after the last write and before the listing, so both passes should see an unchanged
  // directory in the same order.
  for (const auto& e : fs::directory_iterator(vault() / "entries")) {
    std::string name = e.path().filename();
    // 11 skips the date and underscore, and 15 is that plus the four characters of .vrj. For
    // 2026-01-02_e42.vrj, 18 characters long, this takes 3 from position 11 and gives e42.
    if (name.ends_with(".vrj")) dir_order.push_back(name.substr(11, name.size() - 15));
  }
  std::vector<std::string> newer, older;
  // Recovers the date group from the number in the id: e42 is a multiple of 3 and goes to newer,
  // e43 to older. Appending keeps the directory's order within each group.
  for (const auto& id : dir_order) (std::stoi(id.substr(1)) % 3 == 0 ? newer : older).push_back(id);
  newer.insert(newer.end(), older.begin(), older.end());
  EXPECT_EQ(ids(ok("entry_load_all")), newer);
}
