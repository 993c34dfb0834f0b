/*
 * Runs the backup commands against a real vault in the test's own home folder and checks what is
 * left on disk, who may unlock it and which error text comes back. Backup fills a small unlocked
 * vault; Following builds on it with four dated archives, for passphrase changes and re-seals that
 * the archives must follow. The helpers at the top judge an archive by content: read_backup gives
 * its members, its own vault.json gives the keys, and each entry or reflection is then tried under
 * them. One test forks children and kills them mid-work, and the last needs no vault, since it
 * only feeds names to the rotation rule.
 */
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "crypto/crypto.hpp"
#include "keep/backup.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/keywrap.hpp"
#include "vault/manifest.hpp"
#include "vault/rekey.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

// Local noon on a given day, as the clock would read it.
Clock::time_point noon(int y, unsigned m, unsigned d) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so noon(2026, 2, 1) fills in 126, 1 and 1.
  tm.tm_year = y - 1900;
  tm.tm_mon = static_cast<int>(m) - 1;
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = 12;
  // A negative value leaves it to mktime to work out whether daylight saving time applies on that
  // day.
  tm.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&tm));
}

// Copies the raw bytes, so the result outlives the struct of derived keys it was taken from, as
// data_key needs.
Key32 copy_key(const Key32& k) {
  Key32 out;
  std::memcpy(out.data(), k.data(), out.size());
  return out;
}

// Whether every sealed record of the archive (sentinel, entries, reflections) opens under `key`.
bool records_open_under(const std::vector<std::pair<std::string, std::string>>& files,
                        const Key32& key) {
  // Counted so that an archive with no sealed records answers false instead of passing because
  // nothing failed.
  int records = 0;
  for (const auto& [path, bytes] : files) {
    std::string label, aad;
    // The sentinel must be tested before the general entries/ prefix, which it also matches; there
    // it would be given an entry's associated data and fail to open.
    if (path == "entries/.sentinel") {
      label = "entries/v1";
      aad = "sentinel/v1";
    } else if (path.starts_with("entries/")) {
      label = "entries/v1";
      // The associated data carries the record's id, taken from the file name after the 8
      // characters of "entries/". It must match what was used at sealing, or the record does not
      // open even under the right key.
      aad = "entries/v1|" + std::string(entry_id_from_file_name(path.substr(8)));
    } else if (path.starts_with("reflections/")) {
      label = "reflections/v1";
      // 12 is the length of "reflections/" and 4 that of ".vrj": the 18 characters of
      // "reflections/r1.vrj" leave substr(12, 2), which is "r1".
      aad = "reflections/v1|" + path.substr(12, path.size() - 12 - 4);
    } else {
      // vault.json and members of other folders are passed over: they neither count as records nor
      // make the answer false.
      continue;
    }
    ++records;
    // Entries and reflections are sealed under different subkeys of the one data key, picked by
    // label.
    Key32 sub = derive_subkey(key, label);
    if (!open_sealed(sub, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), aad))
      return false;
  }
  return records > 0;
}

// Whether the archive opens with the passphrase: its vault.json gives a key every record opens
// under.
bool archive_opens(const fs::path& archive, const std::string& passphrase) {
  // An archive that cannot be read, or whose manifest does not parse, fails the test here as well
  // as answering false. So a caller that expects false for an old passphrase cannot pass on the
  // strength of a torn archive.
  auto files = read_backup(archive);
  EXPECT_TRUE(files) << archive << ": " << files.error().text();
  if (!files) return false;
  // Relies on vault.json being the first member of the archive.
  auto m = parse_manifest(files->front().second);
  EXPECT_TRUE(m) << archive;
  if (!m) return false;
  auto keys = derive_vault_keys(passphrase, *m);
  // A wrong passphrase may show as a failed derivation or as keys that open nothing; both give
  // false.
  return keys && records_open_under(*files, keys->data);
}

