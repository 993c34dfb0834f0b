// Moving the vault into another folder: everything arrives, the next start opens it there, a
// folder holding something else is refused untouched, and a kill at any moment loses nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "sync/move.hpp"
#include "vault/paths.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

class Move : public VaultTest {
 protected:
  void SetUp() override {
    unlock();
    for (int i = 0; i < 3; ++i)
      ok("entry_save", {{"entry", entry("e" + std::to_string(i), "2026-12-1" + std::to_string(i),
                                        "page " + std::to_string(i))}});
    ok("todos_save", {{"json", R"([{"id":"t-1","text":"call mum"}])"}});
    ok("reflection_save", {{"reflection",
                            {{"id", "r1"},
                             {"date", "2026-12-10"},
                             {"entryText", "page 0"},
                             {"reflection", nullptr}}}});
  }
  fs::path shared() const { return home.home() / "Sync" / "Journal"; }
  std::map<std::string, std::string> files_of(const fs::path& dir) const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) m[e.path().lexically_relative(dir).string()] = read_file(e.path());
    return m;
  }
};

TEST_F(Move, EveryFileArrivesAndTheNextUnlockOpensThere) {
  fs::create_directories(shared() / ".stfolder");  // the synchronizer shares the new folder already
  // Must be read before the move, because afterwards the old folder no longer exists.
  const auto before = files_of(vault());
  const Json all = ok("entry_load_all");

  Json moved = ok("vault_move", {{"dir", shared().string()}});
  EXPECT_EQ(moved["dir"], shared().string());
  EXPECT_EQ(moved["old_folder_kept"], false);
  EXPECT_FALSE(fs::exists(vault())) << "the old folder is emptied and removed";
  auto after = files_of(shared());
  EXPECT_TRUE(after == before) << "the vault arrives byte for byte";
  EXPECT_TRUE(fs::exists(shared() / ".stfolder"));
  // Checked separately because files_of would not show an empty directory left behind under this
  // name.
  EXPECT_FALSE(fs::exists(shared() / ".veyra-move"));

  EXPECT_EQ(ok("entry_load_all"), all) << "the open vault goes on in its new folder";
  // Saving without a new unlock shows that the running session also writes to the new folder. This
  // is the fourth entry counted below.
  ok("entry_save", {{"entry", entry("e9", "2026-12-19", "after the move")}});
  EXPECT_TRUE(fs::exists(shared() / "entries" / "2026-12-19_e9.vrj"));
  Json folder = ok("vault_folder");
  EXPECT_EQ(folder["dir"], shared().string());
  EXPECT_EQ(folder["source"], "chosen");

  // Locking drops the open session, so the unlock has to find the folder again from what the move
  // recorded.
  ok("vault_lock");
  unlock();
  EXPECT_EQ(ok("entry_load_all").size(), 4u);
  EXPECT_EQ(ok("todos_load"), R"([{"id":"t-1","text":"call mum"}])");
}

TEST_F(Move, AFolderTheSynchronizerSharesKeepsItsOldFiles) {
  fs::create_directories(vault() / ".stfolder");
  ok("vault_move", {{"dir", shared().string()}});
  EXPECT_TRUE(fs::exists(vault() / "vault.json"))
      << "removing them would empty the other device's vault";
}

