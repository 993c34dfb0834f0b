#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "crypto/crypto.hpp"
#include "vault/keywrap.hpp"
#include "vault/manifest.hpp"
#include "vault/rekey.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

class Rekey : public VaultTest {
 protected:
  void fill(int n) {
    unlock();
    for (int i = 0; i < n; ++i)
      ok("entry_save",
         {{"entry", entry("e" + std::to_string(i), "2025-03-" + std::to_string(10 + i % 18),
                          "text " + std::to_string(i) + std::string(i % 7 * 100, 'x'))}});
    ok("reflection_save", {{"reflection",
                            {{"id", "r1"},
                             {"date", "2025-03-10"},
                             {"entryText", "text 0"},
                             {"reflection", {{"k", 1}}}}}});
    ok("todos_save", {{"json", "[\"todo\"]"}});
    ok("goals_save", {{"json", "[\"goal\"]"}});
    ok("legacy_queue_save", {{"json", "[\"letter\"]"}});
    ok("api_key_set", {{"key", "sk-test"}});
  }
  // Everything a user can read back.
  Json everything() {
    return {{"entries", ok("entry_load_all")},
            {"reflections", ok("reflection_load_all")},
            {"todos", ok("todos_load")},
            {"goals", ok("goals_load")},
            {"legacy", ok("legacy_queue_load")}};
  }
  Json manifest() { return Json::parse(read_file(vault() / "vault.json")); }
  bool opens(const std::string& pass) {
    Answer a = call("vault_unlock", {{"passphrase", pass}});
    if (!a.ok) {
      EXPECT_EQ(a.error, "vault: wrong passphrase");
    }
    return a.ok;
  }
};

TEST_F(Rekey, ChangeRewritesOnlyVaultJsonAndSwapsWhichPassphraseOpens) {
  fill(5);
  const Json before = everything();
  std::map<std::string, std::string> records;
  for (const auto& e : fs::recursive_directory_iterator(vault()))
    if (e.is_regular_file() && e.path().filename() != "vault.json")
      records[e.path()] = read_file(e.path());

  EXPECT_EQ(err("vault_change_passphrase", {{"current", "not it"}, {"next", "new one"}}),
            "vault: wrong passphrase");
  EXPECT_EQ(manifest()["format_version"], 1);
  ok("vault_change_passphrase", {{"current", "correct horse"}, {"next", "new one"}});
  Json m = manifest();
  EXPECT_EQ(m["format_version"], 2);
  EXPECT_EQ(base64_decode_nopad(m["wrapped_key_b64"].get<std::string>())->size(), kWrappedKeyBytes);
  EXPECT_FALSE(m.contains("next_wrapped_key_b64"));
  EXPECT_EQ(everything(), before) << "the open session keeps working";
  for (const auto& [path, bytes] : records) EXPECT_EQ(read_file(path), bytes) << path;

  ok("vault_lock");
  EXPECT_FALSE(opens("correct horse"));
  EXPECT_TRUE(opens("new one"));
  EXPECT_EQ(everything(), before);
  // A second change from a format-2 vault; the previous passphrase is refused as `current`.
  EXPECT_EQ(err("vault_change_passphrase", {{"current", "correct horse"}, {"next", "third"}}),
            "vault: wrong passphrase");
  ok("vault_change_passphrase", {{"current", "new one"}, {"next", "third"}});
  ok("vault_lock");
  EXPECT_FALSE(opens("new one"));
  EXPECT_TRUE(opens("third"));
  EXPECT_EQ(everything(), before);
}