// Whether any record of the archive opens under `key`.
bool any_record_under(const fs::path& archive, const Key32& key) {
  // Unlike archive_opens, an unreadable archive just answers false here, so false alone does not
  // show that the archive was intact.
  auto files = read_backup(archive);
  if (!files) return false;
  for (const auto& f : *files) {
    // Only members under entries/ are tried, the sentinel among them.
    if (f.first == "vault.json" || !f.first.starts_with("entries/")) continue;
    // records_open_under stops at the first failure, so each record goes in as a list of its own.
    // Given the whole list, one record under the new key would hide others still under the old
    // one.
    std::vector<std::pair<std::string, std::string>> one{f};
    if (records_open_under(one, key)) return true;
  }
  return false;
}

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
    // Plain text that is not a sealed record: a backup must leave it out, and a restore must leave
    // it in place.
    write_file(vault() / "pending_floats.jsonl", "{\"text\":\"unsent\"}\n");
  }
  fs::path backups() const { return home.home() / "Veyra-backups"; }
  // Every file of the vault that a backup holds, with its bytes.
  std::map<std::string, std::string> sealed_files() const {
    // Keyed by path relative to the vault, so two snapshots compare with one == whatever order the
    // directory walk gives.
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(vault())) {
      std::string rel = e.path().lexically_relative(vault());
      // The suffixes match at any depth, so photos under attachments/ are included too.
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
  // Map equality works both ways: a missing, an extra and an altered member each fail it.
  EXPECT_TRUE(in_archive == sealed_files()) << "the archive does not hold exactly the sealed files";
  const std::string raw = read_file(backups() / name);
  for (const char* plain : {"entry 0", "unsent", "[1,2]"})
    EXPECT_EQ(raw.find(plain), std::string::npos) << plain;
  // Exact comparison, not a minimum: the archive is readable and writable by its owner alone, and
  // the folder below is open to its owner alone.
  EXPECT_EQ(fs::status(backups() / name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(backups()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Backup, RestoreBringsBackEveryRecordByteForByteAndKeepsTheCurrentVaultFirst) {
  const Json then_entries = ok("entry_load_all");
  // Taken before the backup, because the archive has to equal the vault at this moment and not
  // after the edits below.
  const auto then_files = sealed_files();
  std::string name = ok("vault_backup_now");

  // Afterwards: an entry deleted, one added.
  ok("entry_delete", {{"id", "e3"}, {"date", "2025-05-13"}});
  ok("entry_save", {{"entry", entry("late", "2025-06-01", "after the backup")}});
  const Json now_entries = ok("entry_load_all");
  // The second reference point: the state just before the restore, which the copy kept by the
  // restore must reproduce.
  const auto now_files = sealed_files();

  // The name is looked up among the backups and not followed as a path, so one that climbs out of
  // the folder is simply unknown.
  EXPECT_EQ(err("vault_backup_restore", {{"name", "../Veyra/vault.json"}}),
            "vault: backup: no backup named ../Veyra/vault.json");
  EXPECT_EQ(ok("vault_backup_restore", {{"name", name}}), nullptr);
  EXPECT_EQ(ok("vault_status"), false)
      << "a restore locks: the archive opens with its own passphrase";
  EXPECT_TRUE(sealed_files() == then_files) << "the restored files differ from the archived ones";
  // This file was never in the archive, so finding it unchanged shows that the restore carries
  // over what it does not replace.
  EXPECT_EQ(read_file(vault() / "pending_floats.jsonl"), "{\"text\":\"unsent\"}\n");
  unlock("correct horse");
  EXPECT_EQ(ok("entry_load_all"), then_entries);
  EXPECT_EQ(ok("todos_load"), "[1,2]");

  // The vault as it stood before the restore was kept, and restores too.
  Json names = ok("vault_backups");
  ASSERT_EQ(names.size(), 2u);
  // The restore's own copy is expected at the front of the list, ahead of the archive made
  // earlier.
  std::string kept = names[0];
  EXPECT_NE(kept.find("before-restore"), std::string::npos) << kept;
  ok("vault_backup_restore", {{"name", kept}});
  EXPECT_TRUE(sealed_files() == now_files)
      << "the kept copy differs from the vault before the restore";
  unlock("correct horse");
  EXPECT_EQ(ok("entry_load_all"), now_entries);
  // Looks in the folder that contains the vault, where a restore's staging folder would otherwise
  // remain.
  for (const auto& e : fs::directory_iterator(home.home()))
    EXPECT_EQ(e.path().filename().string().find(".restore-"), std::string::npos)
        << "staging left behind";
}

TEST_F(Backup, TheRestoredFolderStaysThisProcesssUntilItsNextUnlock) {
  std::string name = ok("vault_backup_now");
  ok("vault_backup_restore", {{"name", name}});
  // Another process (its own state, its own descriptor on the folder) finds the vault held.
  AppState other{no_servers()};
  // Tries a real unlock with the right passphrase, so a refusal can only come from the lock on the
  // folder. Once it succeeds, `other` holds the vault, which is why that call comes last.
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
  // Three places that matter: byte 3 lies in the opening line, the middle falls among the members,
  // and the last byte belongs to the closing hash.
  for (std::size_t at : {std::size_t{3}, raw.size() / 2, raw.size() - 1}) {
    std::string bad = raw;
    // XOR with a nonzero value always changes the byte, so no round can write back an intact
    // archive.
    bad[at] ^= 0x20;
    write_file(backups() / name, bad);
    EXPECT_EQ(err("vault_backup_restore", {{"name", name}}),
              "vault: backup: the archive is damaged");
  }
  // Cutting 40 bytes takes the 32-byte hash, the 4-byte end mark and the last 4 bytes before it.
  write_file(backups() / name, raw.substr(0, raw.size() - 40));
  EXPECT_EQ(err("vault_backup_restore", {{"name", name}}), "vault: backup: the archive is damaged");
  EXPECT_TRUE(sealed_files() == before) << "a refused restore changed the vault";
  // The session is still open: a refusal must come before the point where a restore locks the
  // vault.
  EXPECT_EQ(ok("vault_status"), true);
  EXPECT_EQ(ok("vault_backups").size(), 1u) << "a refused restore keeps no extra archive";
}

// Photos make a vault larger than any one file it may hold; the archive of it is larger still.
TEST_F(Backup, AVaultLargerThanAnyOneFileIsBackedUpFollowedAndRestored) {
  // Sparse photo files, each its number then zeros: cheap to make, real bytes once archived, and
  // checked whole without keeping a copy.
  constexpr std::uintmax_t kPhoto = std::uintmax_t{30} << 20;
  // Division rounds down, so one more photo takes the total past the limit. Were the limit 100
  // MiB, 100 / 30 gives 3 and four photos make 120 MiB.
  const int photos = static_cast<int>(kMaxRecordBytes / kPhoto) + 1;
  auto photo = [](int i) {
    // 31 letters and one digit make a 32-character name; the single digit allows for at most ten
    // photos.
    return fs::path("attachments") / (std::string(31, 'a') + char('0' + i) + ".vrj");
  };
  fs::create_directories(vault() / "attachments");
  for (int i = 0; i < photos; ++i) {
    write_file(vault() / photo(i), "photo " + std::to_string(i));
    // Growing the file fills it with zeros after the text. The write has to come first, as the
    // resize then sets the final length.
    fs::resize_file(vault() / photo(i), kPhoto);
  }
  auto photos_as_made = [&] {
    for (int i = 0; i < photos; ++i) {
      if (!fs::exists(vault() / photo(i))) return false;
      const std::string bytes = read_file(vault() / photo(i));
      const std::string head = "photo " + std::to_string(i);
      // Three checks together cover the whole file: its length, its number at the start, and
      // nothing but zeros after that.
      if (bytes.size() != kPhoto || !bytes.starts_with(head) ||
          bytes.find_first_not_of('\0', head.size()) != std::string::npos)
        return false;
    }
    return true;
  };
  // The other records (vault.json is rewritten by a passphrase change).
  auto records = [&] {
    auto m = sealed_files();
    // Photos are left out because photos_as_made checks them, and holding a second copy of each
    // would be costly.
    std::erase_if(m, [](const auto& f) {
      return f.first == "vault.json" || f.first.starts_with("attachments/");
    });
    return m;
  };
  const auto then = records();
  const Json then_entries = ok("entry_load_all");
  const std::string name = ok("vault_backup_now");
  // Shows that the limit for one record is not applied to the archive as a whole.
  EXPECT_GT(fs::file_size(backups() / name), kMaxRecordBytes);

  // The archive follows a new passphrase, rewritten whole.
  ok("vault_change_passphrase", {{"current", "correct horse"}, {"next", "newer"}});
  EXPECT_EQ(ok("vault_backups"), Json::array({name}));

  // Three kinds of difference for the restore to undo: a photo gone, a photo with other content
  // and an entry deleted.
  fs::remove(vault() / photo(0));
  write_file(vault() / photo(1), "changed");
  ok("entry_delete", {{"id", "e3"}, {"date", "2025-05-13"}});
  // Makes sure the check can fail, so that its success after the restore means something.
  ASSERT_FALSE(photos_as_made());
  EXPECT_EQ(ok("vault_backup_restore", {{"name", name}}), nullptr);
  EXPECT_TRUE(photos_as_made()) << "the restored photos differ from the archived ones";
  EXPECT_TRUE(records() == then) << "the restored records differ from the archived ones";
  // The backup was made under the old passphrase, yet the new one opens it, because the change
  // rewrote the archive.
  unlock("newer");
  EXPECT_EQ(ok("entry_load_all"), then_entries);
}

// A member larger than any vault file is refused from its header, before its bytes are read.
TEST_F(Backup, AnArchiveMemberLargerThanAnyVaultFileIsRefused) {
  ok("vault_backup_now");
  const auto before = sealed_files();
  // Writes v in n bytes, lowest byte first: le(10, 4) gives 0a 00 00 00.
  auto le = [](std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  const std::string manifest = read_file(vault() / "vault.json");
  const std::string photo = "attachments/" + std::string(32, 'b') + ".vrj";
  const fs::path archive = backups() / "veyra-2020-01-01-120000.vbak";
  // Each member is a 4-byte name length, the name, an 8-byte size and then the bytes. The second
  // member here declares one byte more than the limit.
  write_file(archive, "VEYRA-BACKUP 1\n" + le(10, 4) + "vault.json" + le(manifest.size(), 8) +
                          manifest + le(photo.size(), 4) + photo + le(kMaxRecordBytes + 1, 8));
  // Adds as many zero bytes as the header declares, plus 4 for the end mark and 32 for the hash.
  // The file is then long enough for its own claims, so the refusal comes from the size rule and
  // not from a short file.
  fs::resize_file(archive, fs::file_size(archive) + kMaxRecordBytes + 1 + 4 + 32);  // sparse
  EXPECT_EQ(
      err("vault_backup_restore", {{"name", archive.filename().string()}}),
      "vault: backup: the archive is damaged (" + photo + " is larger than any file of a vault)");
  EXPECT_TRUE(sealed_files() == before);
  EXPECT_EQ(ok("vault_backups").size(), 2u) << "a refused restore keeps no copy";
}

TEST_F(Backup, DailyRunsOncePerDay) {
  Json first = ok("vault_backup_daily");
  ASSERT_TRUE(first.is_string());
  // Null means that today's archive already exists; the first call answered with a name.
  EXPECT_EQ(ok("vault_backup_daily"), nullptr);
  EXPECT_EQ(ok("vault_backups").size(), 1u);
}

TEST_F(Backup, AFailedBackupIsReported) {
  // An ordinary file on the folder's path makes it impossible to create the folder.
  write_file(backups(), "a file where the folder should be");
  EXPECT_TRUE(err("vault_backup_daily").starts_with("io: ")) << "never skipped silently";
  EXPECT_TRUE(err("vault_backup_now").starts_with("io: "));
}

// An archive is written as it is made: a record that cannot be read partway leaves neither an
// archive nor its temporary behind.
TEST_F(Backup, ABackupCutShortByAnUnreadableRecordLeavesNothing) {
  ok("vault_backup_now");
  const auto before = ok("vault_backups");
  // A directory with a record's name passes the listing by suffix but cannot be read as a file.
  // Unlike removed permissions, this also fails when the tests run as root.
  fs::create_directories(vault() / "entries" / "2025-06-30_zz.vrj");  // listed, not readable
  EXPECT_FALSE(err("vault_backup_now").empty());
  EXPECT_EQ(ok("vault_backups"), before);
  // Reads the folder directly instead of asking vault_backups, so a leftover temporary would show
  // up as an extra name.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(backups())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{before[0].get<std::string>()});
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
  // Must exist beforehand, or its absence after the wipe would prove nothing.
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

TEST_F(Backup, AKilledBackupsTemporaryIsSweptAtUnlockAndBeforeEachBackup) {
  const std::string name = ok("vault_backup_now");
  // A backup's temporary is a dot, the archive's full name, ".tmp-" and six characters. The file
  // below has the same shape around a name that is not an archive's, and so must stay.
  const fs::path left = backups() / ("." + name + ".tmp-Xy12Zq");
  const fs::path theirs = backups() / ".notes.txt.tmp-abcdef";
  write_file(left, "half an archive");
  write_file(theirs, "not ours");
  ok("vault_lock");
  unlock();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(theirs)) << "only our own temporaries go";
  // Puts the same leftover back to test the second trigger: the first sweep came with the unlock,
  // this one comes with the next backup.
  write_file(left, "half an archive");
  ok("vault_backup_now");
  EXPECT_FALSE(fs::exists(left));
}

TEST_F(Backup, AChosenBackupsFolderKeepsTheUsersOtherFilesThroughAWipe) {
  const fs::path chosen = home.home() / "drive" / "backups";
  ok("vault_backups_folder_set", {{"dir", chosen.string()}});
  EXPECT_EQ(ok("vault_backups_folder"), (Json{{"dir", chosen.string()}, {"chosen", true}}));
  std::string name = ok("vault_backup_now");
  EXPECT_TRUE(fs::exists(chosen / name));
  // With another folder chosen, the default one is not even created.
  EXPECT_FALSE(fs::exists(backups()));
  write_file(chosen / "notes.txt", "the user's own");
  ok("vault_wipe");
  EXPECT_FALSE(fs::exists(chosen / name));
  EXPECT_EQ(read_file(chosen / "notes.txt"), "the user's own");
}

// An archive's bytes as the format lays them out, with a seal of integrity that verifies.
std::string encode_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  auto le = [](std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  // Opening line, members, a zero name length as end mark, then the hash. It must stay in step
  // with what read_backup accepts.
  std::string out = "VEYRA-BACKUP 1\n";
  for (const auto& [p, b] : files) out += le(p.size(), 4) + p + le(b.size(), 8) + b;
  out += le(0, 4);
  unsigned char hash[32];
  // An unkeyed 32-byte hash over all that precedes it, end mark included. As it needs no secret,
  // altered archives can be given a valid one and so get past the damage check to the later
  // refusals.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(out.data()),
                     out.size(), nullptr, 0);
  return out + std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

TEST_F(Backup, ArchivesThatWouldLockTheUserOutAreRefusedBeforeAnythingIsWritten) {
  const std::string name = ok("vault_backup_now");
  auto files = *read_backup(backups() / name);
  const auto before = sealed_files();
  // `files` builds the members when the case runs, and an empty `error` means that only the start
  // of the message is compared.
  struct Case {
    const char* what;
    std::function<std::vector<std::pair<std::string, std::string>>()> files;
    std::string error;
  };
  const std::string other = "veyra-2020-01-01-120000.vbak";
  const std::vector<Case> cases = {
      {"another vault's",
       [&] {
         // Each case alters its own copy, so the changes do not pile up from one case to the next.
         auto f = files;
         Json m = Json::parse(f.front().second);
         m["created_at"] = "2020-01-01T00:00:00.000+00:00";
         f.front().second = m.dump(2);
         return f;
       },
       "vault: backup: " + other +
           " is another vault's archive (created 2020-01-01T00:00:00.000+00:00, this vault " +
           Json::parse(read_file(vault() / "vault.json"))["created_at"].get<std::string>() +
           "); nothing was restored"},
      {"a doubled member",
       [&] {
         auto f = files;
         // Repeats the name of an existing member with different bytes, so it would be unclear
         // which of the two to restore.
         f.emplace_back(f[2].first, "a second copy");
         return f;
       },
       "vault: backup: the archive holds " + files[2].first + " twice"},
      {"an unreadable vault.json",
       [&] {
         auto f = files;
         f.front().second = "{\"format_version\": 1}";
         return f;
       },
       "vault: backup: the archive's vault.json is unreadable"},
      {"a derivation no one can pay",
       [&] {
         auto f = files;
         Json m = Json::parse(f.front().second);
         // 4u << 20 is 4194304. The refusal has to come from reading the manifest, before a
         // derivation at that cost is tried.
         m["kdf"]["m_cost"] = 4u << 20;
         f.front().second = m.dump(2);
         return f;
       },
       ""},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, so the folder holds two archives throughout: the good
    // one and this one.
    write_file(backups() / other, encode_archive(c.files()));
    const std::string e = err("vault_backup_restore", {{"name", other}});
    if (!c.error.empty()) {
      EXPECT_EQ(e, c.error) << c.what;
    } else {
      EXPECT_TRUE(e.starts_with("vault: backup: the archive's vault.json asks for costs")) << e;
    }
    EXPECT_EQ(ok("vault_status"), true) << c.what;
    EXPECT_TRUE(sealed_files() == before) << c.what;
    EXPECT_EQ(ok("vault_backups").size(), 2u) << c.what << ": a refused restore keeps no copy";
  }
}

TEST_F(Backup, ARestoreInASyncedFolderKeepsTheSynchronizersMarkers) {
  fs::create_directories(vault() / ".stfolder");
  write_file(vault() / ".stignore", "(?d).DS_Store\n");
  fs::create_directories(vault() / ".stversions" / "entries");
  // Ends in .vrj like a record but lies in the synchronizer's folder, so a restore that went by
  // suffix alone would drop or replace it.
  write_file(vault() / ".stversions" / "entries" / "old~20260101.vrj", "an old version");
  write_file(vault() / "notes.txt", "the user's own");
  const std::string name = ok("vault_backup_now");
  ok("vault_backup_restore", {{"name", name}});
  EXPECT_TRUE(fs::is_directory(vault() / ".stfolder"));
  EXPECT_EQ(read_file(vault() / ".stignore"), "(?d).DS_Store\n");
  EXPECT_EQ(read_file(vault() / ".stversions" / "entries" / "old~20260101.vrj"), "an old version");
  EXPECT_EQ(read_file(vault() / "notes.txt"), "the user's own");
  unlock();
  EXPECT_EQ(ok("entry_load_all").size(), 12u);
}

TEST_F(Backup, FromTheGateAnArchiveChosenAnywhereComesBack) {
  const Json then = ok("entry_load_all");
  const fs::path chosen = home.home() / "usb" / "journal.vbak";
  fs::create_directories(chosen.parent_path());
  // The copy lies outside the backups folder, so the passphrase change below does not rewrite it
  // and it still opens with "correct horse".
  fs::copy_file(backups() / ok("vault_backup_now").get<std::string>(), chosen);
  ok("vault_change_passphrase", {{"current", "correct horse"}, {"next", "newer"}});
  ok("entry_save", {{"entry", entry("late", "2025-07-01", "after the backup")}});
  EXPECT_EQ(err("vault_backup_restore_file", {{"path", chosen.string()}}),
            "vault: backup: lock the vault first; an open vault restores from Settings");
  ok("vault_lock");
  EXPECT_EQ(err("vault_backup_restore_file", {{"path", "journal.vbak"}}),
            "vault_backup_restore_file: argument `path`: must be an absolute path");
  // The opening line is right and the rest is filler, so the refusal comes from the content and
  // not from the file's type.
  write_file(home.home() / "usb" / "bad.vbak",
             "VEYRA-BACKUP 1\nnot an archive at all......"
             "................................");
  EXPECT_EQ(
      err("vault_backup_restore_file", {{"path", (home.home() / "usb" / "bad.vbak").string()}}),
      "vault: backup: the archive is damaged");

  // Into the folder holding a vault: that vault is kept first, beside it.
  Json answer = ok("vault_backup_restore_file", {{"path", chosen.string()}});
  ASSERT_TRUE(answer["kept"].is_string());
  EXPECT_NE(answer["kept"].get<std::string>().find("before-restore"), std::string::npos);
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "newer"}}), "vault: wrong passphrase")
      << "the archive opens with the passphrase in force when it was written";
  unlock("correct horse");
  EXPECT_EQ(ok("entry_load_all"), then);

  // A new machine: an empty folder, nothing known of the vault.
  ok("vault_wipe");
  // Removing the vault folder and the settings leaves nothing that ties this home to the earlier
  // vault.
  fs::remove_all(vault());
  fs::remove_all(home.home() / ".config");
  answer = ok("vault_backup_restore_file", {{"path", chosen.string()}});
  // There was no vault in the folder, so there was nothing to keep.
  EXPECT_EQ(answer["kept"], nullptr);
  unlock("correct horse");
  EXPECT_EQ(ok("entry_load_all"), then);
}