TEST_F(Move, RefusesAFolderThatHoldsSomethingAndChangesNothing) {
  const std::string manifest = read_file(vault() / "vault.json");
  // The same vault after a passphrase change: a new salt, the same creation time.
  Json changed = Json::parse(manifest);
  changed["kdf"]["salt_b64"] = "AAAAAAAAAAAAAAAAAAAAAA";
  Json foreign = changed;
  foreign["created_at"] = "2020-01-01T00:00:00+00:00";
  struct Case {
    const char* what;
    std::string path;
    std::function<void(const fs::path&)> prepare;
    const char* says;
  };
  const fs::path target = home.home() / "target";
  const Case cases[] = {
      {"another machine's vault", target.string(),
       [&](const fs::path& p) { write_file(p / "vault.json", foreign.dump(2)); },
       "holds a different vault, created on another machine"},
      {"a copy of this vault", target.string(),
       [&](const fs::path& p) { write_file(p / "vault.json", manifest); },
       "already holds a copy of this vault"},
      {"a copy of this vault with a new passphrase", target.string(),
       [&](const fs::path& p) { write_file(p / "vault.json", changed.dump(2)); },
       "already holds a copy of this vault"},
      {"other files", target.string(),
       [](const fs::path& p) { write_file(p / "notes.txt", "mine"); }, "is not empty"},
      {"a relative path", "relative/dir", [](const fs::path&) {}, "must be an absolute path"},
      {"inside the vault", (vault() / "entries" / "x").string(), [](const fs::path&) {},
       "must lie outside"},
  };
  for (const Case& c : cases) {
    fs::remove_all(target);
    fs::create_directories(target);
    c.prepare(target);
    const auto target_before = files_of(target);
    const auto vault_before = files_of(vault());
    std::string e = err("vault_move", {{"dir", c.path}});
    EXPECT_NE(e.find(c.says), std::string::npos) << c.what << ": " << e;
    EXPECT_TRUE(files_of(target) == target_before) << c.what;
    EXPECT_TRUE(files_of(vault()) == vault_before) << c.what;
    EXPECT_EQ(vault_dir(), vault()) << c.what;
  }
}

TEST_F(Move, KilledAtAnyMomentTheVaultInUseIsWhole) {
  for (int i = 3; i < 400; ++i)
    ok("entry_save",
       {{"entry", entry("e" + std::to_string(i), "2026-11-01", std::string(2000, 'a' + i % 26))}});
  const Json all = ok("entry_load_all");
  // The move runs in a forked child, called directly: after fork() only the calling thread is
  // left, so an async command would wait for a pool thread that never comes. Answers whether the
  // move finished before the kill (none when `delay` is null).
  auto move_in_child = [&](const fs::path& target,
                           std::optional<std::chrono::microseconds> delay) -> bool {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      char c = 1;
      (void)!write(ready[1], &c, 1);
      _exit(sync::move_vault(state, target) ? 0 : 1);
    }
    char c = 0;
    if (child > 0) (void)!read(ready[0], &c, 1);
    close(ready[0]);
    close(ready[1]);
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      return false;
    }
    if (delay) {
      std::this_thread::sleep_for(*delay);
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return false;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the move failed in " << target;
    return WEXITSTATUS(status) == 0;
  };
  // A fresh start opens whichever folder the setting names, with every record in it.
  auto check_whole = [&](int round) {
    ok("vault_lock");
    unlock();
    ASSERT_EQ(ok("entry_load_all"), all) << "round " << round << " in " << vault_dir();
    ASSERT_EQ(ok("todos_load"), R"([{"id":"t-1","text":"call mum"}])") << "round " << round;
  };

  // How long one move takes here, so the kills spread over all of it.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(move_in_child(home.home() / "place-0", std::nullopt));
  const auto span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  check_whole(0);
  std::mt19937 rng(20261214);
  int cut = 0, moved = 0;
  long long spread = span.count() * 3 / 2;
  // Kills must land inside the copy (its staging folder left behind) and after the move (it
  // finished). One timing is a rough guide on a shared machine, so rounds go on until both were
  // seen, the delays narrowed while no kill cut a move and widened while no move finished.
  for (int round = 1; round < 80 && (round <= 12 || cut == 0 || moved == 0); ++round) {
    const fs::path target = home.home() / ("place-" + std::to_string(round));
    if (move_in_child(target, std::chrono::microseconds(rng() % (spread + 1))))
      ++moved;
    else if (fs::exists(target / ".veyra-move"))
      ++cut;
    check_whole(round);
    if (round >= 12 && cut == 0) spread = std::max(spread / 2, 1000LL);
    if (round >= 12 && moved == 0) spread *= 2;
  }
  EXPECT_GT(cut, 0) << "no kill landed inside a move";
  EXPECT_GT(moved, 0) << "no move finished before its kill";
}

}  // namespace