TEST_F(Rekey, ManifestVersionsAreNeverMisread) {
  unlock();
  ok("vault_lock");
  Json m = manifest();
  // A format-1 file that happens to carry a wrapped key is still read as format 1.
  m["wrapped_key_b64"] = std::string(96, 'A');
  write_file(vault() / "vault.json", m.dump(2));
  EXPECT_TRUE(opens("correct horse"));
  ok("vault_lock");
  m["format_version"] = 2;
  m.erase("wrapped_key_b64");
  write_file(vault() / "vault.json", m.dump(2));
  EXPECT_TRUE(err("vault_unlock", {{"passphrase", "correct horse"}})
                  .starts_with("json: missing field `wrapped_key_b64`"));
  m["wrapped_key_b64"] = "AAAA";
  write_file(vault() / "vault.json", m.dump(2));
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "correct horse"}}),
            "vault: vault.json: wrapped key is damaged");
  m["format_version"] = 3;
  write_file(vault() / "vault.json", m.dump(2));
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "correct horse"}}),
            "vault: unsupported vault format version 3");
}

TEST_F(Rekey, NewCommandsAnswerLockedWhileLocked) {
  for (const char* cmd :
       {"vault_reseal", "vault_backup_now", "vault_backup_daily", "vault_backups"})
    EXPECT_EQ(err(cmd), "locked") << cmd;
  EXPECT_EQ(err("vault_change_passphrase", {{"current", "a"}, {"next", "b"}}), "locked");
  EXPECT_EQ(err("vault_backup_restore", {{"name", "veyra-2026-01-01-000000.vbak"}}), "locked");
  EXPECT_EQ(ok("vault_progress"), nullptr);
  EXPECT_TRUE(err("vault_change_passphrase", {{"current", "a"}})
                  .starts_with("vault_change_passphrase: missing argument `next`"));
}

TEST_F(Rekey, ResealMovesEveryRecordToAFreshKey) {
  fill(30);
  const Json before = everything();
  std::map<std::string, std::string> old_records;
  for (const auto& e : fs::recursive_directory_iterator(vault()))
    if (e.is_regular_file() && e.path().extension() == ".vrj")
      old_records[e.path()] = read_file(e.path());
  const std::string old_sentinel = read_file(vault() / "entries" / ".sentinel");

  ok("vault_reseal");
  EXPECT_EQ(everything(), before);
  Json m = manifest();
  EXPECT_EQ(m["format_version"], 2);
  EXPECT_FALSE(m.contains("next_wrapped_key_b64"));
  EXPECT_NE(read_file(vault() / "entries" / ".sentinel"), old_sentinel);
  ok("vault_lock");
  EXPECT_TRUE(opens("correct horse"));
  EXPECT_FALSE(opens("wrong"));

  // Records the other device wrote under the retired key before it heard of the re-seal (here:
  // the old bytes arriving late, after a passphrase change too) open, and are moved to the new
  // key where they lie.
  ok("vault_change_passphrase", {{"current", "correct horse"}, {"next", "a new lock"}});
  std::vector<fs::path> late;
  for (const auto& [path, bytes] : old_records)
    if (fs::path(path).parent_path().filename() !=
        vault().filename()) {  // entries/ and reflections/
      write_file(path, bytes);
      late.push_back(path);
    }
  ASSERT_GT(late.size(), 30u);
  ok("vault_lock");
  EXPECT_TRUE(opens("a new lock"));
  ::testing::internal::CaptureStderr();  // the first listing notes what did not open
  EXPECT_EQ(everything(), before);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok("vault_unreadable"), Json::array());
  for (const fs::path& p : late) EXPECT_NE(read_file(p), old_records[p.string()]) << p;
  // Moved for good: the next listing finds nothing to move.
  EXPECT_EQ(everything(), before);
}

TEST_F(Rekey, AnUnknownSealedFileStopsTheResealBeforeAnythingChanges) {
  fill(2);
  write_file(vault() / "mystery.vrj", "sealed by some later store");
  const std::string m = read_file(vault() / "vault.json");
  EXPECT_EQ(err("vault_reseal"), "vault: re-seal: no store owns mystery.vrj; nothing was changed");
  EXPECT_EQ(read_file(vault() / "vault.json"), m);
  fs::remove(vault() / "mystery.vrj");
  // The synchronizer's copy of another vault's vault.json: the folder holds two vaults.
  Json other = manifest();
  other["created_at"] = "2020-01-01T00:00:00.000+00:00";
  const std::string copy = "vault.sync-conflict-20260101-120000-ABCDEFG.json";
  write_file(vault() / copy, other.dump(2));
  EXPECT_EQ(err("vault_reseal"), "vault: re-seal: " + copy +
                                     " is another vault's vault.json (the folder holds two "
                                     "vaults); nothing was changed");
  EXPECT_EQ(read_file(vault() / "vault.json"), m);
}