// The archives of the fixture's vault on several days, the first while vault.json is format 1.
class Following : public Backup {
 protected:
  void SetUp() override {
    // The base must run first: the archives are made from its unlocked and filled vault.
    Backup::SetUp();
    with_session([&](const VaultSession& s) {
      // Four different days give four archives, a number that later tests check.
      for (unsigned day = 1; day <= 4; ++day) ASSERT_TRUE(backup_now(s.dir, noon(2026, 2, day)));
    });
    ASSERT_EQ(manifest()["format_version"], 1);
  }
  template <class F>
  void with_session(F f) {
    // An ASSERT that fails inside `f` ends only `f`. The test is marked as failed, but the result
    // here is still success and the caller goes on.
    auto r = with_open_vault(state, [&](const VaultSession& s) -> Result<void> {
      f(s);
      return {};
    });
    ASSERT_TRUE(r);
  }
  Json manifest() { return Json::parse(read_file(vault() / "vault.json")); }
  std::vector<fs::path> archives() {
    std::vector<fs::path> out;
    for (const Json& n : ok("vault_backups")) out.push_back(backups() / n.get<std::string>());
    return out;
  }
  Key32 data_key(const std::string& passphrase) {
    // Reads the manifest from disk each time, so the answer follows a change or re-seal at once
    // and needs no open session.
    auto m = parse_manifest(read_file(vault() / "vault.json"));
    auto keys = derive_vault_keys(passphrase, *m);
    EXPECT_TRUE(keys);
    // A failed derivation has already failed the test; the default key only lets the function
    // return.
    return keys ? copy_key(keys->data) : Key32();
  }
};

