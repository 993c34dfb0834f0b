// Key changes and vaults that reach this machine through the shared folder: a new passphrase
// from the other device, a re-seal under a fresh key, another machine's vault where this machine
// kept its own, and choosing a folder that already holds a vault.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sync/service.hpp"
#include "vault/keygate.hpp"
#include "vault/paths.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTodos = R"([{"id":"t1","text":"water the fig","done":false}])";

// What the synchronizer does when it delivers a file: a temporary beside it, renamed into place.
void deliver(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  const fs::path tmp = to.parent_path() / (".syncthing." + to.filename().string() + ".tmp");
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
  fs::rename(tmp, to);
}

// Every file of `dir` by relative path.
std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().lexically_relative(dir).string());
  return out;
}

std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const std::string& rel : files_of(dir)) m[rel] = read_file(dir / rel);
  return m;
}

// This machine (the fixture's state, vault in HOME/Veyra) and the other device: its own state,
// its own copy of the folder and its own settings, as a second machine has.
class TwoDevices : public VaultTest {
 protected:
  void SetUp() override {
    unlock();
    for (int i = 0; i < 5; ++i)
      ok("entry_save",
         {{"entry", entry("e" + std::to_string(i), "2026-12-0" + std::to_string(i + 1),
                          "entry " + std::to_string(i))}});
    ok("todos_save", {{"json", kTodos}});
    fs::create_directories(other_dir().parent_path());
    fs::copy(vault(), other_dir(), fs::copy_options::recursive);
    ASSERT_TRUE(as_other("vault_unlock", {{"passphrase", "correct horse"}}).ok);
  }
  void TearDown() override { sync::stop_watching(); }

  fs::path other_dir() const { return home.home() / "laptop" / "Veyra"; }
  Answer as_other(const std::string& cmd, const Json& args = Json::object()) {
    ScopedEnv dir("VEYRA_VAULT_DIR", other_dir().string());
    ScopedEnv config("XDG_CONFIG_HOME", (home.home() / "laptop" / "config").string());
    return dispatch(other, command_table(), cmd, args);
  }
  // Brings the other device's `rel` into this machine's folder.
  void arrive(const std::string& rel) { deliver(other_dir() / rel, vault() / rel); }
  void arrive_all() {
    for (const std::string& rel : files_of(other_dir())) arrive(rel);
  }

  AppState other{no_servers()};
};

TEST_F(TwoDevices, ANewPassphraseArrivesAsOneFileAndWritingGoesOn) {
  ASSERT_TRUE(
      as_other("vault_change_passphrase", {{"current", "correct horse"}, {"next", "river stone"}})
          .ok);
  // Only vault.json differs between the two folders.
  std::vector<std::string> changed;
  for (const auto& [rel, bytes] : contents_of(other_dir()))
    if (!fs::exists(vault() / rel) || read_file(vault() / rel) != bytes) changed.push_back(rel);
  EXPECT_EQ(changed, std::vector<std::string>{"vault.json"});

  arrive("vault.json");
  Json check = ok("vault_folder_check");
  EXPECT_EQ(check["kind"], "passphrase_changed") << check.dump();
  EXPECT_EQ(check["stops_writing"], false);
  ok("entry_save", {{"entry", entry("after", "2026-12-14", "written after the change arrived")}});

  ok("vault_lock");
  Answer old = call("vault_unlock", {{"passphrase", "correct horse"}});
  EXPECT_FALSE(old.ok);
  EXPECT_EQ(old.kind, ErrorKind::WrongPassphrase) << old.error;
  unlock("river stone");
  EXPECT_EQ(ok("entry_load_all").size(), 6u);
  EXPECT_EQ(ok("vault_unreadable"), Json::array());
  EXPECT_EQ(ok("todos_load"), kTodos);
}

