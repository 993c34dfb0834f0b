// Conflict copies in a real vault folder, and the folder watch on real files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "sync/service.hpp"
#include "sync/watcher.hpp"
#include "vault/files.hpp"
#include "vault/paths.hpp"
#include "vault/side_stores.hpp"
#include "vault/trash.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs vault commands on a real folder and checks what is left on disk. Most tests save one
// version of a record, keep its sealed bytes, save another over it, and write the kept bytes back
// under a conflict name; sync_merge then has to combine the two, and its report, the files and the
// listings are compared. The copies must be sealed under the open vault's key, so the fixture
// unlocks first. Other tests drive the folder watch with files renamed into place, the choice of
// the vault folder, and the check that decides whether the folder may still be written to.
constexpr const char* kStamp = "20261214-135001";
constexpr const char* kDevice = "MFZWI3D";

std::string copy_name(const std::string& stem, const std::string& ext) {
  return stem + ".sync-conflict-" + kStamp + "-" + kDevice + ext;
}

// What the synchronizer does when it delivers a file: a temporary beside it, renamed into place.
void deliver(const fs::path& target, const std::string& bytes) {
  const fs::path tmp = target.parent_path() / (".syncthing." + target.filename().string() + ".tmp");
  write_file(tmp, bytes);
  fs::rename(tmp, target);
}

// Keeps the vault open for the whole test, so bytes sealed by an earlier save can still be opened
// when they come back as a copy.
class SyncVault : public VaultTest {
 protected:
  void SetUp() override { unlock(); }
  // sync_changes starts a watch that outlives the command, so it is stopped here before the next
  // test gets its own folder.
  void TearDown() override { sync::stop_watching(); }

  // Saves `older` through the vault, keeps its sealed bytes, then saves `newer` over it: the
  // kept bytes are what the other device's version looks like on disk.
  std::string other_version(const std::string& save_cmd, const Json& older_args,
                            const Json& newer_args, const fs::path& file) {
    ok(save_cmd, older_args);
    // The read has to fall between the two saves: both write the same file, and after the second
    // one the older bytes are gone.
    std::string bytes = read_file(file);
    ok(save_cmd, newer_args);
    return bytes;
  }
  fs::path entries() const { return vault() / "entries"; }
};

// Both saves use id k3x9 and date 2026-12-14, so they share one file. The version in place keeps
// the id, and the one from the copy becomes a second entry with an id of its own.
TEST_F(SyncVault, AnEntryChangedOnBothDevicesBecomesTwoEntriesAndTheCopyGoes) {
  const fs::path file = entries() / "2026-12-14_k3x9.vrj";
  std::string theirs =
      other_version("entry_save", {{"entry", entry("k3x9", "2026-12-14", "written on the laptop")}},
                    {{"entry", entry("k3x9", "2026-12-14", "written on the desktop")}}, file);
  const fs::path copy = entries() / copy_name("2026-12-14_k3x9", ".vrj");
  write_file(copy, theirs);
  ASSERT_EQ(ok("entry_load_all").size(), 1u) << "the copy does not open under its own name";
  EXPECT_EQ(ok("vault_unreadable"), Json::array()) << "a copy waiting for its merge is not damage";

  Json report = ok("sync_merge");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(report["removed"], 1);
  // The second id is built from the original id and the copy's stamp and device, with nothing
  // random in it. Each device that merges this copy therefore arrives at the same id, which is
  // what lets a repeated merge add nothing.
  const std::string other_id = std::string("k3x9~") + kStamp + "-" + kDevice;
  EXPECT_EQ(report["entries"],
            Json::parse(R"([{"id":"k3x9","date":"2026-12-14","other_id":")" + other_id + "\"}]"));

  Json all = ok("entry_load_all");
  ASSERT_EQ(all.size(), 2u);
  // Looked up by id so that the checks do not depend on the order of the listing.
  std::map<std::string, Json> by_id;
  for (const Json& e : all) by_id[e["id"]] = e;
  EXPECT_EQ(by_id["k3x9"]["text"], "written on the desktop");
  EXPECT_EQ(by_id[other_id]["text"], "written on the laptop");
  EXPECT_EQ(by_id[other_id]["date"], "2026-12-14");
  EXPECT_EQ(by_id[other_id]["tags"], Json::array({"other device"}));

  // The other device merges the same copy into the same record: a second run adds nothing.
  write_file(copy, theirs);
  ok("sync_merge");
  EXPECT_EQ(ok("entry_load_all").size(), 2u);
  EXPECT_FALSE(fs::exists(copy));
}

