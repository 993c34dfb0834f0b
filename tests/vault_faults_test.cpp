// The vault against what is found on disk or done from outside: records nested too deep, special
// files where records belong, a lost manifest, a second process, writes cut short.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>

#include "crypto/crypto.hpp"
#include "hostnet/host_driver.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// nested(3) is [[[]]], an array 3 levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every file under `root` with its content, to prove a refused call changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Links are asked about first: is_regular_file follows a link, so the other order would read its
  // target. Names, kinds and contents are compared, not modes or times; whatever is neither a link
  // nor a regular file is noted as a directory.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[e.path().lexically_relative(root)] = e.is_symlink()        ? "<link>"
                                             : e.is_regular_file() ? read_file(e.path())
                                                                   : "<dir>";
  return out;
}

// Runs f, failing the whole run if it has not returned after a few seconds: what this guards
// against is a call that never comes back.
template <class F>
auto promptly(const char* what, F&& f) {
  // std::launch::async forces a thread of its own; a deferred call would run only inside get and
  // could not be timed.
  auto fut = std::async(std::launch::async, std::forward<F>(f));
  if (fut.wait_for(10s) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return\n", what);
    // The future's destructor waits for the thread, so returning or throwing here would hang on
    // the same stuck call. _Exit leaves without running destructors.
    std::_Exit(1);
  }
  return fut.get();
}

// Each test begins with an open vault that unlock has just created in a fresh HOME, so faults are
// planted while a session key is at hand.
class Faults : public VaultTest {
 protected:
  void SetUp() override { unlock(); }

  // Seals `plain` as the store would and puts it at `rel` under the vault.
  void put_sealed(const std::string& rel, std::string_view label, const std::string& aad,
                  const std::string& plain) {
    // Sealing under the open session's own key gives a record that decrypts properly, so the
    // listing gets as far as parsing its content. Saving through a command would be refused for
    // the records nested too deep. label picks the store's subkey; aad has to be label|id, without
    // the date from the file name.
    auto rec = with_open_vault(state, [&](const VaultSession& s) {
      return seal(derive_subkey(s.key, label), plain, aad);
    });
    ASSERT_TRUE(rec);
    write_file(vault() / rel, std::string(rec->begin(), rec->end()));
  }
};

}  // namespace

TEST_F(Faults, RecordsNestedTooDeepOnDiskAreSkippedNotFatal) {
  ok("entry_save", {{"entry", entry("fine", "2026-01-01")}});
  // What an earlier build accepted: 60,000 levels under metrics.extra and under a reflection.
  const std::string deep = nested(60000);
  put_sealed(
      "entries/2026-01-02_deep.vrj", "entries/v1", "entries/v1|deep",
      R"({"id":"deep","date":"2026-01-02","text":"t","mood":3,"tags":[],"metrics":{"wordCount":1,)"
      R"("valence":0,"selfFocus":0,"intensity":0,"futureRatio":0,"richness":0,"extra":)" +
          deep + "}}");
  put_sealed("reflections/r-deep.vrj", "reflections/v1", "reflections/v1|r-deep",
             R"({"id":"r-deep","date":"d","entryText":"","reflection":)" + deep + "}");

  ::testing::internal::CaptureStderr();
  Json entries = ok("entry_load_all");
  // Compared whole: exactly one line for the one bad entry. The reflections are listed after the
  // capture ends.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "entry parse error: nested deeper than 500 levels\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["id"], "fine");
  EXPECT_EQ(ok("reflection_load_all"), Json::array());
  // The answers travel as text: writing them out must not recurse through the skipped records.
  EXPECT_FALSE(entries.dump().empty());

  // Up to the limit a record round-trips.
  Json at_limit = Json::parse(nested(kMaxRecordDepth - 1));
  // The record object is a level too: 499 arrays inside it make 500, which is allowed. The refusal
  // test below uses 500 arrays, 501 levels in all.
  ok("reflection_save",
     {{"reflection",
       {{"id", "r-500"}, {"date", "d"}, {"entryText", ""}, {"reflection", at_limit}}}});
  Json reflections = ok("reflection_load_all");
  ASSERT_EQ(reflections.size(), 1u);
  EXPECT_EQ(reflections[0]["reflection"], at_limit);
}