TEST_F(TwoDevices, ARe_sealArrivingStopsWritingHereWhicheverFileComesFirst) {
  // The other device also changed the passphrase first, so this machine cannot unwrap its key.
  struct Case {
    const char* what;
    bool new_passphrase;
    std::vector<std::string> first;
  };
  const Case cases[] = {
      {"vault.json first, same passphrase", false, {"vault.json"}},
      {"the sentinel first, same passphrase", false, {"entries/.sentinel"}},
      {"the sentinel first, new passphrase", true, {"entries/.sentinel"}},
      {"a record, then the sentinel, new passphrase",
       true,
       {"entries/2026-12-01_e0.vrj", "entries/.sentinel"}},
      {"a record, then vault.json, same passphrase",
       false,
       {"entries/2026-12-01_e0.vrj", "vault.json"}},
  };
  const auto ours = contents_of(vault());
  const auto theirs = contents_of(other_dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders as they were, this machine open on its own.
    ok("vault_lock");
    as_other("vault_lock");
    for (const auto* side : {&ours, &theirs}) {
      const fs::path dir = side == &ours ? vault() : other_dir();
      fs::remove_all(dir);
      for (const auto& [rel, bytes] : *side) {
        fs::create_directories((dir / rel).parent_path());
        write_file(dir / rel, bytes);
      }
    }
    unlock();
    ASSERT_TRUE(as_other("vault_unlock", {{"passphrase", "correct horse"}}).ok);
    std::string pass = "correct horse";
    if (c.new_passphrase) {
      pass = "river stone";
      ASSERT_TRUE(
          as_other("vault_change_passphrase", {{"current", "correct horse"}, {"next", pass}}).ok);
    }
    Answer resealed = as_other("vault_reseal");
    ASSERT_TRUE(resealed.ok) << resealed.error;

    for (const std::string& rel : c.first) arrive(rel);
    const std::string before = read_file(vault() / "entries" / "2026-12-02_e1.vrj");
    Answer save =
        call("entry_save", {{"entry", entry("e1", "2026-12-02", "edited here meanwhile")}});
    EXPECT_FALSE(save.ok) << "a record was sealed under the old key";
    EXPECT_EQ(save.kind, ErrorKind::Vault);
    EXPECT_EQ(read_file(vault() / "entries" / "2026-12-02_e1.vrj"), before);
    EXPECT_FALSE(call("todos_save", {{"json", "[]"}}).ok);
    Json check = ok("vault_folder_check");
    EXPECT_EQ(check["stops_writing"], true) << check.dump();
    EXPECT_EQ(save.error, "vault: " + check["message"].get<std::string>());

    // Once everything has arrived the vault opens whole under the new key.
    arrive_all();
    ok("vault_lock");
    unlock(pass);
    EXPECT_EQ(ok("entry_load_all").size(), 5u);
    EXPECT_EQ(ok("vault_unreadable"), Json::array());
    EXPECT_EQ(ok("todos_load"), kTodos);
    ok("entry_save", {{"entry", entry("new", "2026-12-14", "under the fresh key")}});
    EXPECT_EQ(ok("vault_unreadable"), Json::array());
  }
}

TEST_F(TwoDevices, AReSealWaitsForCopiesFromTheOtherDeviceToBeMerged) {
  // Each copy opens only under its original's name: a re-seal would leave it under the old key.
  const std::string entry_copy = "entries/2026-12-02_e1.sync-conflict-20261214-135001-MFZWI3D.vrj";
  const std::string top_copy = "todos.sync-conflict-20261214-135001-MFZWI3D.vrj";
  for (const std::string& copy : {entry_copy, top_copy}) {
    SCOPED_TRACE(copy);
    const std::string original = copy == top_copy ? "todos.vrj" : "entries/2026-12-02_e1.vrj";
    write_file(vault() / copy, read_file(vault() / original));
    const auto before = contents_of(vault());
    std::string e = err("vault_reseal");
    EXPECT_EQ(e, "vault: re-seal: a copy from the other device waits to be merged (" + copy +
                     "); nothing was changed");
    EXPECT_EQ(contents_of(vault()), before);
    Json merged = ok("sync_merge");
    EXPECT_FALSE(fs::exists(vault() / copy)) << merged.dump();
  }
  ok("vault_reseal");
  EXPECT_EQ(ok("entry_load_all").size(), 5u);
}