// The two files differ in their bytes although the entries are equal, so a byte comparison would
// wrongly make a second entry. The merge has to compare what the files hold once opened.
TEST_F(SyncVault, ACopyEqualToTheEntryIsOnlyRemoved) {
  ok("entry_save", {{"entry", entry("same", "2026-12-01", "both wrote this")}});
  const std::string bytes = read_file(entries() / "2026-12-01_same.vrj");
  ok("entry_save", {{"entry", entry("same", "2026-12-01", "both wrote this")}});  // a fresh nonce
  write_file(entries() / copy_name("2026-12-01_same", ".vrj"), bytes);
  Json report = ok("sync_merge");
  EXPECT_EQ(report["entries"], Json::array());
  EXPECT_EQ(report["removed"], 1);
  EXPECT_EQ(ok("entry_load_all").size(), 1u);
}

// The list in place holds only b and the copy holds only a. The merged list keeps its own items
// first and appends what the copy adds, giving b, then a.
TEST_F(SyncVault, ListsMergeItemByItem) {
  struct Case {
    const char* load;
    const char* save;
    // Serves twice: as the stem of the file on disk and as the name expected in the report's
    // lists. It can differ from the command names, as "legacy" does from legacy_queue.
    const char* file;
  };
  for (const Case& c :
       {Case{"todos_load", "todos_save", "todos"}, Case{"goals_load", "goals_save", "goals"},
        Case{"legacy_queue_load", "legacy_queue_save", "legacy"}}) {
    std::string theirs =
        other_version(c.save, {{"json", R"([{"id":"a","text":"from the laptop"}])"}},
                      {{"json", R"([{"id":"b","text":"from the desktop"}])"}},
                      vault() / (std::string(c.file) + ".vrj"));
    write_file(vault() / copy_name(c.file, ".vrj"), theirs);
    Json report = ok("sync_merge");
    EXPECT_EQ(report["lists"], Json::array({c.file}));
    // The load command answers with the list as JSON text inside a string, so it is taken out and
    // parsed; comparing parsed values leaves spacing out of it.
    EXPECT_EQ(Json::parse(ok(c.load).get<std::string>()),
              Json::parse(
                  R"([{"id":"b","text":"from the desktop"},{"id":"a","text":"from the laptop"}])"))
        << c.file;
    EXPECT_FALSE(fs::exists(vault() / copy_name(c.file, ".vrj")));
  }
}

// Both devices merge the same copy at once; a merge that rewrote an unchanged list would hand
// each side fresh bytes to conflict over again.
TEST_F(SyncVault, AListCopyWithNothingNewLeavesTheListsBytesAlone) {
  const fs::path todos = vault() / "todos.vrj";
  std::string theirs =
      other_version("todos_save", {{"json", R"([{"id":"a","text":"from the laptop"}])"}},
                    {{"json", R"([{"id":"b","text":"from the desktop"}])"}}, todos);
  write_file(vault() / copy_name("todos", ".vrj"), theirs);
  ok("sync_merge");
  // After the first merge the list holds b and a, and these bytes are the reference for both
  // rounds below.
  const std::string merged = read_file(todos);
  // Two copies with nothing to add: theirs holds only a, which is in the list by now, and merged
  // is the list itself. Sealing again would use a fresh nonce and change the bytes, so equal bytes
  // prove the file was not rewritten.
  for (const std::string& copy : {theirs, merged}) {
    write_file(vault() / copy_name("todos", ".vrj"), copy);
    EXPECT_EQ(ok("sync_merge")["removed"], 1);
    EXPECT_EQ(read_file(todos), merged);
    EXPECT_FALSE(fs::exists(vault() / copy_name("todos", ".vrj")));
  }
}