TEST_F(Faults, ARecordWithANumberPastADoubleIsSkippedNotFatal) {
  // The sound record shows that the listing carries on past the bad one, whose 400 nines are far
  // beyond the largest double, about 1.8e308.
  ok("entry_save", {{"entry", entry("fine", "2026-01-01")}});
  // Found by the record fuzzer: the JSON reader throws out_of_range, not a parse error, on this.
  put_sealed("entries/2026-01-02_huge.vrj", "entries/v1", "entries/v1|huge",
             R"({"id":"huge","date":"2026-01-02","text":"t","mood":)" + std::string(400, '9') +
                 R"(,"tags":[],"metrics":null})");
  ::testing::internal::CaptureStderr();
  Json entries = ok("entry_load_all");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("entry parse error"), std::string::npos);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["id"], "fine");
}

TEST_F(Faults, SavingARecordNestedTooDeepIsRefusedNamingTheCommand) {
  const auto before = snapshot(vault());
  // One value far past the limit, one past it by a single level, and one where the depth sits
  // further in: entry and metrics add two levels to 600 arrays.
  struct Case {
    const char* cmd;
    std::string args;  // parsed, never built by copying (copies recurse)
  } cases[] = {
      {"reflection_save",
       R"({"reflection":{"id":"r","date":"d","entryText":"","reflection":)" + nested(60000) + "}}"},
      {"reflection_save", R"({"reflection":{"id":"r","date":"d","entryText":"","reflection":)" +
                              nested(kMaxRecordDepth) + "}}"},
      {"entry_save",
       R"({"entry":{"id":"e","date":"2026-01-01","text":"t","mood":3,"tags":[],"metrics":{"wordCount":1,)"
       R"("valence":0,"selfFocus":0,"intensity":0,"futureRatio":0,"richness":0,"extra":)" +
           nested(600) + "}}}"},
  };
  for (const auto& c : cases) {
    std::string e = err(c.cmd, Json::parse(c.args));
    EXPECT_NE(e.find(c.cmd), std::string::npos) << e;
    EXPECT_NE(e.find("nested deeper than 500 levels"), std::string::npos) << e;
  }
  // Equal snapshots also rule out half-written or temporary files left by the refused saves.
  EXPECT_EQ(snapshot(vault()), before);
}