TEST_F(Following, APassphraseChangeRewritesEveryArchiveUnderTheNewPassphrase) {
  const auto before = ok("entry_load_all");
  ok("vault_change_passphrase", {{"current", "correct horse"}, {"next", "second"}});
  ASSERT_EQ(archives().size(), 4u);
  for (const fs::path& a : archives()) {
    EXPECT_FALSE(archive_opens(a, "correct horse")) << a << " still opens with the old passphrase";
    EXPECT_TRUE(archive_opens(a, "second")) << a;
    auto files = read_backup(a);
    // The archives began with a format 1 manifest; the change moves the vault to format 2 and
    // their manifests follow.
    EXPECT_EQ(Json::parse(files->front().second)["format_version"], 2) << a;
  }
  // Once more, from format 2; then a restored archive opens with the passphrase in force.
  ok("vault_change_passphrase", {{"current", "second"}, {"next", "third"}});
  for (const fs::path& a : archives()) {
    EXPECT_FALSE(archive_opens(a, "second")) << a;
    EXPECT_TRUE(archive_opens(a, "third")) << a;
  }
  ok("vault_backup_restore", {{"name", archives().back().filename().string()}});
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "second"}}), "vault: wrong passphrase");
  unlock("third");
  EXPECT_EQ(ok("entry_load_all"), before);
}

