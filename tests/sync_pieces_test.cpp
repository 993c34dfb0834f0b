// The pieces that need no vault: conflict-copy names, temporaries, list merges, the debounce.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "lib/json.hpp"
#include "sync/merge.hpp"
#include "sync/names.hpp"
#include "sync/rest.hpp"
#include "sync/watcher.hpp"

using namespace veyra;
using namespace veyra::sync;
using namespace std::chrono_literals;

namespace {

TEST(ConflictName, ReadsTheSynchronizersNames) {
  struct Case {
    const char* name;
    const char* original;
    const char* stamp;
    const char* device;
  };
  const Case cases[] = {
      {"2026-12-14_k3x9.sync-conflict-20261214-135001-MFZWI3D.vrj", "2026-12-14_k3x9.vrj",
       "20261214-135001", "MFZWI3D"},
      {"2026-12-14_my.id.sync-conflict-20261214-135001-Q2RSTU7.vrj", "2026-12-14_my.id.vrj",
       "20261214-135001", "Q2RSTU7"},
      {"todos.sync-conflict-20270101-000000-ABCDEFG.vrj", "todos.vrj", "20270101-000000",
       "ABCDEFG"},
      {"vault.sync-conflict-20261214-235959-7PVAZ2Q.json", "vault.json", "20261214-235959",
       "7PVAZ2Q"},
      // A dot-file's whole name is its extension.
      {".sync-conflict-20261214-135001-MFZWI3D.sentinel", ".sentinel", "20261214-135001",
       "MFZWI3D"},
      {"notes.sync-conflict-20261214-135001-MFZWI3D", "notes", "20261214-135001", "MFZWI3D"},
      // Only the last extension moves behind the marker.
      {"backup.tar.sync-conflict-20261214-135001-MFZWI3D.gz", "backup.tar.gz", "20261214-135001",
       "MFZWI3D"},
      // A copy of a copy points at the first original.
      {"todos.sync-conflict-20261214-135001-MFZWI3D.sync-conflict-20261215-080000-Q2RSTU7.vrj",
       "todos.vrj", "20261215-080000", "Q2RSTU7"},
  };
  for (const Case& c : cases) {
    auto got = parse_conflict_name(c.name);
    // Fatal on purpose: the lines below dereference `got`, which is empty when the name was not
    // recognised.
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->original, c.original) << c.name;
    EXPECT_EQ(got->stamp, c.stamp) << c.name;
    EXPECT_EQ(got->device, c.device) << c.name;
  }
}

// The words `sync-conflict` alone don't make a copy. Date, time and device must each have the
// right shape, and a name must remain once the marker is taken out.
TEST(ConflictName, RefusesWhatIsNotACopy) {
  for (const char* name : {
           "2026-12-14_k3x9.vrj",
           "2026-12-14_sync-conflict.vrj",
           "a.sync-conflict-2026121-135001-MFZWI3D.vrj",      // seven-digit date
           "a.sync-conflict-20261214-13500x-MFZWI3D.vrj",     // not a time
           "a.sync-conflict-20261214-135001-.vrj",            // no device
           "a.sync-conflict-20261214_135001-MFZWI3D.vrj",     // wrong separator
           "a.sync-conflict-20261214-135001-MFZWI3D.tar.gz",  // two extensions after the id
           ".sync-conflict-20261214-135001-MFZWI3D",          // nothing it could be a copy of
           ".syncthing.todos.vrj.tmp",
       })
    EXPECT_FALSE(parse_conflict_name(name)) << name;
}

// A match needs one of the two prefixes, the `.tmp` ending and something between them, which is
// why `.syncthing..tmp` is refused. This process's own temporaries put the random part after
// `.tmp`, so they don't match.
TEST(SyncTemporary, OnlyTheSynchronizersPartialFiles) {
  const std::pair<const char*, bool> cases[] = {
      {".syncthing.2026-12-14_k3x9.vrj.tmp", true},
      {".syncthing.todos.vrj.tmp", true},
      {"~syncthing~todos.vrj.tmp", true},
      {".syncthing..tmp", false},
      {"2026-12-14_k3x9.vrj", false},
      {".2026-12-14_k3x9.vrj.tmp-Ab12Cd", false},  // this process's own
      {"syncthing.todos.vrj.tmp", false},
  };
  for (auto [name, want] : cases) EXPECT_EQ(is_sync_temporary(name), want) << name;
}