// The copy is taken after the first append and holds shared and laptop; the outbox then gains
// desktop. Putting the two files end to end would give five lines, while the merge must give
// three, each once and in order.
TEST_F(SyncVault, TheEchoOutboxKeepsTheLinesOfBoth) {
  auto append = [&](std::string_view lines) {
    return with_open_vault(state, [&](const VaultSession& s) { return outbox_append(s, lines); });
  };
  ASSERT_TRUE(append("{\"essence\":\"shared\"}\n{\"essence\":\"laptop\"}\n"));
  const std::string theirs = read_file(vault() / kOutboxSealedFile);
  ASSERT_TRUE(append("{\"essence\":\"desktop\"}\n"));
  write_file(vault() / copy_name("pending_floats", ".vrj"), theirs);
  EXPECT_EQ(ok("sync_merge")["removed"], 1);
  auto text = with_open_vault(state, [](const VaultSession& s) { return outbox_read(s); });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"essence\":\"shared\"}\n{\"essence\":\"laptop\"}\n{\"essence\":\"desktop\"}\n");
}

// One copy lies in the entries folder and one at the top of the vault, so both kinds of merge meet
// bytes they cannot open. The command itself still succeeds: such a copy is listed under left and
// does not stop the run.
TEST_F(SyncVault, ACopyThatDoesNotOpenIsLeftAndReported) {
  // Sealed under another vault's key: 24 + 32 + 16 bytes of noise.
  const std::string foreign(72, '\x5a');
  const fs::path entry_copy = entries() / copy_name("2026-12-14_k3x9", ".vrj");
  const fs::path todo_copy = vault() / copy_name("todos", ".vrj");
  write_file(entry_copy, foreign);
  write_file(todo_copy, foreign);
  Json report = ok("sync_merge");
  EXPECT_EQ(report["removed"], 0);
  ASSERT_EQ(report["left"].size(), 2u);
  EXPECT_TRUE(fs::exists(entry_copy));
  EXPECT_TRUE(fs::exists(todo_copy));
}

// A file cannot be renamed over a directory, so a directory bearing the merged entry's exact name
// makes that write fail. The copy may be deleted only once its words are stored elsewhere.
TEST_F(SyncVault, TheCopyStaysWhenTheMergeCannotBeWritten) {
  const fs::path file = entries() / "2026-12-14_k3x9.vrj";
  std::string theirs = other_version("entry_save", {{"entry", entry("k3x9", "2026-12-14", "one")}},
                                     {{"entry", entry("k3x9", "2026-12-14", "two")}}, file);
  const fs::path copy = entries() / copy_name("2026-12-14_k3x9", ".vrj");
  write_file(copy, theirs);
  // Something sits where the merged entry must go, so its write fails.
  fs::create_directory(entries() /
                       (std::string("2026-12-14_k3x9~") + kStamp + "-" + kDevice + ".vrj"));
  Json report = ok("sync_merge");
  EXPECT_EQ(report["removed"], 0);
  EXPECT_EQ(report["left"].size(), 1u);
  EXPECT_EQ(read_file(copy), theirs) << "the only other copy of those words must stay";
}

TEST_F(SyncVault, WatchReportsDeliveriesButNotThisProcessesOwnSaves) {
  // The watch starts before any save, so the saves below happen under its eyes and staying silent
  // about them is a real result.
  auto w = sync::FolderWatcher::start(vault(), {500ms, 5s});
  ASSERT_TRUE(w) << w.error().text();
  auto& watcher = **w;

  // A save of our own: temporary of our naming, renamed into place.
  ok("entry_save", {{"entry", entry("mine", "2026-12-14", "typed here")}});
  ok("todos_save", {{"json", "[]"}});
  // A false return means that no change was reported within the time given.
  EXPECT_FALSE(watcher.wait(900ms)) << "own saves are not news";

  // Fifty records arrive in one burst: one change, entries only.
  const std::string sealed = read_file(entries() / "2026-12-14_mine.vrj");
  // All fifty files carry the bytes of one entry. That is enough here, since the test never loads
  // them and looks only at what the watch reports.
  for (int i = 0; i < 50; ++i)
    deliver(entries() / ("2026-12-14_arrived" + std::to_string(i) + ".vrj"), sealed);
  ASSERT_TRUE(watcher.wait(5s));
  // The sequence counts reported changes and not files: fifty renames move it to 1.
  EXPECT_EQ(watcher.sequence(), 1u);
  // take hands over the collected change set; it is called again below for the second change,
  // after another wait.
  sync::ChangeSet c = watcher.take();
  EXPECT_TRUE(c.entries);
  EXPECT_FALSE(c.todos || c.reflections || c.conflicts);
  EXPECT_TRUE(watcher.last_change());

  // The synchronizer keeps a conflict copy: the original is renamed aside, the winner moves in.
  fs::rename(vault() / "todos.vrj", vault() / copy_name("todos", ".vrj"));
  deliver(vault() / "todos.vrj", read_file(vault() / copy_name("todos", ".vrj")));
  ASSERT_TRUE(watcher.wait(5s));
  c = watcher.take();
  EXPECT_TRUE(c.todos);
  EXPECT_TRUE(c.conflicts);
}