TEST_F(Following, AResealReplacesEveryArchiveByOneUnderTheNewKey) {
  // Must be read before the re-seal, because vault.json gives the new key afterwards.
  const Key32 retired = data_key("correct horse");
  ok("vault_reseal");
  const auto left = archives();
  ASSERT_EQ(left.size(), 1u) << "older archives hold the old key";
  EXPECT_FALSE(any_record_under(left[0], retired)) << "a record is still under the retired key";
  EXPECT_TRUE(archive_opens(left[0], "correct horse"));
  // Goes further than the check above, which uses the archive's own manifest: the records must
  // also open under the key the vault has now.
  EXPECT_TRUE(records_open_under(*read_backup(left[0]), data_key("correct horse")));
}

TEST_F(Following, AnUnlockFinishesWhatAChangeAndAResealLeftUndone) {
  // As a kill would leave them: vault.json moved on, the archives not yet.
  const auto old_archives = archives();
  std::map<fs::path, std::string> kept;
  for (const fs::path& a : old_archives) kept[a] = read_file(a);
  // Called directly and not through the command, this changes the vault and leaves the archives
  // behind. The lock and unlock that follow are what bring them up to date.
  ASSERT_TRUE(change_passphrase(state, "correct horse", "second"));
  ok("vault_lock");
  unlock("second");
  for (const fs::path& a : archives()) {
    EXPECT_FALSE(archive_opens(a, "correct horse")) << a;
    EXPECT_TRUE(archive_opens(a, "second")) << a;
  }
  // Taken after the passphrase change and before the re-seal, so it is the very key the re-seal
  // retires.
  const Key32 retired = data_key("second");
  ASSERT_TRUE(reseal_vault(state));
  ok("vault_lock");
  unlock("second");
  for (const fs::path& a : archives()) EXPECT_FALSE(any_record_under(a, retired)) << a;
  EXPECT_EQ(archives().size(), 1u);
}