// `sub` is the folder inside the vault, empty for the top level. An empty `want` means the file
// gives the window nothing to reload, which is different from a ChangeSet with no flag set.
TEST(Classify, TellsWhatTheWindowMustReload) {
  struct Case {
    const char* sub;
    const char* name;
    std::optional<ChangeSet> want;
  };
  // Takes a pointer to member, so each row can name the single flag it expects and leave the
  // others at their defaults.
  auto set = [](auto member) {
    ChangeSet c;
    c.*member = true;
    return c;
  };
  // A copy of an entry raises two flags, since the entries are affected and there is also a
  // conflict to merge.
  ChangeSet entry_copy = set(&ChangeSet::entries);
  entry_copy.conflicts = true;
  // `api_key.vrj` itself is ignored, yet a conflict copy of it still counts as a conflict, with no
  // other flag beside it.
  ChangeSet key_copy = set(&ChangeSet::conflicts);
  const Case cases[] = {
      {"entries", "2026-12-14_k3x9.vrj", set(&ChangeSet::entries)},
      {"entries", "2026-12-14_k3x9.sync-conflict-20261214-135001-MFZWI3D.vrj", entry_copy},
      {"entries", ".sentinel", set(&ChangeSet::manifest)},
      {"entries", ".syncthing.2026-12-14_k3x9.vrj.tmp", std::nullopt},
      {"entries", ".2026-12-14_k3x9.vrj.tmp-Ab12Cd", std::nullopt},
      {"reflections", "r1.vrj", set(&ChangeSet::reflections)},
      {"", "todos.vrj", set(&ChangeSet::todos)},
      {"", "goals.vrj", set(&ChangeSet::goals)},
      {"", "legacy.vrj", set(&ChangeSet::legacy)},
      {"", "vault.json", set(&ChangeSet::manifest)},
      {"", "api_key.vrj", std::nullopt},
      {"", "api_key.sync-conflict-20261214-135001-MFZWI3D.vrj", key_copy},
      {"", ".stfolder", std::nullopt},
      {"", "notes.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = classify(c.sub, c.name);
    // Both sides must agree on being empty before either is dereferenced; after this check,
    // testing `got` alone is enough to skip the ignored files.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.sub << "/" << c.name;
    if (!got) continue;
    // Every flag is compared, not just the expected one, so a file that also raises an unrelated
    // flag fails here.
    EXPECT_EQ(got->entries, c.want->entries) << c.name;
    EXPECT_EQ(got->reflections, c.want->reflections) << c.name;
    EXPECT_EQ(got->todos, c.want->todos) << c.name;
    EXPECT_EQ(got->goals, c.want->goals) << c.name;
    EXPECT_EQ(got->legacy, c.want->legacy) << c.name;
    EXPECT_EQ(got->manifest, c.want->manifest) << c.name;
    EXPECT_EQ(got->conflicts, c.want->conflicts) << c.name;
  }
}

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. The
// error text is only evaluated on failure, and a failed merge then yields a null Json.
Json merged(const std::string& current, const std::string& other, ListKind kind) {
  auto m = merge_lists(current, other, kind);
  EXPECT_TRUE(m) << m.error().text();
  return m ? Json::parse(*m) : Json();
}

// The current list comes first and in its own order; only items it lacks are appended. With `b, a`
// here and `c, a, d` in the copy, `a` is already present, so the result is `b, a, c, d`.
TEST(MergeLists, KeepsEveryItemEitherSideHolds) {
  struct Case {
    const char* what;
    const char* current;
    const char* other;
    const char* want;
  };
  const Case cases[] = {
      {"an item added on each side", R"([{"id":"t-1","text":"milk","done":false}])",
       R"([{"id":"t-2","text":"bread","done":false}])",
       R"([{"id":"t-1","text":"milk","done":false},{"id":"t-2","text":"bread","done":false}])"},
      {"the same item changed on both: the current version stays",
       R"([{"id":"t-1","text":"milk","done":true}])",
       R"([{"id":"t-1","text":"milk","done":false}])",
       R"([{"id":"t-1","text":"milk","done":true}])"},
      {"the current order stays, the copy's new items follow in theirs",
       R"([{"id":"b"},{"id":"a"}])", R"([{"id":"c"},{"id":"a"},{"id":"d"}])",
       R"([{"id":"b"},{"id":"a"},{"id":"c"},{"id":"d"}])"},
      {"items without an id are kept once", R"([{"text":"x"}])", R"([{"text":"x"},{"text":"y"}])",
       R"([{"text":"x"},{"text":"y"}])"},
      {"an empty side", "[]", R"([{"id":"g-1","text":"run"}])", R"([{"id":"g-1","text":"run"}])"},
  };
  // Comparing parsed values ignores whitespace in the merged text, while the order of the items
  // still counts.
  for (const Case& c : cases)
    EXPECT_EQ(merged(c.current, c.other, ListKind::Checklist), Json::parse(c.want)) << c.what;
}

// For letters the stage decides, whichever side holds it: queued wins over draft in both argument
// orders, and delivered over queued. The winner is taken whole, so the delivered letter ends up
// without the `text` that the queued one had.
TEST(MergeLists, ALetterFurtherAlongIsNeverSetBack) {
  const std::string draft = R"([{"id":"l-1","status":"draft","text":"to you"}])";
  const std::string queued = R"([{"id":"l-1","status":"queued","serverId":"s9","text":"to you"}])";
  const std::string delivered = R"([{"id":"l-1","status":"delivered","serverId":"s9"}])";
  EXPECT_EQ(merged(draft, queued, ListKind::LetterQueue), Json::parse(queued));
  EXPECT_EQ(merged(queued, draft, ListKind::LetterQueue), Json::parse(queued));
  EXPECT_EQ(merged(queued, delivered, ListKind::LetterQueue), Json::parse(delivered));
  // Checklists have no stages: the current version stays.
  EXPECT_EQ(merged(draft, queued, ListKind::Checklist), Json::parse(draft));
}

TEST(MergeLists, RefusesWhatIsNotAListOfItems) {
  // Bad input is tried on both sides: a top level that is no array, text that doesn't parse, and
  // items that are not objects. `std::pair` deduces `const char*` from the literals, giving the
  // list one element type despite their different lengths.
  for (auto [current, other] : {std::pair{"{}", "[]"}, std::pair{"[]", "not json"},
                                std::pair{"[1]", "[]"}, std::pair{"[]", "[[]]"}}) {
    auto m = merge_lists(current, other, ListKind::Checklist);
    ASSERT_FALSE(m) << current << " / " << other;
    EXPECT_EQ(m.error().kind, ErrorKind::BadJson);
  }
}

// The synchronizer's REST address is asked with its key: it must be this machine, as curl reads it.
TEST(RestAddress, OnlyThisMachineAsCurlReadsIt) {
  const struct {
    const char* given;
    const char* answer;  // the address used, or the start of the refusal
  } cases[] = {
      {"127.0.0.1:8384", "http://127.0.0.1:8384"},
      {" http://localhost:8384/ ", "http://localhost:8384"},
      {"https://[::1]:8384", "https://[::1]:8384"},
      {"http://localhost:80@elsewhere.example:8384", "sync_status: the address must be a plain"},
      {"http://elsewhere.example#@localhost", "sync_status: the address must be a plain"},
      {"http://192.168.1.2:8384", "sync_status: only an address on this machine is asked"},
      {"http://localhost.example:8384", "sync_status: only an address on this machine is asked"},
      {"ftp://localhost", "sync_status: the address must be http or https"},
      {"http://localhost:8384/rest", "sync_status: the address must not carry a path"},
  };
  for (const auto& c : cases) {
    auto r = normalize_rest_address(c.given);
    const std::string got = r ? *r : r.error().text();
    // `rfind` from position 0 can only match at the very start, so a refusal needs to begin with
    // the given words and may go on.
    EXPECT_EQ(got.rfind(c.answer, 0), 0u) << c.given << " -> " << got;
  }
}

// A burst falls due at the earlier of two moments: 100 ms after its latest note or 500 ms after
// its first. Times are passed in, so nothing sleeps.
TEST(Debouncer, WaitsForQuietButNotForever) {
  const auto t0 = SteadyClock::time_point{} + 1h;
  Debouncer d(100ms, 500ms);
  EXPECT_FALSE(d.due());
  EXPECT_FALSE(d.take(t0));

  d.note(t0);
  EXPECT_EQ(d.due(), t0 + 100ms);
  d.note(t0 + 60ms);  // a second file of the same burst pushes it back
  EXPECT_FALSE(d.take(t0 + 100ms));
  // The last note came at 60 ms, so the burst is due at 160 ms, and the exact moment already
  // counts. A successful take clears the burst.
  EXPECT_TRUE(d.take(t0 + 160ms));
  EXPECT_FALSE(d.due()) << "taken changes start afresh";

  // A file every 80 ms never leaves 100 ms of quiet; the burst is still due 500 ms after its start.
  auto t = t0 + 1s;
  for (int i = 0; i < 10; ++i, t += 80ms) {
    d.note(t);
    // Notes fall at 0, 80, up to 720 ms. From 560 ms on a take would succeed and end the burst, so
    // it is tried only up to 480 ms.
    if (t < t0 + 1s + 500ms) {
      EXPECT_FALSE(d.take(t)) << i;
    }
  }
  // Quiet alone would give 720 + 100 = 820 ms. The limit holds it at 500, and the notes made after
  // that moment don't move it.
  EXPECT_EQ(d.due(), t0 + 1s + 500ms);
  EXPECT_TRUE(d.take(t0 + 1s + 500ms));
}

}  // namespace
