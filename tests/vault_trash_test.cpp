// The draft and the trash: two sealed side stores that every wipe, backup and re-seal must cover.
#include <chrono>
#include <map>

#include "vault/side_stores.hpp"
#include "vault/trash.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The draft is kept as one string rather than a Json value because the tests compare draft_load
// with it character for character. The words "the move" must stay in it: a test searches the
// sealed file for them, and without them in the draft that search would prove nothing.
constexpr const char* kDraft =
    R"({"text":"half a thought about the move","mood":4,"tags":["home"],"date":"2026-12-30","editing":null})";

class Stores : public VaultTest {
 protected:
  static Json reflection(const std::string& id, const std::string& date) {
    return {{"id", id}, {"date", date}, {"entryText", "the passage"}, {"reflection", {{"k", 1}}}};
  }
  // Two entries and a reflection, one entry and the reflection in the trash, and a draft.
  void fill() {
    // The order counts. Both entries and the reflection must be stored before they can be trashed,
    // and the reflection is trashed after e-2 because a later test expects the latest deleted
    // record first in trash_list.
    unlock();
    ok("entry_save", {{"entry", entry("e-1", "2026-05-01", "kept words")}});
    ok("entry_save", {{"entry", entry("e-2", "2026-05-02", "thrown words")}});
    ok("reflection_save", {{"reflection", reflection("r-1", "2026-05-02")}});
    EXPECT_EQ(ok("entry_trash", {{"entries", {{{"id", "e-2"}, {"date", "2026-05-02"}}}}}),
              (Json{{"trashed", 1}}));
    EXPECT_EQ(ok("reflection_trash", {{"ids", {"r-1"}}}), (Json{{"trashed", 1}}));
    ok("draft_save", {{"json", kDraft}});
  }
  // Reads through the commands, so the vault must be unlocked. It compares what the stores say,
  // while top_stores compares the sealed bytes on disk; the backup and reseal tests need both
  // views.
  Json everything() {
    return {{"entries", ok("entry_load_all")},
            {"reflections", ok("reflection_load_all")},
            {"trash", ok("trash_list")},
            {"draft", ok("draft_load")}};
  }
  std::map<std::string, std::string> top_stores() const {
    std::map<std::string, std::string> m;
    for (const char* f : {kDraftFile, kTrashFile}) m[f] = read_file(vault() / f);
    return m;
  }
};

TEST_F(Stores, TheDraftIsSealedReadBackAsGivenAndRemovedOnClear) {
  unlock();
  EXPECT_EQ(ok("draft_load"), nullptr);
  EXPECT_FALSE(fs::exists(vault() / kDraftFile)) << "a load writes nothing";
  ok("draft_save", {{"json", kDraft}});
  EXPECT_EQ(ok("draft_load"), kDraft);
  const std::string sealed = read_file(vault() / kDraftFile);
  EXPECT_EQ(sealed.find("the move"), std::string::npos);
  // Sealing this draft adds exactly 40 bytes to its length, so a change to the sealed format that
  // alters the overhead shows up here.
  EXPECT_EQ(sealed.size(), std::string(kDraft).size() + 40);

  // Bound to its label: the same bytes as another store do not open.
  write_file(vault() / "todos.vrj", sealed);
  EXPECT_EQ(err("todos_load"), "vault: todos: decrypt failed");
  write_file(vault() / kTrashFile, sealed);
  EXPECT_EQ(err("trash_list"), "vault: trash: decrypt failed");
  ::unlink((vault() / kTrashFile).c_str());

  ok("draft_clear");
  EXPECT_FALSE(fs::exists(vault() / kDraftFile));
  EXPECT_EQ(ok("draft_load"), nullptr);
  ok("draft_clear");  // nothing to clear is no error

  // The lock must be checked before the store is looked at. No draft file exists by now, and
  // draft_clear on a missing draft has just succeeded, so only the lock can explain an error here.
  ok("vault_lock");
  for (const char* cmd : {"draft_load", "draft_clear", "trash_list"}) EXPECT_EQ(err(cmd), "locked");
}