// The goals copy is in place before the first call, so conflicts must come from looking at the
// folder and not from an event. last_change is still null because the watch has seen nothing yet.
TEST_F(SyncVault, ChangesCommandStartsTheWatchAndNamesWaitingCopies) {
  write_file(vault() / copy_name("goals", ".vrj"), std::string(72, '\x5a'));
  Json first = ok("sync_changes");
  EXPECT_EQ(first["conflicts"], true) << first.dump();
  EXPECT_EQ(first["last_change"], nullptr);
  // Delivered only after the first sync_changes, since that call starts the watch. The bytes are
  // filler: the change is reported by file, whether or not it opens.
  deliver(vault() / "goals.vrj", std::string(72, '\x5b'));
  Json later = Json::object();
  // Asks up to 50 times with 100 ms between, about 5 seconds in all, and stops as soon as goals is
  // reported. The empty object yields false, so at least one call is made.
  for (int i = 0; i < 50 && !later.value("goals", false); ++i) {
    std::this_thread::sleep_for(100ms);
    later = ok("sync_changes");
  }
  EXPECT_EQ(later["goals"], true) << later.dump();
  EXPECT_TRUE(later["last_change"].is_string());
  EXPECT_EQ(ok("vault_folder")["last_change"], later["last_change"]);
}

// Both devices' trash lists: sealed here as each device would have left it.
class SyncSideStores : public SyncVault {
 protected:
  // deleted_at is in seconds; the ordering of the trash and its expiry both rest on it.
  static Json item(const Json& record, std::int64_t at, const char* kind = "entry") {
    return {{"kind", kind}, {"deleted_at", at}, {"record", record}};
  }
  // The trash as written by trash_replace, and the sealed bytes it left.
  std::string seal_trash(const Json& items) {
    // trash_replace sets the whole list, so a second call in the same test wipes the first. Tests
    // keep the returned bytes as the other device's trash and then seal their own.
    auto done =
        with_open_vault(state, [&](const VaultSession& s) { return trash_replace(s, items); });
    EXPECT_TRUE(done) << done.error().text();
    return read_file(vault() / kTrashFile);
  }
  // The listing's form of an entry: what a trash item holds.
  static Json stored(const std::string& id, const std::string& date, const std::string& text) {
    Json e = entry(id, date, text);
    e["metrics"] = nullptr;
    return e;
  }
  // Keyed by record id for lookup, which loses the listing's order; the order is checked
  // separately on trash_list.
  std::map<std::string, Json> trash_by_id() {
    std::map<std::string, Json> out;
    for (const Json& i : ok("trash_list")) out[i["record"]["id"]] = i;
    return out;
  }
};