TEST_F(Faults, SpecialFilesNeverHangOrFailTheJournal) {
  ok("entry_save", {{"entry", entry("fine", "2026-01-01")}});
  ok("reflection_save",
     {{"reflection", {{"id", "r"}, {"date", "d"}, {"entryText", ""}, {"reflection", 1}}}});
  const fs::path e = vault() / "entries";
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
  ASSERT_EQ(::mkfifo((e / "2026-01-02_fifo.vrj").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", e / "2026-01-03_zero.vrj");
  fs::create_symlink(e / "nowhere", e / "2026-01-04_dangling.vrj");
  fs::create_directory(e / "2026-01-05_dir.vrj");
  {
    // Larger than any record, without using the disk.
    write_file(e / "2026-01-06_huge.vrj", "");
    // resize_file leaves a hole, so the file reports 268435457 bytes while taking almost no space.
    // That is one byte past the 256 MiB limit.
    fs::resize_file(e / "2026-01-06_huge.vrj", kMaxRecordBytes + 1);
  }
  ASSERT_EQ(::mkfifo((vault() / "reflections" / "fifo.vrj").c_str(), 0600), 0);

  ::testing::internal::CaptureStderr();
  Json listed = promptly("entry_load_all", [&] { return ok("entry_load_all"); });
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(listed.size(), 1u);
  for (const char* line : {"entry read error in 2026-01-02_fifo.vrj: not a regular file\n",
                           "entry read error in 2026-01-03_zero.vrj: a symbolic link, which the "
                           "vault does not follow\n",
                           "entry read error in 2026-01-04_dangling.vrj: a symbolic link, which "
                           "the vault does not follow\n",
                           "entry read error in 2026-01-05_dir.vrj: Is a directory (os error 21)\n",
                           "entry read error in 2026-01-06_huge.vrj: larger than any record "
                           "(268435457 bytes, the limit is 268435456)\n"})
    EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(promptly("reflection_load_all", [&] { return ok("reflection_load_all"); }).size(), 1u);

  // Single-file stores and the files an unlock reads answer at once with an error.
  ASSERT_EQ(::mkfifo((vault() / "todos.vrj").c_str(), 0600), 0);
  EXPECT_EQ(promptly("todos_load", [&] { return err("todos_load"); }), "io: not a regular file");
  ok("vault_lock");
  // An unreadable key file does not stop the unlock; the session just has no API key.
  ASSERT_EQ(::mkfifo((vault() / "api_key.vrj").c_str(), 0600), 0);
  promptly("unlock with a FIFO key file", [&] {
    return ok("vault_unlock", {{"passphrase", "correct horse"}});
  });
  EXPECT_EQ(state.get_api_key(), std::nullopt);
  ok("vault_lock");
  // Moved aside instead of deleted: the next step needs the real sentinel back so that the
  // manifest is the only thing wrong.
  fs::rename(e / ".sentinel", vault() / "sentinel.bak");
  ASSERT_EQ(::mkfifo((e / ".sentinel").c_str(), 0600), 0);
  EXPECT_EQ(promptly("unlock with a FIFO sentinel",
                     [&] {
                       return err("vault_unlock", {{"passphrase", "x"}});
                     }),
            "io: not a regular file");
  fs::remove(e / ".sentinel");
  fs::rename(vault() / "sentinel.bak", e / ".sentinel");
  fs::rename(vault() / "vault.json", vault() / "vault.bak");
  // A manifest that is no regular file is answered as absent, with a different message from the
  // one for a missing manifest further down.
  ASSERT_EQ(::mkfifo((vault() / "vault.json").c_str(), 0600), 0);
  EXPECT_EQ(promptly("unlock with a FIFO manifest",
                     [&] {
                       return err("vault_unlock", {{"passphrase", "x"}});
                     }),
            "vault: no vault.json at this location");
}

TEST_F(Faults, UnreadableRecordsAreReportedByNameAndReasonOnly) {
  ok("entry_save", {{"entry", entry("a", "2026-01-01", "my secret words")}});
  ok("reflection_save",
     {{"reflection", {{"id", "r-1"}, {"date", "d"}, {"entryText", "secret"}, {"reflection", 1}}}});
  // The bytes are sound, only the name differs. The id in the file name goes into the associated
  // data, so a copy under the id moved does not open; r-2 below fails the same way.
  fs::copy_file(vault() / "entries" / "2026-01-01_a.vrj",
                vault() / "entries" / "2026-01-02_moved.vrj");
  // 5 bytes, under the 40 a record needs at least.
  write_file(vault() / "entries" / "2026-01-03_cut.vrj", "short");
  // Sealed correctly, but the text stops inside a string after 24 bytes, so the parser reports the
  // end as byte 25.
  put_sealed("entries/2026-01-04_p.vrj", "entries/v1", "entries/v1|p",
             "{\"id\":\"p\",\"text\":\"secret");
  fs::copy_file(vault() / "reflections" / "r-1.vrj", vault() / "reflections" / "r-2.vrj");

  // Before any listing of this session the command lists for itself.
  ::testing::internal::CaptureStderr();
  Json report = ok("vault_unreadable");
  ::testing::internal::GetCapturedStderr();
  std::map<std::string, std::string> by_name;
  for (const auto& item : report) {
    // Exactly store, name and reason: a further field could carry content.
    EXPECT_EQ(item.size(), 3u) << item;
    by_name[item["store"].get<std::string>() + "/" + item["name"].get<std::string>()] =
        item["reason"];
  }
  EXPECT_EQ(by_name, (std::map<std::string, std::string>{
                         {"entries/2026-01-02_moved.vrj",
                          "crypto: decryption failed (wrong key, or file tampered with)"},
                         {"entries/2026-01-03_cut.vrj", "crypto: ciphertext too short"},
                         {"entries/2026-01-04_p.vrj", "syntax error at byte 25"},
                         {"reflections/r-2.vrj",
                          "crypto: decryption failed (wrong key, or file tampered with)"}}));
  // The word stands in the entry, in the reflection and in the cut JSON. A JSON library's own
  // message tends to quote what it last read, so the reason gives only a position.
  EXPECT_EQ(report.dump().find("secret"), std::string::npos);

  // The report follows the latest listing.
  fs::remove(vault() / "entries" / "2026-01-02_moved.vrj");
  ::testing::internal::CaptureStderr();
  ok("entry_load_all");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok("vault_unreadable").size(), 3u);
  ok("vault_lock");
  EXPECT_EQ(err("vault_unreadable"), "locked");
}

TEST_F(Faults, AMissingManifestWithRecordsIsRefusedTouchingNothing) {
  // Only side stores: no entry that could hint at what is lost.
  ok("todos_save", {{"json", "[\"buy bread\"]"}});
  ok("vault_lock");
  const std::string manifest = read_file(vault() / "vault.json");
  fs::remove(vault() / "vault.json");
  // fs::exists follows links, so a dangling one looks the same as no file, though something is
  // there under that name. Both must be refused: an unlock that created a vault here would write a
  // manifest with a new key, and the old records could no longer be opened.
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "missing");
    if (dangling) fs::create_symlink(vault() / "gone.json", vault() / "vault.json");
    // Taken after the link is made, so the link itself has to survive as well.
    const auto before = snapshot(vault());
    EXPECT_EQ(err("vault_unlock", {{"passphrase", "anything"}}),
              "vault: vault.json is missing from " + vault().string() +
                  ", but the vault's sealed records are still there. Nothing was changed: restore "
                  "vault.json from a backup of that folder to open them");
    EXPECT_EQ(snapshot(vault()), before);
    EXPECT_EQ(ok("vault_status"), false);
  }
  // The link goes first, as an ordinary write would follow it and create gone.json.
  fs::remove(vault() / "vault.json");
  write_file(vault() / "vault.json", manifest);
  unlock();
  EXPECT_EQ(ok("todos_load"), "[\"buy bread\"]");
}