TEST_F(Stores, TrashedRecordsLeaveTheListingsAndComeBackWhole) {
  fill();
  Json kept = entry("e-1", "2026-05-01", "kept words");
  kept["metrics"] = nullptr;
  EXPECT_EQ(ok("entry_load_all"), Json::array({kept}));
  EXPECT_EQ(ok("reflection_load_all"), Json::array());
  // An entry's file is named from its date and id, so e-2 of 2026-05-02 had this path. Trashing
  // has to remove the file itself; hiding the record from the listing would not be enough.
  EXPECT_FALSE(fs::exists(vault() / "entries" / "2026-05-02_e-2.vrj"));
  EXPECT_EQ(read_file(vault() / kTrashFile).find("thrown"), std::string::npos);

  Json trash = ok("trash_list");
  ASSERT_EQ(trash.size(), 2u);
  EXPECT_EQ(trash[0]["kind"], "reflection") << "the latest deleted first";
  EXPECT_EQ(trash[1]["kind"], "entry");
  EXPECT_EQ(trash[1]["record"]["text"], "thrown words");
  EXPECT_TRUE(trash[1]["deleted_at"].is_number_integer());

  // Trashing what is not stored moves nothing; restoring what is not there says so.
  EXPECT_EQ(ok("entry_trash", {{"entries", {{{"id", "e-9"}, {"date", "2026-05-02"}}}}}),
            (Json{{"trashed", 0}}));
  // For an entry the date is part of the match. The trash holds e-2 under 2026-05-02, so asking
  // for 2026-05-03 finds nothing even though the id is right.
  EXPECT_EQ(err("trash_restore", {{"kind", "entry"}, {"id", "e-2"}, {"date", "2026-05-03"}}),
            "vault: trash: no entry with that id");
  EXPECT_EQ(err("trash_restore", {{"kind", "letter"}, {"id", "e-2"}, {"date", "2026-05-02"}}),
            "vault: trash: kind must be \"entry\" or \"reflection\"");

  ok("trash_restore", {{"kind", "entry"}, {"id", "e-2"}, {"date", "2026-05-02"}});
  Json entries = ok("entry_load_all");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["text"], "thrown words");
  ok("trash_delete", {{"kind", "reflection"}, {"id", "r-1"}, {"date", ""}});
  EXPECT_EQ(ok("trash_list"), Json::array());
  EXPECT_EQ(ok("reflection_load_all"), Json::array()) << "deleted for good";
  ok("trash_delete", {{"kind", "reflection"}, {"id", "r-1"}, {"date", ""}});  // already gone
}

TEST_F(Stores, ATrashThatDoesNotOpenKeepsTheEntryWhereItIs) {
  unlock();
  ok("entry_save", {{"entry", entry("e-1", "2026-05-01", "words")}});
  // Sixty-four filler bytes stand where a sealed trash should be. Adding to the trash means
  // opening it first, and the entry may leave its place only after that works; otherwise a failed
  // open would lose the record from both sides.
  write_file(vault() / kTrashFile, std::string(64, 'x'));
  EXPECT_EQ(err("entry_trash", {{"entries", {{{"id", "e-1"}, {"date", "2026-05-01"}}}}}),
            "vault: trash: decrypt failed");
  EXPECT_EQ(ok("entry_load_all").size(), 1u);
}

TEST_F(Stores, TheTrashKeepsThirtyDaysAndEmptiesAtTheNextUnlock) {
  unlock();
  for (const char* id : {"e-old", "e-young"})
    ok("entry_save", {{"entry", entry(id, "2026-04-01")}});
  // The time is read once so both ages count from the same instant. Each entry sits an hour off
  // the limit, one past it and one short of it, so a slow run cannot tip e-young over before the
  // next unlock.
  const auto now = TrashClock::now();
  auto put = [&](const char* id, TrashClock::duration ago) {
    auto moved = with_open_vault(state, [&](const VaultSession& s) {
      return trash_entries(s, Json::array({{{"id", id}, {"date", "2026-04-01"}}}), now - ago);
    });
    // A fatal assertion inside a lambda leaves the lambda only, not the test. The count of two
    // checked after both calls is what stops the test if either move failed.
    ASSERT_TRUE(moved) << moved.error().text();
  };
  put("e-old", kTrashKeeps + 1h);
  put("e-young", kTrashKeeps - 1h);
  // The expired record is still listed at this point: listing does not drop it, and the unlock
  // further down does.
  ASSERT_EQ(ok("trash_list").size(), 2u);
  ok("vault_lock");
  unlock();
  Json trash = ok("trash_list");
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0]["record"]["id"], "e-young");
}

TEST_F(Stores, TheWipeEmptiesBoth) {
  fill();
  ok("vault_wipe");
  for (const char* f : {kDraftFile, kTrashFile}) EXPECT_FALSE(fs::exists(vault() / f)) << f;
  // A store that outlived the wipe would show here as old contents or a decrypt error, instead of
  // a null draft and an empty list.
  unlock("a new vault");
  EXPECT_EQ(ok("draft_load"), nullptr);
  EXPECT_EQ(ok("trash_list"), Json::array());
}

