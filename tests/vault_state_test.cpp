/*
 * Drives the vault through its life cycle by command name: creation on first unlock, refusal of a
 * wrong passphrase or damaged manifest, locking, wiping and the stored key. The tests compare
 * command answers with what lies on disk, so file names, modes and error texts are fixed here too.
 * A common path is unlock, save, lock, tamper with the files and unlock again. The locked-command
 * test takes its commands from the table itself and compares snapshots of the home folder to show
 * that nothing was touched. The open session and the key slot sit in the fixture's shared state,
 * which a lock or wipe must empty.
 */
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/crypto.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

// Keeps the set-id and sticky bits along with the nine permission bits, so a folder that is 0700
// but also set-group-ID reads as 02700 and fails a comparison with 0700. A failed stat is reported
// without ending the test; st starts zeroed, so the result is then 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// With a mask of 0, a new file shows exactly the mode its creator asked for: a request for 0666
// stays visible, where a mask of 0077 would turn it into 0600 and hide it. The mask belongs to the
// whole process, so the destructor restores it even when a failed ASSERT leaves the test early.
class UmaskZero {
 public:
  UmaskZero() : old_(::umask(0)) {}
  ~UmaskZero() { ::umask(old_); }

 private:
  mode_t old_;
};

// Every command that works on the open vault, as the table declares them.
std::vector<const CommandSpec*> vault_commands() {
  std::vector<const CommandSpec*> out;
  // Walking the table means a new command with needs_vault set is covered without a change here.
  // The pointers are borrowed from the table, and find needs no null check because the name came
  // from that same table.
  for (const std::string& name : command_table().names())
    if (const CommandSpec* c = command_table().find(name); c->needs_vault) out.push_back(c);
  return out;
}

// Arguments each vault command would act on were a vault open: the table's checks pass them, and
// paths name real places under `outside`, so a handler that acted before asking would leave a mark.
Json valid_args(const CommandSpec& c, const fs::path& outside) {
  const Json entry = {
      {"id", "e"}, {"date", "2026-01-01"}, {"text", "t"}, {"mood", 1}, {"tags", Json::array()}};
  // Rows for commands that need more than a bland value of the right type; a name without a row
  // falls through to the type-based values below. less<> lets find take c.name without it having
  // to be a std::string. In attachment_add, 9 counts the four escaped bytes and the five
  // characters of " jpeg", leaving out the terminating null.
  const std::map<std::string, Json, std::less<>> given = {
      {"entry_save", {{"entry", entry}}},
      {"entry_save_batch", {{"entries", {entry}}}},
      {"entry_delete", {{"id", "e"}, {"date", "2026-01-01"}}},
      {"entry_trash", {{"entries", {{{"id", "e"}, {"date", "2026-01-01"}}}}}},
      {"reflection_save",
       {{"reflection", {{"id", "r"}, {"date", "d"}, {"entryText", ""}, {"reflection", nullptr}}}}},
      {"reflection_trash", {{"ids", {"r"}}}},
      {"trash_restore", {{"kind", "entry"}, {"id", "e"}, {"date", "2026-01-01"}}},
      {"trash_delete", {{"kind", "entry"}, {"id", "e"}, {"date", "2026-01-01"}}},
      {"intelligence_route_set", {{"route", "off"}}},
      {"patterns_cache_write", {{"version", "1"}, {"keep", ""}, {"add", "aGVsbG8"}}},
      {"sync_rest_set", {{"address", "http://127.0.0.1:8384"}, {"key", "k"}}},
      {"vault_move", {{"dir", (outside / "moved").string()}}},
      {"attachment_add",
       {{"data_b64",
         base64_encode_nopad(reinterpret_cast<const std::uint8_t*>("\xff\xd8\xff\xe0 jpeg"), 9)}}},
      {"attachment_add_file", {{"path", (outside / "photo.jpg").string()}}},
      {"attachment_remove", {{"id", "0123456789abcdef0123456789abcdef"}}},
      {"vault_export", {{"dir", (outside / "export").string()}, {"format", "json"}}},
      {"vault_change_passphrase", {{"current", "correct horse"}, {"next", "another"}}},
      {"vault_backups_folder_set", {{"dir", (outside / "backups").string()}}},
  };
  if (auto it = given.find(c.name); it != given.end()) return it->second;
  Json args = Json::object();
  for (const ArgSpec& a : c.args) {
    // There is no default branch, so a type added to ArgType would leave its argument out of the
    // object until it gets a case here.
    switch (a.type) {
      case ArgType::Text:
      case ArgType::Secret: args[a.name] = "x"; break;
      case ArgType::TextOrNull: args[a.name] = nullptr; break;
      case ArgType::TextList:
      case ArgType::RecordList: args[a.name] = Json::array(); break;
      case ArgType::Record: args[a.name] = Json::object(); break;
      case ArgType::Count: args[a.name] = 0; break;
    }
  }
  return args;
}

