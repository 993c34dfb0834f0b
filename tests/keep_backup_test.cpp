#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "keep/backup.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

class Backup : public VaultTest {
 protected:
  void SetUp() override {
    unlock();
    for (int i = 0; i < 12; ++i)
      ok("entry_save",
         {{"entry", entry("e" + std::to_string(i), "2025-05-" + std::to_string(10 + i),
                          "entry " + std::to_string(i))}});
    ok("reflection_save", {{"reflection",
                            {{"id", "r1"},
                             {"date", "2025-05-10"},
                             {"entryText", "entry 0"},
                             {"reflection", nullptr}}}});
    ok("todos_save", {{"json", "[1,2]"}});
    write_file(vault() / "pending_floats.jsonl", "{\"text\":\"unsent\"}\n");
  }
  fs::path backups() const { return home.home() / "Veyra-backups"; }
  // Every file of the vault that a backup holds, with its bytes.
  std::map<std::string, std::string> sealed_files() const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(vault())) {
      std::string rel = e.path().lexically_relative(vault());
      if (e.is_regular_file() &&
          (rel == "vault.json" || rel.ends_with(".vrj") || rel.ends_with(".sentinel")))
        m[rel] = read_file(e.path());
    }
    return m;
  }
};

TEST_F(Backup, ArchiveHoldsExactlyTheSealedFilesAndNothingInTheClear) {
  std::string name = ok("vault_backup_now");
  EXPECT_TRUE(name.starts_with("veyra-") && name.ends_with(".vbak")) << name;
  EXPECT_EQ(ok("vault_backups"), Json::array({name}));
  auto files = read_backup(backups() / name);
  ASSERT_TRUE(files) << files.error().text();
  std::map<std::string, std::string> in_archive(files->begin(), files->end());
  EXPECT_TRUE(in_archive == sealed_files()) << "the archive does not hold exactly the sealed files";
  const std::string raw = read_file(backups() / name);
  for (const char* plain : {"entry 0", "unsent", "[1,2]"})
    EXPECT_EQ(raw.find(plain), std::string::npos) << plain;
  EXPECT_EQ(fs::status(backups() / name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(backups()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Backup, RestoreBringsBackEveryRecordByteForByteAndKeepsTheCurrentVaultFirst) {
  const Json then_entries = ok("entry_load_all");
  const auto then_files = sealed_files();
  std::string name = ok("vault_backup_now");

  // Afterwards: an entry deleted, one added.
  ok("entry_delete", {{"id", "e3"}, {"date", "2025-05-13"}});
  ok("entry_save", {{"entry", entry("late", "2025-06-01", "after the backup")}});
  const Json now_entries = ok("entry_load_all");
  const auto now_files = sealed_files();

  EXPECT_EQ(err("vault_backup_restore", {{"name", "../Veyra/vault.json"}}),
            "vault: backup: no backup named ../Veyra/vault.json");
  EXPECT_EQ(ok("vault_backup_restore", {{"name", name}}), nullptr);
  EXPECT_EQ(ok("vault_status"), false)
      << "a restore locks: the archive opens with its own passphrase";
  EXPECT_TRUE(sealed_files() == then_files) << "the restored files differ from the archived ones";
  EXPECT_EQ(read_file(vault() / "pending_floats.jsonl"), "{\"text\":\"unsent\"}\n");
  unlock("correct horse");
  EXPECT_EQ(ok("entry_load_all"), then_entries);
  EXPECT_EQ(ok("todos_load"), "[1,2]");

  // The vault as it stood before the restore was kept, and restores too.
  Json names = ok("vault_backups");
  ASSERT_EQ(names.size(), 2u);
  std::string kept = names[0];
  EXPECT_NE(kept.find("before-restore"), std::string::npos) << kept;
  ok("vault_backup_restore", {{"name", kept}});
  EXPECT_TRUE(sealed_files() == now_files)
      << "the kept copy differs from the vault before the restore";
  unlock("correct horse");
  EXPECT_EQ(ok("entry_load_all"), now_entries);
  for (const auto& e : fs::directory_iterator(home.home()))
    EXPECT_EQ(e.path().filename().string().find(".restore-"), std::string::npos)
        << "staging left behind";
}

TEST_F(Backup, TheRestoredFolderStaysThisProcesssUntilItsNextUnlock) {
  std::string name = ok("vault_backup_now");
  ok("vault_backup_restore", {{"name", name}});
  // Another process (its own state, its own descriptor on the folder) finds the vault held.
  AppState other{no_servers()};
  auto busy = [&] {
    return dispatch(other, command_table(), "vault_unlock", {{"passphrase", "correct horse"}});
  };
  Answer refused = busy();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.kind, ErrorKind::VaultBusy) << refused.error;
  // A mistyped passphrase here keeps the folder held; the next good unlock takes the lock over.
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "not it"}}), "vault: wrong passphrase");
  EXPECT_EQ(busy().kind, ErrorKind::VaultBusy);
  unlock("correct horse");
  EXPECT_EQ(busy().kind, ErrorKind::VaultBusy);
  ok("vault_lock");
  EXPECT_TRUE(busy().ok) << "the lock went with the session";
}