// Their trash has five items and ours three. "both" is in the two lists and must come out once,
// "twice" was deleted on each side with different words and must come out as two items, and "back"
// must not return. That leaves six.
TEST_F(SyncSideStores, TrashCopiesJoinWhatEitherDeviceDeleted) {
  const std::int64_t day = 86400, t = 1'790'000'000;
  const Json shared = stored("both", "2026-11-01", "deleted before they parted");
  const Json restored = stored("back", "2026-11-02", "restored here since");
  const Json reflection = {{"id", "r-1"},      {"date", "2026-11-03"}, {"kind", "mirror"},
                           {"entryText", "x"}, {"entryId", nullptr},   {"reflection", {}}};
  const std::string theirs = seal_trash(Json::array({
      item(stored("twice", "2026-11-04", "their last words"), t + 2 * day),
      item(stored("theirs", "2026-11-05", "deleted there only"), t + day),
      item(reflection, t + day, "reflection"),
      item(restored, t),
      item(shared, t),
  }));
  seal_trash(Json::array({
      item(stored("twice", "2026-11-04", "our last words"), t + 3 * day),
      item(stored("mine", "2026-11-06", "deleted here only"), t + day),
      item(shared, t),
  }));
  // "back" is a live entry here again, although their copy still lists it as deleted. Taking it
  // from the copy would put a restored entry back in the trash.
  ok("entry_save", {{"entry", restored}});
  const fs::path copy = vault() / copy_name("trash", ".vrj");
  write_file(copy, theirs);

  Json report = ok("sync_merge");
  EXPECT_EQ(report["removed"], 1);
  EXPECT_EQ(report["left"], Json::array());
  EXPECT_FALSE(fs::exists(copy));
  const std::string other = std::string("twice~") + kStamp + "-" + kDevice;
  auto trash = trash_by_id();
  std::vector<std::string> ids;
  for (const auto& [id, _] : trash) ids.push_back(id);
  // The ids come from a std::map and are therefore sorted, with "twice" ahead of the longer
  // "twice~" id that begins with it.
  EXPECT_EQ(ids, (std::vector<std::string>{"both", "mine", "r-1", "theirs", "twice", other}))
      << "one of what both deleted, nothing restored since";
  // Ours was deleted at t + 3 days and theirs at t + 2 days, so ours holds on to the plain id and
  // theirs gets the one with stamp and device.
  EXPECT_EQ(trash["twice"]["record"]["text"], "our last words") << "the later deletion keeps it";
  EXPECT_EQ(trash[other]["record"]["text"], "their last words");
  EXPECT_EQ(trash[other]["record"]["tags"], Json::array({"other device"}));
  EXPECT_EQ(trash[other]["deleted_at"], t + 2 * day) << "each keeps when it was deleted";
  EXPECT_EQ(trash["theirs"]["deleted_at"], t + day);
  EXPECT_EQ(trash["r-1"]["kind"], "reflection");
  std::vector<std::int64_t> order;
  for (const Json& i : ok("trash_list")) order.push_back(i["deleted_at"]);
  // Read backwards the times must rise, which means the listing itself falls from newest to
  // oldest.
  EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << "the latest deleted first";

  // The other device merges the same copy: nothing new, the trash's bytes stay as they are.
  const std::string merged = read_file(vault() / kTrashFile);
  write_file(copy, theirs);
  EXPECT_EQ(ok("sync_merge")["removed"], 1);
  EXPECT_EQ(read_file(vault() / kTrashFile), merged);

  // Their expiry is kept: 30 days after its deletion the item goes like any other.
  auto gone = with_open_vault(state, [&](const VaultSession& s) {
    // The clock is set to t + 31 days. Items deleted at t or t + 1 day are then 31 or exactly 30
    // days old and go, so the limit is inclusive; the two "twice" items are 28 and 29 days old and
    // stay.
    return trash_expire(s, TrashClock::time_point(std::chrono::seconds(t + day + 30 * day)));
  });
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, 4u) << "shared, theirs, mine and r-1 were deleted 30 days before";
  EXPECT_EQ(trash_by_id().count("theirs"), 0u);
  EXPECT_EQ(trash_by_id().count(other), 1u);
}

// The item has a kind but no record. It seals and opens without trouble, so the copy must be
// turned down for its content and not for its key, and then it is left in place like one that does
// not open.
TEST_F(SyncSideStores, ATrashCopyThatIsNoTrashListStays) {
  const std::string theirs = seal_trash(Json::array({Json{{"kind", "entry"}}}));
  seal_trash(Json::array());
  write_file(vault() / copy_name("trash", ".vrj"), theirs);
  Json report = ok("sync_merge");
  EXPECT_EQ(report["removed"], 0);
  ASSERT_EQ(report["left"].size(), 1u);
  EXPECT_TRUE(fs::exists(vault() / copy_name("trash", ".vrj")));
}