// Every file and folder under `root`, with the bytes of each file.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // Folders get a fixed marker, so a new or removed empty folder also shows up as a difference.
  // Modes and times are not recorded, and a change to those alone goes unnoticed.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[fs::relative(e.path(), root).string()] =
        e.is_directory() ? std::string("<folder>") : read_file(e.path());
  return out;
}

}  // namespace

using VaultState = VaultTest;

// Unlocking where no vault exists creates one. The test then checks the manifest's keys, values
// and layout, the sizes of salt and sentinel, and the modes of what was created.
TEST_F(VaultState, FirstUnlockCreatesWithDocumentedManifestAndPrivateModes) {
  UmaskZero open_umask;
  CreationCosts real;  // what a real vault records
  // Has to run before the unlock below, because the costs are written into the manifest when the
  // vault is created.
  detail::set_creation_costs(real);

  EXPECT_EQ(ok("vault_exists"), false);
  EXPECT_EQ(ok("vault_status"), false);
  ok("vault_unlock", {{"passphrase", ""}});  // the empty passphrase is allowed
  EXPECT_EQ(ok("vault_exists"), true);
  EXPECT_EQ(ok("vault_status"), true);

  const std::string text = read_file(vault() / "vault.json");
  auto doc = Json::parse(text);
  std::vector<std::string> keys, kdf_keys;
  for (auto& [k, v] : doc.items()) keys.push_back(k);
  for (auto& [k, v] : doc["kdf"].items()) kdf_keys.push_back(k);
  // Compares the order as well as the names, which works only while Json iterates in the order of
  // the text; a sorted object would put created_at before format_version.
  EXPECT_EQ(keys, (std::vector<std::string>{"format_version", "created_at", "kdf"}));
  EXPECT_EQ(kdf_keys, (std::vector<std::string>{"algo", "version", "m_cost", "t_cost", "p_cost",
                                                "salt_b64"}));
  EXPECT_EQ(doc["format_version"], 1);
  EXPECT_EQ(doc["kdf"]["algo"], "argon2id");
  EXPECT_EQ(doc["kdf"]["version"], 19);
  EXPECT_EQ(doc["kdf"]["m_cost"], 65536);
  EXPECT_EQ(doc["kdf"]["t_cost"], 3);
  EXPECT_EQ(doc["kdf"]["p_cost"], 4);
  const std::string salt = doc["kdf"]["salt_b64"];
  // 16 bytes are 128 bits, and at 6 bits a character that takes 22 characters once the "=="
  // padding is left off.
  EXPECT_EQ(salt.size(), 22u);
  EXPECT_EQ(base64_decode_nopad(salt)->size(), 16u);
  const std::string created = doc["created_at"];
  EXPECT_TRUE(created.ends_with("+00:00")) << created;
  // Parsing hides white space, so the raw text is searched to fix the two-space indent.
  EXPECT_NE(text.find("\n  \"kdf\": {\n    \"algo\""), std::string::npos) << text;

  EXPECT_EQ(read_file(vault() / "entries" / ".sentinel").size(), 40u + 14u);
  // The empty name stands for the vault folder itself, since joining "" to a path still leads to
  // that folder.
  for (const char* dir : {"", "entries", "reflections"})
    EXPECT_EQ(mode_of(vault() / dir), 0700u) << dir;
  for (const char* file : {"vault.json", "entries/.sentinel"})
    EXPECT_EQ(mode_of(vault() / file), 0600u) << file;
  // The sentinel lies in the entries folder, yet the listing must not return it as an entry.
  EXPECT_EQ(ok("entry_load_all"), Json::array());
  EXPECT_EQ(ok("reflection_load_all"), Json::array());
}