TEST_F(Faults, LeftoverTemporariesAreSweptOnOpenAndWipe) {
  ok("entry_save", {{"entry", entry("a", "2026-01-01")}});
  ok("vault_lock");
  // Names count as the vault's own when they begin with a dot and end in .tmp- and six letters or
  // digits. The others each miss a part: no leading dot, three characters, an underscore, no such
  // ending.
  const std::vector<std::string> ours = {".vault.json.tmp-Ab12Cd", ".todos.vrj.tmp-zzzzzz",
                                         "entries/.2026-01-01_a.vrj.tmp-000000",
                                         "reflections/.r.vrj.tmp-QwErTy"};
  const std::vector<std::string> not_ours = {"notes.tmp-abcdef", ".short.tmp-abc",
                                             "entries/.x.tmp-ab_cde", "mine.txt"};
  fs::create_directories(vault() / "reflections");
  for (const auto& f : ours) write_file(vault() / f, std::string(1000, 'x'));
  for (const auto& f : not_ours) write_file(vault() / f, "keep");
  unlock();
  for (const auto& f : ours) EXPECT_FALSE(fs::exists(vault() / f)) << f;
  for (const auto& f : not_ours) EXPECT_TRUE(fs::exists(vault() / f)) << f;
  EXPECT_EQ(ok("entry_load_all").size(), 1u);

  // Planted while the vault is open, after the sweep at unlock, so only the wipe can have removed
  // it.
  write_file(vault() / ".vault.json.tmp-Ab12Cd", "{}");
  ok("vault_wipe");
  EXPECT_FALSE(fs::exists(vault() / ".vault.json.tmp-Ab12Cd"));
  EXPECT_TRUE(fs::exists(vault() / "notes.tmp-abcdef"));
}