// Forks a child that runs `work` on the open vault and kills it `delay` after it starts.
template <class F>
void kill_during(F work, std::chrono::microseconds delay) {
  // The child writes one byte when it is about to start, and the parent waits for it, so the delay
  // does not include the time the fork takes.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = 1;
    (void)!write(ready[1], &c, 1);
    work();
    // Ends the child without running destructors or test teardown, which would otherwise act on
    // the folder the parent still uses.
    _exit(0);
  }
  char c;
  (void)!read(ready[0], &c, 1);
  std::this_thread::sleep_for(delay);
  // If the work finished early, the child has exited but is not yet reaped, so its pid still
  // belongs to it and the signal does no harm.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(Rekey, KilledDuringAChangeOpensWithExactlyOnePassphraseAndKeepsEveryRecord) {
  fill(8);
  const Json before = everything();
  // How long one change takes here, so the kills spread over all of it.
  auto t0 = std::chrono::steady_clock::now();
  ok("vault_change_passphrase", {{"current", "correct horse"}, {"next", "p1"}});
  auto span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  std::string current = "p1";
  std::mt19937 rng(99);
  int changed = 0, kept = 0;
  // Kills must land on both sides of the write; a loaded machine stretches the change, so rounds
  // go on (with a wider spread of delays) until both were seen.
  for (int round = 0; round < 160 && (round < 40 || changed == 0 || kept == 0); ++round) {
    std::string next = "p" + std::to_string(round + 2);
    const long long spread = span.count() * (3 + round / 40 * 2) / 2;
    auto delay = std::chrono::microseconds(rng() % (spread + 1));
    kill_during(
        [&] {
          // Called directly: the forked child has no worker threads to run an async command on.
          (void)change_passphrase(state, current, next);
        },
        delay);
    ok("vault_lock");
    bool old_opens = opens(current);
    if (old_opens) ok("vault_lock");
    bool new_opens = opens(next);
    ASSERT_NE(old_opens, new_opens) << "round " << round << ": exactly one passphrase must open";
    if (!new_opens) {
      ASSERT_TRUE(opens(current));
    }
    (new_opens ? changed : kept) += 1;
    if (new_opens) current = next;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(everything(), before) << "round " << round;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_GT(changed, 0);
  EXPECT_GT(kept, 0);
}

TEST_F(Rekey, KilledDuringAResealFinishesAtTheNextUnlock) {
  fill(300);
  const Json before = everything();
  auto t0 = std::chrono::steady_clock::now();
  ok("vault_reseal");
  auto span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  std::mt19937 rng(7);
  int interrupted = 0;
  for (int round = 0; round < 12; ++round) {
    auto delay = std::chrono::microseconds(rng() % (span.count() + 1));
    // Called directly: the forked child has no worker threads to run an async command on.
    kill_during([&] { (void)reseal_vault(state); }, delay);
    interrupted += manifest().contains("next_wrapped_key_b64");
    ok("vault_lock");  // this process's key may be the old one now
    ASSERT_TRUE(opens("correct horse")) << "round " << round;
    EXPECT_FALSE(manifest().contains("next_wrapped_key_b64"));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(everything(), before) << "round " << round;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "round " << round;
    EXPECT_EQ(ok("api_key_set", {{"key", "sk-test"}}), nullptr);
  }
  EXPECT_GT(interrupted, 0) << "no kill landed inside a re-seal";
}

}  // namespace