// Tries a wrong passphrase both while the vault is open and while it is locked. Neither attempt
// may close an open session, open a locked vault or rewrite the manifest.
TEST_F(VaultState, WrongPassphraseChangesNothing) {
  unlock("right");
  ok("entry_save", {{"entry", entry("a", "2026-01-01")}});
  const std::string manifest = read_file(vault() / "vault.json");

  EXPECT_EQ(err("vault_unlock", {{"passphrase", "wrong"}}), "vault: wrong passphrase");
  EXPECT_EQ(ok("vault_status"), true);  // the open session stays in place
  EXPECT_EQ(ok("entry_load_all").size(), 1u);

  ok("vault_lock");
  // The trailing space matters: a passphrase is used as typed, so "right " differs from "right".
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "right "}}), "vault: wrong passphrase");
  EXPECT_EQ(ok("vault_status"), false);
  EXPECT_EQ(read_file(vault() / "vault.json"), manifest);
  unlock("right");
  EXPECT_EQ(ok("entry_load_all").size(), 1u);
}

// Each case damages a copy of one good manifest and expects a particular error with the vault
// still locked. The second half shows which departures are accepted.
TEST_F(VaultState, DamagedManifests) {
  unlock("pw");
  ok("vault_lock");
  const auto good = Json::parse(read_file(vault() / "vault.json"));
  // A case sets either edit, which changes a parsed copy, or raw, for text that could not be
  // produced by editing valid JSON fields.
  struct Case {
    const char* what;
    std::function<void(Json&)> edit;
    std::string raw;     // replaces the file when set
    std::string answer;  // exact, or a prefix when it ends with ": "
  } cases[] = {
      {"format 3", [](auto& d) { d["format_version"] = 3; }, "",
       "vault: unsupported vault format version 3"},
      {"format 2 without its wrapped key", [](auto& d) { d["format_version"] = 2; }, "",
       "json: missing field `wrapped_key_b64` in vault.json"},
      {"other kdf", [](auto& d) { d["kdf"]["algo"] = "scrypt"; }, "",
       "crypto: unknown KDF: scrypt"},
      {"padded salt",
       [](auto& d) {
         // Inside a generic lambda the type of d is deduced, so the word template is needed for
         // get<std::string> to be read as a template call.
         d["kdf"]["salt_b64"] = d["kdf"]["salt_b64"].template get<std::string>() + "==";
       },
       "", "crypto: base64: "},
      {"missing kdf", [](auto& d) { d.erase("kdf"); }, "", "json: "},
      {"negative cost", [](auto& d) { d["kdf"]["t_cost"] = -1; }, "", "json: "},
      {"cost as text", [](auto& d) { d["kdf"]["m_cost"] = "64"; }, "", "json: "},
      {"not json", nullptr, "{\"format_version\": 1,", "json: "},
      {"not an object", nullptr, "[1, 2]", "json: "},
      {"not utf-8", nullptr, "{\"created_at\": \"\xff\"}", "json: "},
      // Costs that would take minutes, gigabytes or forever are refused before deriving.
      {"endless passes", [](auto& d) { d["kdf"]["t_cost"] = 4294967295u; }, "",
       "crypto: argon2 params: t_cost 4294967295 is above the most this vault accepts (16)"},
      {"2 GiB", [](auto& d) { d["kdf"]["m_cost"] = 2097152; }, "",
       "crypto: argon2 params: m_cost 2097152 KiB is above the most this vault accepts (1048576 "
       "KiB)"},
      {"1 GiB, 5 passes",
       [](auto& d) {
         // Each value is allowed alone: 1048576 is not above the memory limit and 5 is below 16.
         // Their product, 5242880, exceeds 4194304, so this case reaches the combined check; 4
         // passes would land exactly on the limit.
         d["kdf"]["m_cost"] = 1048576;
         d["kdf"]["t_cost"] = 5;
       },
       "",
       "crypto: argon2 params: m_cost * t_cost 5242880 KiB is above the most this vault accepts "
       "(4194304 KiB)"},
      {"lanes",
       [](auto& d) {
         // Argon2 needs at least 8 KiB per lane, 520 KiB for 65 lanes. Setting 4096 keeps the
         // memory sufficient, so the lane count is the one thing left to refuse.
         d["kdf"]["p_cost"] = 65;
         d["kdf"]["m_cost"] = 4096;
       },
       "", "crypto: argon2 params: p_cost 65 is above the most this vault accepts (64)"},
  };
  for (const auto& c : cases) {
    if (c.edit) {
      // A fresh copy for every edit keeps one case's damage out of the next.
      auto d = good;
      c.edit(d);
      write_file(vault() / "vault.json", d.dump(2));
    } else {
      write_file(vault() / "vault.json", c.raw);
    }
    std::string e = err("vault_unlock", {{"passphrase", "pw"}});
    // Prefix answers are for messages whose tail comes from a parser or decoder and is not fixed
    // here.
    if (c.answer.ends_with(": "))
      EXPECT_TRUE(e.starts_with(c.answer)) << c.what << ": " << e;
    else
      EXPECT_EQ(e, c.answer) << c.what;
    EXPECT_EQ(ok("vault_status"), false) << c.what;
  }

  // Tolerated: other key order, unknown keys, spaces around the salt, a different recorded version.
  auto d = good;
  // Built key by key so that kdf comes first and format_version last, the reverse of how a new
  // manifest is written.
  Json reordered;
  reordered["kdf"] = d["kdf"];
  reordered["kdf"]["salt_b64"] = "  " + d["kdf"]["salt_b64"].get<std::string>() + " ";
  reordered["kdf"]["version"] = 16;
  reordered["extra"] = true;
  reordered["created_at"] = d["created_at"];
  reordered["format_version"] = 1;
  // The sentinel was sealed under the key from the good manifest, so the unlock that follows
  // succeeds only if none of these changes alters the derived key. In particular, the recorded 16
  // must not select another derivation.
  write_file(vault() / "vault.json", reordered.dump());
  unlock("pw");

  // vault.json unreadable (a directory in its place).
  ok("vault_lock");
  fs::remove(vault() / "vault.json");
  fs::create_directory(vault() / "vault.json");
  // The answer must be an error. Treating the path as a missing vault and creating a new one would
  // put a fresh salt beside records sealed under the old key.
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "pw"}}), "vault: no vault.json at this location");
}