TEST_F(TwoDevices, AnotherMachinesVaultWhereThisOneKeptItsOwnIsRefusedAtUnlock) {
  // The laptop's own vault, made apart (not a copy of this one).
  const fs::path theirs_dir = home.home() / "laptop-own";
  as_other("vault_lock");
  {
    ScopedEnv dir("VEYRA_VAULT_DIR", theirs_dir.string());
    ScopedEnv config("XDG_CONFIG_HOME", (home.home() / "laptop" / "config").string());
    ASSERT_TRUE(dispatch(other, command_table(), "vault_unlock", {{"passphrase", "theirs"}}).ok);
    vault_lock(other);
  }
  ok("vault_lock");
  // Syncthing brought their manifest and sentinel over ours.
  deliver(theirs_dir / "vault.json", vault() / "vault.json");
  deliver(theirs_dir / "entries" / ".sentinel", vault() / "entries" / ".sentinel");
  const auto before = contents_of(vault());
  for (const char* pass : {"correct horse", "theirs"}) {
    Answer a = call("vault_unlock", {{"passphrase", pass}});
    EXPECT_FALSE(a.ok) << pass;
    EXPECT_EQ(a.kind, ErrorKind::Vault) << pass << ": " << a.error;
    EXPECT_EQ(a.error, "vault: " + std::string(kUnexpectedVaultText));
  }
  EXPECT_EQ(contents_of(vault()), before) << "a refused unlock changed the folder";
  Json gate = ok("vault_folder_check");
  EXPECT_EQ(gate["kind"], "unexpected_vault") << gate.dump();

  // The user says this is the vault to use here; it opens with its own passphrase.
  Json used = ok("vault_folder_use", {{"dir", vault().string()}});
  EXPECT_EQ(used["locked"], false);
  EXPECT_EQ(ok("vault_folder_check"), nullptr);
  unlock("theirs");
}

TEST_F(TwoDevices, TheFirstUnlockOnASecondDeviceOpensTheSyncedVault) {
  // A machine that never opened a vault: its own settings, the folder filled by the synchronizer.
  const fs::path fresh = home.home() / "desktop" / "Veyra";
  fs::create_directories(fresh.parent_path());
  fs::copy(other_dir(), fresh, fs::copy_options::recursive);
  ScopedEnv config("XDG_CONFIG_HOME", (home.home() / "desktop" / "config").string());
  ScopedEnv dir("VEYRA_VAULT_DIR", fresh.string());
  AppState desktop{no_servers()};
  Answer a = dispatch(desktop, command_table(), "vault_unlock", {{"passphrase", "correct horse"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(dispatch(desktop, command_table(), "entry_load_all", Json::object()).value.size(), 5u);
  vault_lock(desktop);
}

TEST_F(TwoDevices, UsingTheVaultAlreadyInAFolder) {
  as_other("vault_lock");
  const fs::path empty = home.home() / "empty";
  fs::create_directories(empty);
  const std::string setting_before =
      fs::exists(vault_folder_setting()) ? read_file(vault_folder_setting()) : "";
  struct Refusal {
    std::string dir;
    const char* starts;
  };
  const Refusal refusals[] = {
      {empty.string(), "vault: there is no vault in that folder"},
      {(home.home() / "missing").string(), "vault: there is no vault in that folder"},
      {"relative/Veyra", "vault_folder_use: argument `dir`: must be an absolute path"},
  };
  for (const Refusal& r : refusals) {
    std::string e = err("vault_folder_use", {{"dir", r.dir}});
    EXPECT_TRUE(e.starts_with(r.starts)) << e;
  }
  // A folder holding two vaults (another's manifest beside this one's) is no vault to use.
  const fs::path two = home.home() / "two";
  fs::copy(vault(), two, fs::copy_options::recursive);
  Json foreign = Json::parse(read_file(two / "vault.json"));
  foreign["created_at"] = "2020-01-01T00:00:00+00:00";
  write_file(two / "vault.sync-conflict-20261214-135001-MFZWI3D.json", foreign.dump(2));
  EXPECT_NE(err("vault_folder_use", {{"dir", two.string()}}).find("created on another machine"),
            std::string::npos);
  EXPECT_EQ(fs::exists(vault_folder_setting()) ? read_file(vault_folder_setting()) : "",
            setting_before);
  EXPECT_EQ(ok("vault_status"), true) << "a refusal leaves the open vault open";

  // The laptop's folder: the open vault here locks and the next unlock opens the chosen one.
  ok("entry_save", {{"entry", entry("here", "2026-12-14", "only on this machine")}});
  Json used = ok("vault_folder_use", {{"dir", other_dir().string()}});
  EXPECT_EQ(used["locked"], true);
  EXPECT_EQ(ok("vault_status"), false);
  EXPECT_EQ(vault_dir(), other_dir());
  unlock();
  EXPECT_EQ(ok("entry_load_all").size(), 5u) << "the laptop's vault, without this machine's entry";
  EXPECT_EQ(ok("vault_folder")["source"], "chosen");
}

}  // namespace
