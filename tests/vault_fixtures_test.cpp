// The committed vault folders and archives (tests/data/vaults, written once by an earlier build)
// still open as they did: a change to a stored format fails here, whatever today's code writes.
#include <algorithm>
#include <filesystem>
#include <string>

#include "support/vault_fixtures.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

// The committed fixtures are only read; every test works on a copy.
const fs::path kFixtures = fs::path(VEYRA_TEST_DATA) / "vaults";

class Fixtures : public VaultTest {
 protected:
  // The fixture as this machine's vault folder. Git keeps no modes: the copy gets the vault's own.
  void use(const std::string& name) {
    // Copying without an overwrite option fails if a file is already there, so the vault folder
    // has to be empty or absent before this call.
    fs::copy(kFixtures / name, vault(), fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(vault()))
      fs::permissions(e.path(), e.is_directory() ? fs::perms::owner_all
                                                 : fs::perms::owner_read | fs::perms::owner_write);
    // The iterator visits what is inside the folder, not the folder itself.
    fs::permissions(vault(), fs::perms::owner_all);
  }
  Json manifest() const { return Json::parse(read_file(vault() / "vault.json")); }
  // Everything the fixtures hold, as the listings answer it.
  void expect_everything() {
    Json listed = ok("entry_load_all");
    ASSERT_EQ(listed.size(), 3u);
    for (const Json& want : fixtures::entries()) {
      // Looked up by id, so the order of the listing does not matter.
      auto it = std::find_if(listed.begin(), listed.end(),
                             [&](const Json& e) { return e["id"] == want["id"]; });
      ASSERT_NE(it, listed.end()) << want["id"];
      for (const char* key : {"date", "text", "mood", "tags"}) EXPECT_EQ((*it)[key], want[key]);
      if (want.contains("metrics")) {
        EXPECT_EQ((*it)["metrics"]["wordCount"], 5);
        // 0.875 is 7/8 and exact in binary, so comparing for equality is sound.
        EXPECT_EQ((*it)["metrics"]["richness"], 0.875);
      }
    }
    Json reflections = ok("reflection_load_all");
    ASSERT_EQ(reflections.size(), 1u);
    EXPECT_EQ(reflections[0]["reflection"], fixtures::reflection()["reflection"]);
    EXPECT_EQ(ok("todos_load"), fixtures::kTodos);
    // Asked after the listings, since it reports on the latest one: nothing was skipped on the
    // way.
    EXPECT_EQ(ok("vault_unreadable"), Json::array());
  }
};

TEST_F(Fixtures, Format1OpensAndStaysFormat1) {
  use("format1");
  // The bytes are compared after a wrong try, a right one and a full listing, so none of them may
  // upgrade or rewrite the manifest.
  const std::string before = read_file(vault() / "vault.json");
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "not it"}}), "vault: wrong passphrase");
  unlock(fixtures::kPassphrase);
  expect_everything();
  EXPECT_EQ(read_file(vault() / "vault.json"), before);
}

TEST_F(Fixtures, Format2OpensOnlyWithThePassphraseItWasChangedTo) {
  use("format2");
  EXPECT_EQ(manifest()["format_version"], 2);
  EXPECT_EQ(err("vault_unlock", {{"passphrase", fixtures::kPassphrase}}),
            "vault: wrong passphrase");
  unlock(fixtures::kChangedPassphrase);
  expect_everything();
}

TEST_F(Fixtures, AReSealCutShortIsFinishedAtUnlock) {
  use("reseal-cut-short");
  // next_wrapped_key_b64 marks a re-seal that has not finished. Unlock completes it: the next key
  // is gone from the manifest and previous_wrapped_key_b64 remains. The second unlock shows that
  // the finished state opens without that help.
  ASSERT_TRUE(manifest().contains("next_wrapped_key_b64"));
  unlock(fixtures::kChangedPassphrase);
  const Json m = manifest();
  EXPECT_FALSE(m.contains("next_wrapped_key_b64"));
  EXPECT_TRUE(m.contains("previous_wrapped_key_b64"));
  expect_everything();
  ok("vault_lock");
  unlock(fixtures::kChangedPassphrase);
  expect_everything();
}

TEST_F(Fixtures, ARecordUnderTheRetiredKeyIsReadAndMovedToTheCurrentOne) {
  use("reseal-late-record");
  ASSERT_TRUE(manifest().contains("previous_wrapped_key_b64"));
  const fs::path late = vault() / "entries" / "2026-01-03_e-1767398400000.vrj";
  const std::string before = read_file(late);
  unlock(fixtures::kChangedPassphrase);
  ::testing::internal::CaptureStderr();  // the first listing notes what did not open at once
  expect_everything();
  (void)::testing::internal::GetCapturedStderr();
  // A new seal takes a new nonce, so a record sealed again differs even though its text is the
  // same. The comparison waits until the listing is done.
  EXPECT_NE(read_file(late), before) << "sealed again under the current key";
  ok("vault_lock");
  unlock(fixtures::kChangedPassphrase);
  expect_everything();
}

TEST_F(Fixtures, DamagedManifestsAreRefusedBeforeAnyRecord) {
  const struct {
    const char* fixture;
    const char* says;
  } cases[] = {
      {"format3-unknown", "unsupported vault format version 3"},
      {"wrapped-key-cut", "vault.json: wrapped key is damaged"},
  };
  for (const auto& c : cases) {
    // The fixture of the round before has to go, or use would fail on its vault.json.
    fs::remove_all(vault());
    use(c.fixture);
    const std::string before = read_file(vault() / "vault.json");
    std::string e = err("vault_unlock", {{"passphrase", fixtures::kChangedPassphrase}});
    EXPECT_NE(e.find(c.says), std::string::npos) << c.fixture << ": " << e;
    EXPECT_EQ(read_file(vault() / "vault.json"), before) << c.fixture;
    EXPECT_FALSE(ok("vault_status")) << c.fixture;
  }
}

TEST_F(Fixtures, ArchivesRestoreOrAreRefused) {
  use("format1");
  unlock(fixtures::kPassphrase);
  // This entry exists only in the vault in use: it makes four entries after the refused restore,
  // and its absence at the end, with three entries left, proves that the good archive replaced the
  // folder.
  ok("entry_save", {{"entry", entry("e-later", "2026-02-01", "written after the backup")}});
  const fs::path backups = home.home() / "Veyra-backups";
  fs::create_directories(backups);
  fs::permissions(backups, fs::perms::owner_all);

  // The damaged archive gets an ordinary backup name, so it is refused for its content.
  fs::copy_file(kFixtures / "archives" / "tampered.vbak", backups / "veyra-2026-01-05-100000.vbak");
  EXPECT_EQ(err("vault_backup_restore", {{"name", "veyra-2026-01-05-100000.vbak"}}),
            "vault: backup: the archive is damaged");
  EXPECT_EQ(ok("entry_load_all").size(), 4u) << "the vault in use is left as it was";

  fs::copy_file(kFixtures / "archives" / "format1.vbak", backups / "veyra-2026-01-04-100000.vbak");
  ok("vault_backup_restore", {{"name", "veyra-2026-01-04-100000.vbak"}});
  unlock(fixtures::kPassphrase);
  expect_everything();
}

}  // namespace