// When the sentinel is gone, any one record that opens is enough to tell the right passphrase from
// a typo. Each case leaves a different kind of record to serve as that proof.
TEST_F(VaultState, MissingSentinelIsProvedByAnyRecord) {
  const fs::path sentinel = vault() / "entries" / ".sentinel";
  // Each vault is made with "right", loses its sentinel, and then meets a typo and the real one.
  struct Case {
    const char* what;
    std::function<void()> fill;
  } cases[] = {
      {"entries",
       [this] {
         ok("entry_save", {{"entry", entry("a", "2026-01-01")}});
       }},
      {"only a todo list",
       [this] {
         ok("todos_save", {{"json", "[1]"}});
       }},
      {"only the key slot",
       [this] {
         ok("api_key_set", {{"key", "sk"}});
       }},
      {"a reflection beside damaged entries",
       [this] {
         ok("reflection_save",
            {{"reflection", {{"id", "r"}, {"date", "d"}, {"entryText", ""}, {"reflection", 1}}}});
         // Damaged on purpose: an entry that fails to open must not count against the passphrase
         // while the reflection still opens.
         write_file(vault() / "entries" / "2026-01-02_zz.vrj", std::string(60, 'x'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlock("right");
    c.fill();
    ok("vault_lock");
    fs::remove(sentinel);
    EXPECT_EQ(err("vault_unlock", {{"passphrase", "rihgt"}}), "vault: wrong passphrase");
    // A refused passphrase must leave no sentinel behind, or the typo would be pinned as the
    // vault's own.
    EXPECT_FALSE(fs::exists(sentinel));
    unlock("right");
    EXPECT_TRUE(fs::exists(sentinel));  // written afresh once a record proved the passphrase
    // Clears the manifest and records, so the next case's unlock creates a new vault instead of
    // meeting this one's leftovers.
    ok("vault_wipe");
  }
}

TEST_F(VaultState, WithoutSentinelOrRecordsNoPassphraseIsPinned) {
  const fs::path sentinel = vault() / "entries" / ".sentinel";
  unlock("right");
  ok("vault_lock");
  fs::remove(sentinel);
  // Nothing proves or disproves a passphrase, so a typo gets in but does not become the vault's.
  unlock("rihgt");
  ok("vault_lock");
  EXPECT_FALSE(fs::exists(sentinel));
  // Gets in for the same reason as the typo did. The order matters: the list saved next is sealed
  // in the session opened with "right", which is why it later speaks for that passphrase.
  unlock("right");
  ok("todos_save", {{"json", "[]"}});
  ok("vault_lock");
  unlock("right");  // the todo list proves it now, and the sentinel pins it
  EXPECT_TRUE(fs::exists(sentinel));
  ok("vault_lock");
  EXPECT_EQ(err("vault_unlock", {{"passphrase", "rihgt"}}), "vault: wrong passphrase");
}

// Creating a vault in a folder that already has content removes leftovers under the vault's own
// top-level names, but keeps foreign files and whatever lies in the entries folder.
TEST_F(VaultState, CreationRemovesLeftoversThatHoldNoRecord) {
  fs::create_directories(vault() / "outbox" / "inner");
  fs::create_directories(vault() / "entries");
  // Too short to be sealed records: left by an earlier vault, nothing of the user's in them.
  for (const char* f : {"todos.json", "legacy_queue.json", "todos.vrj", "goals.vrj", "legacy.vrj",
                        "api_key.vrj", "outbox/inner/x", "notes.txt", "entries/2020-01-01_old.vrj"})
    write_file(vault() / f, "old");
  unlock();
  for (const char* gone : {"todos.json", "legacy_queue.json", "todos.vrj", "goals.vrj",
                           "legacy.vrj", "api_key.vrj", "outbox"})
    EXPECT_FALSE(fs::exists(vault() / gone)) << gone;
  for (const char* kept : {"notes.txt", "entries/2020-01-01_old.vrj"})
    EXPECT_TRUE(fs::exists(vault() / kept)) << kept;
  ::testing::internal::CaptureStderr();
  // The kept entry cannot be opened, so the listing is empty and one line on stderr names the
  // file. The call has to sit between starting and reading the capture.
  EXPECT_EQ(ok("entry_load_all"), Json::array());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "entry decrypt error in 2020-01-01_old.vrj: crypto: ciphertext too short\n");
}

// Runs the vault commands twice while locked, first with no vault on disk and then with one
// holding a record, and compares the home folder before and after each round.
TEST_F(VaultState, LockedAnswersAndLock) {
  const fs::path outside = home.home() / "outside";
  fs::create_directories(outside);
  write_file(outside / "photo.jpg", "\xff\xd8\xff\xe0 a photo");
  const auto commands = vault_commands();
  // Without a lower bound, an empty or mostly unflagged table would let the loop below pass while
  // checking next to nothing.
  ASSERT_GT(commands.size(), 40u);
  // Each one asks under the vault lock, before it reads, writes or sends anything.
  auto all_locked = [&] {
    for (const CommandSpec* c : commands) {
      Answer a = call(c->name, valid_args(*c, outside));
      EXPECT_EQ(a.error, "locked") << c->name;
      EXPECT_EQ(a.kind, ErrorKind::Locked) << c->name;
    }
  };
  // Taken after the photo is written and covering the whole home folder, so files dropped in
  // `outside` would be caught as well as files in the vault.
  auto before = tree_of(home.home());
  all_locked();
  EXPECT_EQ(ok("vault_lock"), nullptr);  // nothing open: still fine
  EXPECT_FALSE(fs::exists(vault()));
  EXPECT_EQ(tree_of(home.home()), before);

  unlock();
  ok("entry_save", {{"entry", entry("a", "2026-01-01")}});
  // Fills the slot directly, without a command, so the check after the lock shows that locking
  // itself empties it.
  state.set_api_key("sk-test");
  ok("vault_lock");
  EXPECT_EQ(state.get_api_key(), std::nullopt);
  // A new snapshot is needed because the vault now exists. This round gives deleting and wiping
  // commands something real to damage.
  before = tree_of(home.home());
  all_locked();
  EXPECT_EQ(tree_of(home.home()), before);
  unlock();
  EXPECT_EQ(ok("entry_load_all").size(), 1u) << "no locked call removed it";
}

// Fills the vault with sealed records, plain predecessors and one foreign file, then expects the
// foreign file alone to survive.
TEST_F(VaultState, WipeRemovesOnlyTheVaultItems) {
  unlock();
  ok("entry_save", {{"entry", entry("a", "2026-01-01")}});
  ok("reflection_save",
     {{"reflection", {{"id", "r"}, {"date", "d"}, {"entryText", ""}, {"reflection", 1}}}});
  ok("todos_save", {{"json", "[1]"}});
  ok("goals_save", {{"json", "[2]"}});
  ok("legacy_queue_save", {{"json", "[3]"}});
  ok("api_key_set", {{"key", "sk-abc"}});
  fs::create_directories(vault() / "outbox");
  write_file(vault() / "todos.json", "[]");
  write_file(vault() / "pending_floats.jsonl", "{}\n");  // an earlier version's plain outbox
  write_file(vault() / "mine.txt", "keep");

  EXPECT_EQ(ok("vault_wipe"), nullptr);
  EXPECT_EQ(ok("vault_status"), false);
  EXPECT_EQ(ok("vault_exists"), false);
  EXPECT_EQ(state.get_api_key(), std::nullopt);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(vault())) left.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"mine.txt"}));

  EXPECT_EQ(err("vault_wipe"), "locked");
  // A different passphrase is accepted because neither manifest nor sentinel is left to contradict
  // it.
  unlock("another");  // a new vault
  EXPECT_EQ(ok("entry_load_all"), Json::array());
}