// A copy of a draft never replaces the draft in place. Its words become an entry of their own
// unless they are blank, match the current draft, or are already in the entry being edited. The
// copy is removed in each of these cases.
TEST_F(SyncSideStores, AnotherDraftsWordsBecomeAnEntryUnlessTheyAreHeldAlready) {
  const std::string id = std::string("draft~") + kStamp + "-" + kDevice;
  // The last case's draft edits this entry and has the same text, so its words are held here even
  // though the current draft says something else.
  ok("entry_save", {{"entry", entry("e-9", "2026-10-10", "the edit, saved after all")}});
  struct Case {
    const char* what;
    const char* theirs;   // the copy's draft
    const char* current;  // draft.vrj's, or nothing
    bool kept;            // an entry keeps the copy's words
  };
  for (
      const Case& c : {
          Case{
              "two pages",
              R"({"text":"  half a page from the laptop\n","mood":4,"tags":["move"],"date":"2026-12-01","editing":null,"original":null,"attachments":[]})",
              R"({"text":"the desktop's page","mood":3,"tags":[]})", true},
          Case{"no draft here any more", R"({"text":"only the copy has these","mood":9})", nullptr,
               true},
          Case{"the same words", R"({"text":"same words","mood":2})",
               R"({"text":"same words ","mood":5})", false},
          Case{"an empty page", R"({"text":"   ","mood":3})", R"({"text":"mine"})", false},
          Case{
              "an edit saved since",
              R"({"text":"the edit, saved after all","editing":"e-9","original":{"id":"e-9","date":"2026-10-10"},"date":"2026-10-10"})",
              R"({"text":"mine"})", false},
      }) {
    // Clears the entry made by the previous case. Its date is either the draft's own (2026-12-01)
    // or the day in the stamp (2026-12-14), so both are tried; deleting an entry that is not there
    // must succeed for this to work.
    ok("entry_delete", {{"id", id}, {"date", "2026-12-01"}});
    ok("entry_delete", {{"id", id}, {"date", "2026-12-14"}});
    ok("draft_save", {{"json", c.theirs}});
    // Read before the next save or clear, which would replace or remove these bytes.
    const std::string copy = read_file(vault() / kDraftFile);
    if (c.current != nullptr)
      ok("draft_save", {{"json", c.current}});
    else
      ok("draft_clear");
    write_file(vault() / copy_name("draft", ".vrj"), copy);

    Json report = ok("sync_merge");
    EXPECT_EQ(report["removed"], 1) << c.what;
    EXPECT_EQ(report["drafts"], c.kept ? 1 : 0) << c.what;
    EXPECT_FALSE(fs::exists(vault() / copy_name("draft", ".vrj"))) << c.what;
    // draft_load gives back the saved JSON text as a string, or null after draft_clear, so it is
    // compared with the text itself and not with a parsed object.
    EXPECT_EQ(ok("draft_load"), c.current != nullptr ? Json(c.current) : Json(nullptr))
        << c.what << ": the draft here stays as it is";
    Json made;
    for (const Json& e : ok("entry_load_all"))
      if (e["id"] == id) made = e;
    EXPECT_EQ(!made.is_null(), c.kept) << c.what;
    if (std::string(c.what) == "two pages") {
      // The draft's leading spaces and final line break are trimmed. The comparison ignores them
      // as well: "same words" and "same words " count as equal and make no entry.
      EXPECT_EQ(made["text"], "half a page from the laptop");
      EXPECT_EQ(made["date"], "2026-12-01");
      EXPECT_EQ(made["mood"], 4);
      // The mark for the other device is added after the draft's own tags, which are kept.
      EXPECT_EQ(made["tags"], Json::array({"move", "other device"}));
      // The other device merging the same copy writes the same entry, once.
      write_file(vault() / copy_name("draft", ".vrj"), copy);
      ok("sync_merge");
      // The two are e-9 and the entry made from the copy. A second merge that picked a new id
      // would make it three.
      EXPECT_EQ(ok("entry_load_all").size(), 2u);
    }
    if (std::string(c.what) == "no draft here any more") {
      // This draft has no date, so the day is taken from the copy's name: 20261214 becomes
      // 2026-12-14.
      EXPECT_EQ(made["date"], "2026-12-14") << "the day of the conflict";
      // The draft's mood of 9 is not carried over; the entry gets 3.
      EXPECT_EQ(made["mood"], 3);
    }
  }
}

// A re-seal is refused while copies wait and goes through once they are merged. The loads at the
// end run after it, which shows that the merged records still open.
TEST_F(SyncSideStores, MergedDraftAndTrashCopiesNoLongerStopAReseal) {
  ok("draft_save", {{"json", R"({"text":"the laptop's page"})"}});
  const std::string draft = read_file(vault() / kDraftFile);
  ok("draft_save", {{"json", R"({"text":"the desktop's page"})"}});
  ok("entry_save", {{"entry", entry("gone", "2026-12-02", "deleted there")}});
  ok("entry_trash", {{"entries", Json::array({{{"id", "gone"}, {"date", "2026-12-02"}}})}});
  const std::string trash = read_file(vault() / kTrashFile);
  // Empties the trash here, so the single item counted at the end can only have come from the
  // copy.
  seal_trash(Json::array());
  write_file(vault() / copy_name("draft", ".vrj"), draft);
  write_file(vault() / copy_name("trash", ".vrj"), trash);
  EXPECT_NE(err("vault_reseal").find("waits to be merged"), std::string::npos);

  Json report = ok("sync_merge");
  EXPECT_EQ(report["removed"], 2);
  EXPECT_EQ(report["left"], Json::array());
  ok("vault_reseal");
  EXPECT_EQ(ok("trash_list").size(), 1u);
  EXPECT_EQ(Json::parse(ok("draft_load").get<std::string>())["text"], "the desktop's page");
  // "gone" was moved to the trash, so the one entry left is the page made from the draft copy.
  EXPECT_EQ(ok("entry_load_all").size(), 1u) << "the laptop's page, kept as an entry";
}

// Each step adds a source that outranks the one before: the default under home, then the folder
// named in the settings file, then the environment variable. The paths need not exist, as only the
// choice is tested.
TEST(VaultFolder, TheEnvironmentThenTheChosenFolderThenHome) {
  ScopedHome home;
  EXPECT_EQ(vault_dir(), home.vault());
  EXPECT_EQ(vault_dir_source(), VaultDirSource::Default);
  fs::create_directories(config_dir());
  write_file(vault_folder_setting(), R"({"dir":"/srv/journal"})");
  EXPECT_EQ(vault_dir(), fs::path("/srv/journal"));
  EXPECT_EQ(vault_dir_source(), VaultDirSource::Chosen);
  {
    // Set for this block only, so the last check below runs without it.
    ScopedEnv env("VEYRA_VAULT_DIR", "/mnt/shared/Veyra");
    EXPECT_EQ(vault_dir(), fs::path("/mnt/shared/Veyra"));
    EXPECT_EQ(vault_dir_source(), VaultDirSource::Environment);
  }
  // A settings file that does not parse is passed over, and the choice falls back to the default.
  write_file(vault_folder_setting(), "not json");
  EXPECT_EQ(vault_dir(), home.vault());
}

}  // namespace

namespace {

// What another device can leave in the folder, and what the vault makes of it.
TEST_F(SyncVault, AFolderHoldingAnotherVaultOrAChangingKeyIsNamedAndNotWrittenTo) {
  // Another machine's vault, made apart from this one.
  const fs::path elsewhere = home.home() / "elsewhere";
  {
    // While the variable is set, unlocking a second AppState makes a separate vault in elsewhere
    // with its own manifest and sentinel. The block ends before our own folder is used again.
    ScopedEnv env("VEYRA_VAULT_DIR", elsewhere.string());
    AppState other{no_servers()};
    ASSERT_TRUE(dispatch(other, command_table(), "vault_unlock", {{"passphrase", "theirs"}}).ok);
    vault_lock(other);
  }
  // Taken once, before any case touches the folder, because the cases overwrite these files and
  // each one starts by putting ours back.
  const std::string our_manifest = read_file(vault() / "vault.json");
  const std::string our_sentinel = read_file(entries() / ".sentinel");
  const std::string their_manifest = read_file(elsewhere / "vault.json");
  const std::string their_sentinel = read_file(elsewhere / "entries" / ".sentinel");
  // Returns the manifest with one member added or replaced and the others kept, so a case differs
  // from ours in that point alone.
  auto with_member = [&](const std::string& manifest, const std::string& key,
                         const std::string& value) {
    Json j = Json::parse(manifest);
    j[key] = value;
    return j.dump(2);
  };
  Json salted = Json::parse(our_manifest);
  // Only the salt changes while the vault's sentinel stays ours. That has to read as a changed
  // passphrase and not as another vault.
  salted["kdf"]["salt_b64"] = "AAAAAAAAAAAAAAAAAAAAAA";

  struct Case {
    const char* what;
    std::function<void()> arrive;
    const char* kind;  // nullptr: nothing to say
    // Whether writing must stop. It also settles what sync_merge does: if true, the command is
    // refused and the waiting copy stays; if false, the copy is merged and removed.
    bool stops;
  };
  // Where a file lands decides the answer: their sentinel beside ours as a conflict copy means
  // other_vault, while the same bytes under the sentinel's own name mean key_changed. A changed
  // passphrase is reported but does not stop writing.
  const Case cases[] = {
      {"nothing changed", [] {}, nullptr, false},
      {"their manifest won, ours became the copy",
       [&] {
         write_file(vault() / copy_name("vault", ".json"), our_manifest);
         write_file(vault() / "vault.json", their_manifest);
       },
       "other_vault", true},
      {"their sentinel arrived as a copy",
       [&] { write_file(entries() / copy_name("", ".sentinel"), their_sentinel); }, "other_vault",
       true},
      {"the passphrase changed on the other device",
       [&] { write_file(vault() / "vault.json", salted.dump(2)); }, "passphrase_changed", false},
      {"a re-seal is arriving",
       [&] {
         // The presence of this member is enough to mark a re-seal under way; its value here is no
         // real key.
         write_file(vault() / "vault.json", with_member(our_manifest, "next_wrapped_key_b64", "x"));
       },
       "reseal_arriving", true},
      {"the re-seal is done elsewhere",
       [&] { write_file(entries() / ".sentinel", their_sentinel); }, "key_changed", true},
  };
  const std::string copy = copy_name("2026-12-14_k3x9", ".vrj");
  for (const Case& c : cases) {
    // Undoes the previous case before anything is saved, so that the saves and the check below see
    // only this case's change.
    write_file(vault() / "vault.json", our_manifest);
    write_file(entries() / ".sentinel", our_sentinel);
    // Also clears the entry copy that stays behind whenever the merge was refused, along with
    // stray copies of the manifest or sentinel.
    for (const auto& e : fs::recursive_directory_iterator(vault()))
      if (e.path().filename().string().find(".sync-conflict-") != std::string::npos)
        fs::remove(e.path());
    // A copy of an entry waits to be merged.
    std::string theirs = other_version(
        "entry_save", {{"entry", entry("k3x9", "2026-12-14", "one")}},
        {{"entry", entry("k3x9", "2026-12-14", "two")}}, entries() / "2026-12-14_k3x9.vrj");
    write_file(entries() / copy, theirs);
    c.arrive();

    // Checked before the merge, on the folder just as the files arrived. A null answer means there
    // is nothing to tell.
    Json check = ok("vault_folder_check");
    if (c.kind == nullptr) {
      EXPECT_EQ(check, nullptr) << c.what;
    } else {
      EXPECT_EQ(check["kind"], c.kind) << c.what << ": " << check.dump();
      EXPECT_EQ(check["stops_writing"], c.stops) << c.what;
    }
    // Uses call and not ok, since a refusal is the expected answer in the cases that stop writing.
    Answer merged = call("sync_merge");
    EXPECT_EQ(merged.ok, !c.stops) << c.what << ": " << merged.error;
    EXPECT_EQ(fs::exists(entries() / copy), c.stops)
        << c.what << ": the copy stays only when nothing may be written";
  }

  // At the gate: two manifests of different vaults in one folder.
  write_file(vault() / "vault.json", our_manifest);
  write_file(vault() / copy_name("vault", ".json"), their_manifest);
  // With the vault locked there is no open session to compare against, so the check has to find
  // the mismatch from the files in the folder.
  ok("vault_lock");
  Json gate = ok("vault_folder_check");
  EXPECT_EQ(gate["kind"], "other_vault") << gate.dump();
  EXPECT_NE(gate["message"].get<std::string>().find("created on another machine"),
            std::string::npos);
}

}  // namespace