TEST_F(Faults, ASecondHolderOfTheVaultIsTurnedAway) {
  // A second state in the same process with the same HOME, so the lock must tell holders apart and
  // not just processes.
  AppState other{no_servers()};
  auto unlock_other = [&] {
    return dispatch(other, command_table(), "vault_unlock", {{"passphrase", "correct horse"}});
  };
  Answer busy = unlock_other();
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.error, "vault: vault is open in another process");
  // A wrong try while open, and a re-unlock, keep this holder's lock.
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "wrong"}}), "vault: wrong passphrase");
  unlock();
  EXPECT_FALSE(unlock_other().ok);
  ok("vault_lock");
  EXPECT_TRUE(unlock_other().ok);
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "correct horse"}}),
            "vault: vault is open in another process");
}

TEST(VaultLock, TwoHostProcessesNeverShareAVault) {
  TempDir home;
  const std::string none = "http://127.0.0.1:9";
  // Two first unlocks at once, under different passphrases: one creates the vault, the other is
  // turned away, and only the first passphrase opens it afterwards.
  hostnet::Host a(home.path().string(), none, none, none),
      b(home.path().string(), none, none, none);
  // Both are sent before either answer is awaited, or the first would be done before the second
  // began. Either may win, so the checks from here on are written in terms of winner and loser.
  long ia = a.send("vault_unlock", {{"passphrase", "alpha"}});
  long ib = b.send("vault_unlock", {{"passphrase", "beta"}});
  Json ra = a.wait(ia), rb = b.wait(ib);
  const bool a_won = ra.contains("ok");
  Json& loser = a_won ? rb : ra;
  // Exactly one of the two may succeed; both or neither ends the test.
  ASSERT_NE(a_won, rb.contains("ok")) << ra.dump() << rb.dump();
  EXPECT_EQ(loser.value("err", ""), "vault: vault is open in another process") << loser.dump();
  hostnet::Host& winner = a_won ? a : b;
  hostnet::Host& turned_away = a_won ? b : a;
  const std::string right = a_won ? "alpha" : "beta", wrong = a_won ? "beta" : "alpha";
  EXPECT_TRUE(winner
                  .call("entry_save", {{"entry",
                                        {{"id", "x"},
                                         {"date", "2026-01-01"},
                                         {"text", "t"},
                                         {"mood", 3},
                                         {"tags", Json::array()}}}})
                  .contains("ok"));

  // Released by lock; then the other process gets in, with the winner's passphrase only.
  EXPECT_TRUE(winner.call("vault_lock").contains("ok"));
  // wrong is the passphrase this process itself tried first, so the lost race left no trace of it
  // in the vault.
  EXPECT_EQ(turned_away.call("vault_unlock", {{"passphrase", wrong}}).value("err", ""),
            "vault: wrong passphrase");
  EXPECT_TRUE(turned_away.call("vault_unlock", {{"passphrase", right}}).contains("ok"));
  // The winner's entry is there, so both processes work on the same folder.
  EXPECT_EQ(turned_away.call("entry_load_all")["ok"].size(), 1u);
  EXPECT_EQ(winner.call("vault_unlock", {{"passphrase", right}}).value("err", ""),
            "vault: vault is open in another process");
}