// The slot in memory mirrors the sealed file: filled on unlock, emptied on lock, and unset when
// the stored key is empty or unreadable.
TEST_F(VaultState, StoredApiKeyFollowsUnlockAndLock) {
  unlock();
  EXPECT_EQ(state.get_api_key(), std::nullopt);
  ok("api_key_set", {{"key", "  sk-live-1\u3000\n"}});
  EXPECT_EQ(state.get_api_key(), "sk-live-1");
  ok("vault_lock");
  EXPECT_EQ(state.get_api_key(), std::nullopt);
  unlock();
  EXPECT_EQ(state.get_api_key(), "sk-live-1");

  ok("api_key_clear");
  EXPECT_EQ(state.get_api_key(), std::nullopt);
  // Clearing keeps the file and seals an empty key in it, so the next unlock finds a readable file
  // that yields no key.
  EXPECT_TRUE(fs::exists(vault() / "api_key.vrj"));
  ok("vault_lock");
  unlock();
  EXPECT_EQ(state.get_api_key(), std::nullopt);

  // A damaged key file does not stop the unlock; the slot is left empty.
  ok("api_key_set", {{"key", "sk-2"}});
  ok("vault_lock");
  write_file(vault() / "api_key.vrj", std::string(50, '\0'));
  unlock();
  EXPECT_EQ(state.get_api_key(), std::nullopt);
}

// Locking must wait until a callback inside with_open_vault has returned, since that callback
// still holds a reference to the session.
TEST_F(VaultState, LockWaitsForAReader) {
  unlock();
  std::atomic<bool> inside{false}, reader_done{false};
  std::thread reader([&] {
    auto r = with_open_vault(state, [&](const VaultSession& s) -> Result<int> {
      inside = true;
      // Gives the main thread time to ask for the lock while the callback is running. Without the
      // pause the reader could finish first, and the test would pass without any waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(fs::exists(s.dir / "vault.json"));
      // Set as the callback's last step, so a lock that returned too early would find it still
      // false.
      reader_done = true;
      return 1;
    });
    EXPECT_TRUE(r);
  });
  while (!inside) std::this_thread::yield();
  ok("vault_lock");
  // Checked before the join, after which it would be true in any case. EXPECT lets the test go on
  // to join; leaving early would destroy a joinable thread and end the process.
  EXPECT_TRUE(reader_done) << "the session was dropped while a reader held it";
  reader.join();
  EXPECT_EQ(ok("vault_status"), false);
}