TEST_F(Backup, ADamagedArchiveIsRefusedAndTheVaultStays) {
  std::string name = ok("vault_backup_now");
  std::string raw = read_file(backups() / name);
  const auto before = sealed_files();
  for (std::size_t at : {std::size_t{3}, raw.size() / 2, raw.size() - 1}) {
    std::string bad = raw;
    bad[at] ^= 0x20;
    write_file(backups() / name, bad);
    EXPECT_EQ(err("vault_backup_restore", {{"name", name}}),
              "vault: backup: the archive is damaged");
  }
  write_file(backups() / name, raw.substr(0, raw.size() - 40));
  EXPECT_EQ(err("vault_backup_restore", {{"name", name}}), "vault: backup: the archive is damaged");
  EXPECT_TRUE(sealed_files() == before) << "a refused restore changed the vault";
  EXPECT_EQ(ok("vault_status"), true);
  EXPECT_EQ(ok("vault_backups").size(), 1u) << "a refused restore keeps no extra archive";
}

TEST_F(Backup, DailyRunsOncePerDay) {
  Json first = ok("vault_backup_daily");
  ASSERT_TRUE(first.is_string());
  EXPECT_EQ(ok("vault_backup_daily"), nullptr);
  EXPECT_EQ(ok("vault_backups").size(), 1u);
}

TEST_F(Backup, AFailedBackupIsReported) {
  write_file(backups(), "a file where the folder should be");
  EXPECT_TRUE(err("vault_backup_daily").starts_with("io: ")) << "never skipped silently";
  EXPECT_TRUE(err("vault_backup_now").starts_with("io: "));
}

TEST_F(Backup, AWipeTakesEveryArchiveAndWhatThisMachineKeptOfTheVault) {
  std::string name = ok("vault_backup_now");
  ok("vault_backup_restore", {{"name", name}});  // leaves a before-restore archive
  unlock();
  ok("vault_backup_now");
  write_file(backups() / ("." + name + ".tmp-AbC123"), "a backup cut short");
  const fs::path cache = home.home() / ".cache" / "veyra";
  fs::create_directories(cache);
  write_file(cache / "patterns-summary.vrc", "sealed figures");
  const fs::path known = home.home() / ".config" / "veyra" / "vault-known.json";
  ASSERT_TRUE(fs::exists(known));
  ASSERT_EQ(ok("vault_backups").size(), 2u);  // a day's newest and the before-restore one

  ok("vault_wipe");
  EXPECT_FALSE(fs::exists(backups())) << "the backups folder outlived the wipe";
  EXPECT_FALSE(fs::exists(cache / "patterns-summary.vrc"));
  EXPECT_FALSE(fs::exists(known));
  // A vault made afterwards in the folder is this machine's own.
  unlock("a new start");
  EXPECT_EQ(ok("entry_load_all"), Json::array());
}

TEST_F(Backup, AChosenBackupsFolderKeepsTheUsersOtherFilesThroughAWipe) {
  const fs::path chosen = home.home() / "drive" / "backups";
  ok("vault_backups_folder_set", {{"dir", chosen.string()}});
  EXPECT_EQ(ok("vault_backups_folder"), (Json{{"dir", chosen.string()}, {"chosen", true}}));
  std::string name = ok("vault_backup_now");
  EXPECT_TRUE(fs::exists(chosen / name));
  EXPECT_FALSE(fs::exists(backups()));
  write_file(chosen / "notes.txt", "the user's own");
  ok("vault_wipe");
  EXPECT_FALSE(fs::exists(chosen / name));
  EXPECT_EQ(read_file(chosen / "notes.txt"), "the user's own");
}

// Local noon on a given day, as the clock would read it.
Clock::time_point noon(int y, unsigned m, unsigned d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = static_cast<int>(m) - 1;
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&tm));
}

TEST(BackupRotation, SevenDailyFourWeeklyAndRecentRestoreCopies) {
  // One archive a day through February and March 2026, two on the last day.
  std::vector<std::string> names;
  for (int day = 0; day < 59; ++day) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 1;
    tm.tm_mday = 1 + day;
    tm.tm_hour = 9;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "veyra-%Y-%m-%d-090000.vbak", &tm);
    names.push_back(buf);
  }
  names.push_back("veyra-2026-03-31-180000.vbak");
  names.push_back("veyra-2026-03-20-120000-before-restore.vbak");
  names.push_back("veyra-2026-02-01-120000-before-restore.vbak");
  names.push_back("notes.txt");
  auto gone = backups_to_remove(names, noon(2026, 3, 31));
  std::set<std::string> kept(names.begin(), names.end());
  for (const auto& g : gone) kept.erase(g);
  kept.erase("notes.txt");
  EXPECT_EQ(kept, (std::set<std::string>{
                      // the newest of each of the last seven days
                      "veyra-2026-03-31-180000.vbak", "veyra-2026-03-30-090000.vbak",
                      "veyra-2026-03-29-090000.vbak", "veyra-2026-03-28-090000.vbak",
                      "veyra-2026-03-27-090000.vbak", "veyra-2026-03-26-090000.vbak",
                      "veyra-2026-03-25-090000.vbak",
                      // the newest of each of the four weeks before (weeks start on Monday)
                      "veyra-2026-03-24-090000.vbak", "veyra-2026-03-22-090000.vbak",
                      "veyra-2026-03-15-090000.vbak", "veyra-2026-03-08-090000.vbak",
                      // a restore's copy of the vault younger than 28 days
                      "veyra-2026-03-20-120000-before-restore.vbak"}));
  EXPECT_EQ(std::count(gone.begin(), gone.end(), "notes.txt"), 0)
      << "files that are not archives are not ours";
}

}  // namespace
