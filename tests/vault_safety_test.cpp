#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>

#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

// Every file under the vault with its content, to prove a refused call changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // Directories are recorded too, under a fixed marker, so comparing two maps shows an added or
  // removed folder as well as a changed file.
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[e.path().lexically_relative(root)] = e.is_regular_file() ? read_file(e.path()) : "<dir>";
  return out;
}

class Safety : public VaultTest {
 protected:
  void SetUp() override {
    unlock();
    ok("entry_save", {{"entry", entry("keep", "2026-01-01", "kept")}});
    ok("todos_save", {{"json", "[\"kept\"]"}});
  }
};

}  // namespace

// Each case breaks one thing in an otherwise acceptable call. Several sit just past a range: mood
// 256 is one more than 8 bits hold, wordCount 4294967296 is 2^32.
TEST_F(Safety, MalformedArgumentsAreRefusedByNameAndChangeNothing) {
  auto with = [](std::string key, Json value) {
    Json e = {{"id", "n"}, {"date", "2026-02-02"}, {"text", "x"}, {"mood", 2}, {"tags", {"a"}}};
    // A discarded value means "leave this member out", which keeps it distinct from null, itself a
    // case to be refused.
    if (value.is_discarded())
      e.erase(key);
    else
      e[key] = value;
    return Json{{"entry", e}};
  };
  // The broken metrics travel inside the entry, so the refusal must still name the argument
  // "entry".
  auto metrics_with = [&](std::string key, Json value) {
    Json m = {{"wordCount", 1}, {"valence", 0},     {"selfFocus", 0},
              {"intensity", 0}, {"futureRatio", 0}, {"richness", 0}};
    if (value.is_discarded())
      m.erase(key);
    else
      m[key] = value;
    return with("metrics", m);
  };
  const Json gone = Json(Json::value_t::discarded);
  struct Case {
    std::string cmd;
    Json args;
    std::string arg;  // the argument the refusal must name
  } cases[] = {
      {"entry_save", Json::object(), "entry"},
      {"entry_save", {{"entry", "text"}}, "entry"},
      {"entry_save", {{"entry", Json::array()}}, "entry"},
      {"entry_save", {{"entry", nullptr}}, "entry"},
      {"entry_save", with("id", gone), "entry"},
      {"entry_save", with("id", 7), "entry"},
      {"entry_save", with("text", nullptr), "entry"},
      {"entry_save", with("mood", 256), "entry"},
      {"entry_save", with("mood", -1), "entry"},
      {"entry_save", with("mood", 2.5), "entry"},
      {"entry_save", with("mood", "3"), "entry"},
      {"entry_save", with("tags", gone), "entry"},
      {"entry_save", with("tags", "a"), "entry"},
      {"entry_save", with("tags", {1}), "entry"},
      {"entry_save", with("metrics", "none"), "entry"},
      {"entry_save", metrics_with("valence", gone), "entry"},
      {"entry_save", metrics_with("richness", "0.5"), "entry"},
      {"entry_save", metrics_with("wordCount", -1), "entry"},
      {"entry_save", metrics_with("wordCount", 4294967296ull), "entry"},
      {"entry_save", metrics_with("wordCount", 1.5), "entry"},
      {"entry_delete", {{"id", "keep"}}, "date"},
      {"entry_delete", {{"id", 1}, {"date", "2026-01-01"}}, "id"},
      {"reflection_save",
       {{"reflection", {{"id", "r"}, {"date", "d"}, {"entryText", ""}}}},
       "reflection"},
      {"reflection_save",
       {{"reflection", {{"id", "r"}, {"date", 5}, {"entryText", ""}, {"reflection", 1}}}},
       "reflection"},
      {"todos_save", {{"json", nullptr}}, "json"},
      {"goals_save", {{"json", Json::array()}}, "json"},
      {"legacy_queue_save", Json::object(), "json"},
      {"api_key_set", {{"key", {"sk"}}}, "key"},
      {"vault_unlock", {{"passphrase", 12345}}, "passphrase"},
      {"vault_unlock", Json::array({"pw"}), ""},
  };
  // Taken after SetUp has written its records and compared once after the whole list, so a write
  // by any refused call shows up.
  const auto before = snapshot(vault());
  for (const auto& c : cases) {
    std::string e = err(c.cmd, c.args);
    EXPECT_NE(e.find(c.cmd), std::string::npos) << e;
    // For the case with an empty name this holds for every message, since find("") gives 0; there
    // the command's name is the real check.
    EXPECT_NE(e.find(c.arg), std::string::npos) << e;
  }
  EXPECT_EQ(err("entry_purge", {{"id", "keep"}}), "unknown command: entry_purge");
  EXPECT_EQ(snapshot(vault()), before);
  // The refused vault_unlock calls must also leave the open session usable.
  EXPECT_EQ(ok("vault_status"), true);
  EXPECT_EQ(ok("entry_load_all").size(), 1u);
}