// Forks a child that runs `work` on the open vault and kills it `delay` after it starts. Answers
// whether the work was done before the kill.
template <class F>
bool kill_during(F work, std::chrono::microseconds delay) {
  // The child writes one byte just before its work and the parent waits for it, so the delay is
  // counted from there and leaves out the cost of the fork.
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    char c = 1;
    (void)!write(ready[1], &c, 1);
    work();
    // _exit ends the child without running exit handlers or destructors, which belong to the
    // parent's test run.
    _exit(0);
  }
  char c;
  (void)!read(ready[0], &c, 1);
  std::this_thread::sleep_for(delay);
  // A child that has already finished stays a zombie until waitpid, so its process id cannot have
  // passed to another process.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  // A killed child did not exit by itself, so WIFEXITED is false and the answer is false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Following, KilledChangesAndResealsLoseNothingAndLeaveNoArchiveUnderAnOldSecret) {
  Json before = Json::object();
  auto everything = [&] {
    return Json{{"entries", ok("entry_load_all")},
                {"reflections", ok("reflection_load_all")},
                {"todos", ok("todos_load")}};
  };
  before = everything();
  // How long each takes here, so the kills spread over all of it.
  auto time_of = [&](auto work) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 t0);
  };
  // The timing runs do real work: they move the vault to passphrase "p0" and then to a new data
  // key, which is why the rounds start from "p0".
  const auto change_span = time_of([&] {
    ASSERT_TRUE(change_passphrase_following(state, "correct horse", "p0", Clock::now()));
  });
  const auto reseal_span = time_of([&] { ASSERT_TRUE(reseal_following(state, Clock::now())); });
  // A re-seal leaves a single archive, so three more days are added to give the kills several to
  // interrupt.
  for (unsigned day = 5; day <= 7; ++day)
    with_session(
        [&](const VaultSession& s) { ASSERT_TRUE(backup_now(s.dir, noon(2026, 2, day))); });

  std::string current = "p0";
  std::vector<std::string> old_passphrases{"correct horse"};
  std::vector<Key32> retired_keys;
  // A fixed seed repeats the same draws, though the measured spans still shift the delays from run
  // to run.
  std::mt19937 rng(2027);
  int cut_short = 0, finished = 0;
  // At least 24 rounds run. Up to 60 follow if the kills have not yet both cut work short and let
  // some finish.
  for (int round = 0; round < 60 && (round < 24 || cut_short == 0 || finished == 0); ++round) {
    // Every third round, starting with round 2, is a re-seal; the others change the passphrase.
    const bool reseal = round % 3 == 2;
    const std::string next = "p" + std::to_string(round + 1);
    const Key32 key_before = data_key(current);
    const auto span = reseal ? reseal_span : change_span;
    // Whole-number division widens the range in steps: 1.5 times the span for rounds 0 to 23, 2.5
    // times for 24 to 47 and 3.5 times from 48. On a machine that has slowed down since the
    // timing, some rounds can then still finish.
    const long long spread = span.count() * (3 + round / 24 * 2) / 2;
    const auto delay = std::chrono::microseconds(rng() % (spread + 1));
    bool done = kill_during(
        [&] {
          // Called directly: the forked child has no worker threads to run an async command on.
          if (reseal)
            (void)reseal_following(state, Clock::now());
          else
            (void)change_passphrase_following(state, current, next, Clock::now());
        },
        delay);
    // Drops the parent's session, whose state dates from before the child changed the files, so
    // the next unlock starts from disk.
    ok("vault_lock");
    // Cut short: what is on disk does not yet agree (vault.json naming two keys, archives under
    // another passphrase or key than vault.json's).
    const Json m = manifest();
    bool behind = m.contains("next_wrapped_key_b64");
    for (const auto& e : fs::directory_iterator(backups())) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".vbak")) continue;
      auto files = read_backup(e.path());
      // Even right after a kill an archive must read whole, in its old form or its new one; only
      // temporaries may be partial.
      ASSERT_TRUE(files) << name << " is torn";
      Json am = Json::parse(files->front().second);
      // An archive behind the vault differs in derivation settings or in wrapped key. A killed
      // round counts as cut short only if something is behind; a kill before the first write or
      // after the last counts as neither.
      behind = behind || am["kdf"] != m["kdf"] ||
               am.value("wrapped_key_b64", "") != m.value("wrapped_key_b64", "");
    }
    (done ? finished : cut_short) += done ? 1 : behind;

    // Trying the new passphrase shows whether the change took hold before the kill. If it did not,
    // the old one must still open the vault, and either unlock also finishes the work left over.
    if (!reseal && call("vault_unlock", {{"passphrase", next}}).ok) {
      old_passphrases.push_back(current);
      current = next;
    } else {
      unlock(current);
    }
    const Key32 key_after = data_key(current);
    // Compares the keys instead of going by the kind of round, since a re-seal killed early may
    // have left the old key in force.
    if (!key_after.equals(key_before)) retired_keys.push_back(copy_key(key_before));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(everything(), before) << "round " << round;
    // Nothing may be printed while the records load, so a record skipped with a warning fails the
    // round as well.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "round " << round;
    for (const auto& e : fs::directory_iterator(backups())) {
      const std::string name = e.path().filename().string();
      // The unlock must also have swept the temporaries, so each name left here has to be an
      // archive's.
      ASSERT_TRUE(name.ends_with(".vbak")) << "left behind: " << name;
      ASSERT_TRUE(archive_opens(e.path(), current)) << "round " << round << ": " << name;
      for (const std::string& old : old_passphrases)
        ASSERT_FALSE(archive_opens(e.path(), old))
            << "round " << round << ": " << name << " opens with " << old;
      for (const Key32& k : retired_keys) {
        if (k.equals(key_after)) continue;
        ASSERT_FALSE(any_record_under(e.path(), k))
            << "round " << round << ": " << name << " holds a record under a retired key";
      }
    }
  }
  // Without these two counts the loop could pass with kills that all came too early or too late.
  EXPECT_GT(cut_short, 0) << "no kill landed inside a change or a re-seal";
  EXPECT_GT(finished, 0) << "no change or re-seal ran to its end";
}