TEST_F(Stores, BackupsHoldBothAndARestoreBringsThemBack) {
  fill();
  const Json then = everything();
  const auto then_files = top_stores();
  const std::string name = ok("vault_backup_now");
  // Both stores, and the entries too, are changed after the backup. Without that, a restore that
  // did nothing would pass the comparisons below.
  ok("draft_clear");
  ok("trash_restore", {{"kind", "entry"}, {"id", "e-2"}, {"date", "2026-05-02"}});
  ok("vault_backup_restore", {{"name", name}});
  EXPECT_TRUE(top_stores() == then_files);
  unlock();
  EXPECT_EQ(everything(), then);
}

TEST_F(Stores, AResealMovesBothToTheNewKey) {
  fill();
  const Json then = everything();
  const auto then_files = top_stores();
  ok("vault_reseal");
  for (const auto& [file, bytes] : top_stores())
    EXPECT_NE(bytes, then_files.at(file)) << file << " was not sealed again";
  // The first check runs in the session that did the reseal, and the second after a lock and a
  // fresh unlock. Together they show that the open session and the files on disk agree on the new
  // key.
  EXPECT_EQ(everything(), then);
  ok("vault_lock");
  unlock();
  EXPECT_EQ(everything(), then);
}

TEST_F(Stores, ReflectionDeleteRemovesOneForGood) {
  unlock();
  ok("reflection_save", {{"reflection", reflection("r-1", "2026-05-02")}});
  ok("reflection_delete", {{"id", "r-1"}});
  EXPECT_EQ(ok("reflection_load_all"), Json::array());
  ok("reflection_delete", {{"id", "r-1"}});
  EXPECT_EQ(err("reflection_delete", {{"id", "../x"}}),
            "vault: reflection id must not contain \"/\" or a NUL character");
}

TEST_F(Stores, AnEditKeepsItsFileAndAMovedDateLeavesNoCopyBehind) {
  unlock();
  ok("entry_save", {{"entry", entry("e-1", "2026-05-01", "first")}});
  // Here previous_date equals the entry's own date, so the old and new file names are the same.
  // The save must not remove as the old copy the file it has just written.
  ok("entry_save",
     {{"entry", entry("e-1", "2026-05-01", "corrected")}, {"previous_date", "2026-05-01"}});
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(vault() / "entries"))
    names.push_back(f.path().filename());
  // Directory order is unspecified, so the names are sorted before comparing. The dot of
  // ".sentinel" sorts ahead of the digit that starts the entry's name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".sentinel", "2026-05-01_e-1.vrj"}));

  // A new date means a new file name. previous_date tells the save which file held the entry
  // before, so that 2026-05-01_e-1.vrj goes away and the listing shows one record, not two.
  ok("entry_save",
     {{"entry", entry("e-1", "2026-04-30", "a day earlier")}, {"previous_date", "2026-05-01"}});
  Json listed = ok("entry_load_all");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["date"], "2026-04-30");
  EXPECT_EQ(listed[0]["text"], "a day earlier");
  EXPECT_EQ(err("entry_save", {{"entry", entry("e-1", "2026-04-30")}, {"previous_date", "a/b"}}),
            "vault: entry date must not contain \"/\" or a NUL character");
}

TEST_F(Stores, ADaysEntriesListInTheOrderTheyWereWritten) {
  unlock();
  // Saved out of order; ids carry the milliseconds they were made at.
  for (const char* id :
       {"e-1767000002000x", "e-1767000000000a", "imp-1767000003000-0", "e-1767000001000k", "plain"})
    ok("entry_save", {{"entry", entry(id, "2026-05-01")}});
  ok("entry_save", {{"entry", entry("e-1", "2026-05-02")}});
  // The later date comes first, which puts e-1 on top. Within 2026-05-01 the larger millisecond
  // number comes first, whatever the prefix: 1767000003000 from "imp-", then 1767000002000,
  // 1767000001000 and 1767000000000. The id without such a number goes last.
  const std::vector<std::string> want = {
      "e-1",  "imp-1767000003000-0", "e-1767000002000x", "e-1767000001000k", "e-1767000000000a",
      "plain"};
  auto ids = [](const Json& list) {
    std::vector<std::string> out;
    for (const Json& e : list) out.push_back(e["id"]);
    return out;
  };
  EXPECT_EQ(ids(ok("entry_load_all")), want);
  // A first page of 10 is larger than the six entries saved, so the whole order can be compared at
  // once.
  Json paged = ok("entry_list_open", {{"first", 10}});
  EXPECT_EQ(ids(paged["entries"]), want) << "the paged listing sorts the same";
}

}  // namespace