TEST_F(Safety, HugeTextsRoundTrip) {
  std::string big(6 << 20, 'w');
  // A newline must be escaped in JSON, so the 6 MiB text (6,291,456 bytes) is not one plain run of
  // letters.
  big[100] = '\n';
  ok("entry_save", {{"entry", entry("big", "2026-03-01", big)}});
  ok("goals_save", {{"json", big}});
  Json listed = ok("entry_load_all");
  ASSERT_EQ(listed.size(), 2u);
  // The listing puts the later date first, so "big" of March comes before "keep" of January.
  EXPECT_EQ(listed[0]["text"], big);
  EXPECT_EQ(ok("goals_load"), big);
}

TEST_F(Safety, AFailedWriteKeepsTheOldRecordAndLeavesNoTempFile) {
  // The file size limit makes every write past 4 KiB fail, like a full disk.
  struct sigaction ignore {
  }, old_action{};
  // Passing the limit raises SIGXFSZ, which ends the process by default. Once ignored, the write
  // fails with an error the store can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Lowering just the soft limit lets the process raise it again afterwards.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);

  // Both answers are kept and checked after the limit is restored, since a test report written to
  // a file would fall under the limit too. Each text of 20000 bytes is well past 4096.
  Answer entry_answer =
      call("entry_save", {{"entry", entry("keep", "2026-01-01", std::string(20000, 'n'))}});
  Answer todos_answer = call("todos_save", {{"json", std::string(20000, 'n')}});

  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);

  EXPECT_FALSE(entry_answer.ok);
  EXPECT_TRUE(entry_answer.error.starts_with("io: ")) << entry_answer.error;
  EXPECT_FALSE(todos_answer.ok);
  EXPECT_TRUE(todos_answer.error.starts_with("io: ")) << todos_answer.error;
  Json listed = ok("entry_load_all");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["text"], "kept");
  EXPECT_EQ(ok("todos_load"), "[\"kept\"]");
  for (const auto& e : fs::recursive_directory_iterator(vault()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A synchronizer takes an equal size and time for "unchanged"; the file clock moves in steps of a
// few milliseconds, and a record already dated ahead (a peer's clock) must not be undercut either.
TEST_F(Safety, EveryReplacementIsDatedAfterWhatItReplaces) {
  const fs::path todos = vault() / "todos.vrj";
  // Pairs compare seconds first and nanoseconds second, which is time order.
  auto mtime = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(todos.c_str(), &st), 0);
    return std::pair{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  };
  auto before = mtime();
  for (int i = 0; i < 40; ++i) {
    // The single digit keeps every text the same length, so the time has to tell one write from
    // the next.
    ok("todos_save", {{"json", "[\"item " + std::to_string(i % 10) + "\"]"}});
    auto now = mtime();
    ASSERT_GT(now, before) << "write " << i;
    before = now;
  }
  // Leaves the access time alone and dates the file an hour ahead, 500 ns short of a full second:
  // a step of 500 ns or more must carry into the seconds.
  const timespec ahead[2] = {{0, UTIME_OMIT}, {before.first + 3600, 999'999'500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, todos.c_str(), ahead, 0), 0);
  ok("todos_save", {{"json", "[\"later\"]"}});
  EXPECT_GT(mtime(), (std::pair{before.first + 3600, 999'999'500L}));
  EXPECT_EQ(ok("todos_load"), "[\"later\"]");
}

TEST_F(Safety, KilledWhileSavingLeavesOldOrNewRecords) {
  constexpr int kEntries = 4;
  std::mt19937 rng(12345);
  // The length changes with the version (version 7 has 16391 letters), so a mix of two versions
  // would not match the text rebuilt from its number.
  auto text_for = [](long version) {
    return "version " + std::to_string(version) + "|" + std::string(16384 + version % 4096, 'z');
  };
  auto version_of = [](const std::string& text) {
    // "version " is 8 characters long, so the number runs from there to the bar.
    return std::stol(text.substr(8, text.find('|') - 8));
  };
  for (int i = 0; i < kEntries; ++i)
    ok("entry_save", {{"entry", entry("e" + std::to_string(i), "2026-04-0" + std::to_string(i + 1),
                                      text_for(0))}});

  long next_version = 1;
  std::map<std::string, long> last_seen;
  int cut = 0;  // kills that landed inside a write: its temporary file stayed behind
  for (int round = 0; round < 12; ++round) {
    const long base = next_version;
    // The child writes e0 first in each pass, so a change in this file shows that saving has
    // begun.
    const fs::path watched = vault() / "entries" / "2026-04-01_e0.vrj";
    const std::string before = read_file(watched);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child inherits the unlocked state and loops until killed, so it never returns into the
    // test runner.
    if (child == 0) {
      for (long v = base;; ++v)
        for (int i = 0; i < kEntries; ++i)
          dispatch(state, command_table(), "entry_save",
                   {{"entry", entry("e" + std::to_string(i), "2026-04-0" + std::to_string(i + 1),
                                    text_for(v))}});
    }
    // Kill only once the child is saving, at a random moment after that.
    for (int waited = 0; waited < 5000 && read_file(watched) == before; waited += 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const auto& e : fs::directory_iterator(vault() / "entries"))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) {
        ++cut;
        break;
      }

    ::testing::internal::CaptureStderr();
    Json listed = ok("entry_load_all");
    std::string log = ::testing::internal::GetCapturedStderr();
    // An empty log and the full count together show that no record was skipped as unreadable.
    EXPECT_EQ(log, "") << "round " << round;
    ASSERT_EQ(listed.size(), static_cast<size_t>(kEntries) + 1) << "round " << round;
    for (const auto& e : listed) {
      // "kept" is shorter than the 8 characters version_of skips, so substr would throw.
      if (e["id"] == "keep") continue;
      const std::string text = e["text"];
      long v = version_of(text);
      EXPECT_EQ(text, text_for(v));
      // An id not seen before starts at 0, the version saved before the first round.
      EXPECT_GE(v, last_seen[e["id"]]) << "an older version came back";
      last_seen[e["id"]] = v;
      // If 57 is the highest version read, this gives 58 and the next child starts at 1058.
      next_version = std::max(next_version, v + 1);
    }
    next_version += 1000;  // versions of the next child never collide with this one's
  }
  long total = 0;
  for (const auto& [id, v] : last_seen) total += v;
  EXPECT_GT(total, 0) << "the child never got to save anything";
  // Without such a kill, the rounds would have tested only pauses between writes.
  EXPECT_GT(cut, 0) << "no kill landed inside a write";

  // Writes cut short leave their temporary files; the next open of the vault removes them.
  ok("vault_lock");
  unlock();
  for (const auto& e : fs::recursive_directory_iterator(vault()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  // The clean-up on opening must remove temporary files alone, leaving the four entries and
  // "keep".
  EXPECT_EQ(ok("entry_load_all").size(), static_cast<size_t>(kEntries) + 1);
}