TEST(BackupRotation, SevenDailyFourWeeklyAndRecentRestoreCopies) {
  // One archive a day through February and March 2026, two on the last day.
  std::vector<std::string> names;
  // 59 days are the 28 of February and the 31 of March 2026.
  for (int day = 0; day < 59; ++day) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 1;
    // mktime carries days past the end of the month: the 29th of February 2026 becomes 1 March,
    // and strftime then prints the corrected date.
    tm.tm_mday = 1 + day;
    tm.tm_hour = 9;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "veyra-%Y-%m-%d-090000.vbak", &tm);
    names.push_back(buf);
  }
  names.push_back("veyra-2026-03-31-180000.vbak");
  // Eleven days old on 31 March and so kept, while the copy from 1 February is 58 days old and
  // goes.
  names.push_back("veyra-2026-03-20-120000-before-restore.vbak");
  names.push_back("veyra-2026-02-01-120000-before-restore.vbak");
  names.push_back("notes.txt");
  // 31 March 2026 is a Tuesday and the seven daily days reach back to the 25th. That leaves Monday
  // 23 and Tuesday 24 of that week, so its weekly archive is the 24th's; the three weeks before it
  // end on Sundays 22, 15 and 8.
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
  // notes.txt was taken out of `kept` by hand above, so only this line shows that the rotation did
  // not list it for removal.
  EXPECT_EQ(std::count(gone.begin(), gone.end(), "notes.txt"), 0)
      << "files that are not archives are not ours";
}

}  // namespace
