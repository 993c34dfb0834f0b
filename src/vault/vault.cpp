#include "vault/vault.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "crypto/crypto.hpp"
#include "lib/utf8.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/keywrap.hpp"
#include "vault/lock.hpp"
#include "vault/manifest.hpp"
#include "vault/patterns_cache.hpp"
#include "vault/rekey.hpp"
#include "vault/side_stores.hpp"
#include "vault/trash.hpp"

namespace veyra {

namespace {

namespace fs = std::filesystem;

std::atomic<std::uint32_t> g_m_cost{65536}, g_t_cost{3}, g_p_cost{4};

// Plain files an earlier version kept beside the sealed stores.
constexpr const char* kPlainPredecessors[] = {"todos.json", "legacy_queue.json"};

std::mutex g_after_wipe_mutex;
std::function<void()> g_after_wipe;
std::mutex g_after_unlock_mutex;
std::function<void(AppState&)> g_after_unlock;

AppError manifest_missing_error(const fs::path& dir) {
  return AppError::vault_missing(
      "vault.json is missing from " + dir.string() +
      ", but the vault's sealed records are still there. Nothing was changed: "
      "restore vault.json from a backup of that folder to open them");
}

// A regular file (not followed through a link) that is large enough to be a sealed record.
bool could_be_record(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_size) >= kMinRecordBytes;
}

// Calls f(name) for every possible record in `sub` whose name ends in ".vrj" until f answers
// true. Answers whether f did.
template <class F>
bool each_record_in(const fs::path& sub, F&& f) {
  DIR* d = ::opendir(sub.c_str());
  if (d == nullptr) return false;
  bool stop = false;
  while (!stop) {
    dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    if (name.ends_with(".vrj") && is_valid_utf8(name) && could_be_record(::dirfd(d), e->d_name))
      stop = f(name);
  }
  ::closedir(d);
  return stop;
}

// Whether anything of the user's sealed by a vault lies in `dir`: the journal or a side store. The
// sentinel alone does not count: a creation cut short leaves it without vault.json.
bool sealed_records_present(const fs::path& dir) {
  auto any = [](std::string_view) { return true; };
  if (each_record_in(dir / "entries", any) || each_record_in(dir / "reflections", any)) return true;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  bool found = false;
  for (const SealedFile& f : sealed_side_files()) found = found || could_be_record(dfd, f.file);
  ::close(dfd);
  return found;
}

std::string_view bytes_view(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Result<void> write_sentinel(const fs::path& dir, const Key32& key) {
  Key32 sub = derive_subkey(key, kEntriesLabel);
  auto record = seal(sub, kSentinelText, kSentinelAad);
  if (!record) return fail(std::move(record).error());
  return write_file_atomic(dir / "entries" / kSentinelName, bytes_view(*record));
}

Result<VaultSession> create_vault(const fs::path& dir, std::string_view passphrase) {
  (void)make_private_dir(dir);  // the writes below report a failure
  if (path_exists(dir / "vault.json"))
    return fail(AppError::vault("vault already exists at that location"));
  std::error_code ec;
  for (const char* f : kPlainPredecessors) ::unlink((dir / f).c_str());
  for (const SealedFile& f : sealed_side_files()) ::unlink((dir / f.file).c_str());
  fs::remove_all(dir / "outbox", ec);
  VEYRA_TRY(make_private_dir(dir / "entries"));
  VEYRA_TRY(make_private_dir(dir / "reflections"));

  VaultManifest m;
  m.format_version = 1;
  m.created_at = format_rfc3339_utc(std::chrono::system_clock::now());
  m.kdf.algo = "argon2id";
  m.kdf.version = 19;
  m.kdf.m_cost = g_m_cost.load();
  m.kdf.t_cost = g_t_cost.load();
  m.kdf.p_cost = g_p_cost.load();
  std::uint8_t salt[16];
  random_bytes(salt, sizeof salt);
  m.kdf.salt_b64 = base64_encode_nopad(salt, sizeof salt);
  // The sentinel goes first: a vault.json on disk then always has its sentinel beside it, so a
  // creation cut short never leaves a vault that any passphrase opens.
  auto key = derive_vault_key(passphrase, m.kdf);
  if (!key) return fail(std::move(key).error());
  VEYRA_TRY(write_sentinel(dir, *key));
  VEYRA_TRY(write_file_atomic(dir / "vault.json", manifest_to_text(m)));
  // The key just derived is the one opening would derive again; it is used as it is.
  Key32 wrap = wrap_key_of(*key);
  return VaultSession{dir, std::move(m), std::move(*key), std::move(wrap)};
}

// Without a sentinel the passphrase is proved by the records themselves: any record of the vault
// that opens under the key is enough, and only then is a fresh sentinel written. A vault with no
// records at all accepts the passphrase and stays without a sentinel, so a typo does not become
// the vault's passphrase before anything was sealed under it.
Result<void> prove_without_sentinel(const fs::path& dir, const Key32& key) {
  bool saw_record = false;
  std::string aad;
  auto opens = [&](const fs::path& file, const Key32& sub, std::string_view ad) {
    saw_record = true;
    auto bytes = read_whole_file(file);
    if (!bytes) return false;
    auto plain = open_sealed(sub, *bytes, ad);
    if (!plain) return false;
    wipe(*plain);
    return true;
  };
  const fs::path entries = dir / "entries";
  const fs::path reflections = dir / "reflections";
  bool proved = false;
  {
    Key32 sub = derive_subkey(key, kEntriesLabel);
    proved = each_record_in(entries, [&](std::string_view name) {
      aad.assign(kEntriesLabel).append("|").append(entry_id_from_file_name(name));
      return opens(entries / std::string(name), sub, aad);
    });
  }
  if (!proved) {
    Key32 sub = derive_subkey(key, kReflectionsLabel);
    proved = each_record_in(reflections, [&](std::string_view name) {
      std::string_view stem = name;
      while (stem.ends_with(".vrj")) stem.remove_suffix(4);
      aad.assign(kReflectionsLabel).append("|").append(stem);
      return opens(reflections / std::string(name), sub, aad);
    });
  }
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    for (const SealedFile& f : sealed_side_files()) {
      if (proved) break;
      if (!could_be_record(dfd, f.file)) continue;
      Key32 sub = derive_subkey(key, f.label);
      proved = opens(dir / f.file, sub, f.label);
    }
    ::close(dfd);
  }
  if (!proved) {
    if (saw_record) return fail(AppError::wrong_passphrase());
    return {};
  }
  // Best effort: without it the next unlock simply proves the passphrase the same way again.
  if (make_private_dir(entries)) (void)write_sentinel(dir, key);
  return {};
}

Result<VaultSession> open_vault(const fs::path& dir, std::string_view passphrase) {
  // The manifest may be a link (some keep it elsewhere); it must still lead to a regular file.
  auto text = read_whole_file(dir / "vault.json", Links::Follow);
  if (!text) return fail(AppError::vault("no vault.json at this location"));
  auto m = parse_manifest(bytes_view(*text));
  if (!m) return fail(std::move(m).error());
  if (auto why = kdf_cost_problem(m->kdf)) return fail(AppError::crypto("argon2 params: " + *why));
  // Checked before any derivation: no passphrase is tried on a vault this machine did not expect.
  if (unexpected_vault(dir, m->created_at))
    return fail(AppError::vault(std::string(kUnexpectedVaultText)));
  auto keys = derive_vault_keys(passphrase, *m);
  if (!keys) return fail(std::move(keys).error());

  const fs::path sentinel = dir / "entries" / kSentinelName;
  if (path_exists(sentinel)) {
    auto record = read_whole_file(sentinel);
    if (!record) return fail(std::move(record).error());
    // A re-seal cut short may already have moved the sentinel to the next key.
    bool opened = false;
    for (const Key32* k : {&keys->data, keys->next ? &*keys->next : nullptr}) {
      if (k == nullptr || opened) continue;
      Key32 sub = derive_subkey(*k, kEntriesLabel);
      auto plain = open_sealed(sub, *record, kSentinelAad);
      opened = plain.has_value();
      if (plain) wipe(*plain);
    }
    if (!opened) return fail(AppError::wrong_passphrase());
  } else {
    VEYRA_TRY(prove_without_sentinel(dir, keys->data));
  }
  if (keys->next) VEYRA_TRY(finish_reseal(dir, *m, *keys));
  VaultSession s{dir, std::move(*m), std::move(keys->data), std::move(keys->wrap)};
  s.previous = std::move(keys->previous);
  return s;
}

}  // namespace

namespace detail {
void set_creation_costs(CreationCosts c) {
  g_m_cost = c.m_cost;
  g_t_cost = c.t_cost;
  g_p_cost = c.p_cost;
}
CreationCosts creation_costs() { return {g_m_cost.load(), g_t_cost.load(), g_p_cost.load()}; }
}  // namespace detail

bool vault_exists() noexcept {
  try {
    return path_exists(vault_dir() / "vault.json");
  } catch (...) {
    return false;
  }
}

void set_after_unlock(std::function<void(AppState&)> hook) {
  std::lock_guard lk(g_after_unlock_mutex);
  g_after_unlock = std::move(hook);
}

void set_after_wipe(std::function<void()> hook) {
  std::lock_guard lk(g_after_wipe_mutex);
  g_after_wipe = std::move(hook);
}

namespace {

// The folder lock for an unlock of `dir`: the open session's when it is the same folder (a second
// lock from this process would refuse the first), otherwise a new one.
Result<std::shared_ptr<const VaultDirLock>> lock_for_unlock(AppState& state, const fs::path& dir) {
  {
    std::shared_ptr<VaultSlot> slot = state.vault;
    std::shared_lock lock(slot->mutex);
    if (slot->session && slot->session->dir == dir && slot->session->lock)
      return slot->session->lock;
    if (slot->kept_lock && slot->kept_dir == dir) return slot->kept_lock;
  }
  // The lock is on the folder itself, so it must exist first; creation needs it anyway.
  if (!path_exists(dir)) (void)make_private_dir(dir);  // a failure shows in the lock below
  return VaultDirLock::acquire(dir);
}

// What an unlock finds at `dir`: a vault to open, none (create it), or records whose manifest is
// gone (refuse, touching nothing).
Result<VaultSession> open_or_create(const fs::path& dir, std::string_view passphrase) {
  if (path_exists(dir / "vault.json")) return open_vault(dir, passphrase);
  // Missing, or a link that leads nowhere: a new vault would orphan every record under a new salt.
  if (sealed_records_present(dir)) return fail(manifest_missing_error(dir));
  return create_vault(dir, passphrase);
}

// Leftovers of writes cut short. Only this process can be writing to the vault, and not while
// the slot is held exclusively.
void sweep_vault_temps(const fs::path& dir) {
  sweep_own_temps(dir);
  for (const RecordFolder& f : record_folders()) sweep_own_temps(dir / f.folder);
}

}  // namespace

Result<void> vault_unlock(AppState& state, std::string_view passphrase) {
  const fs::path dir = vault_dir();
  // Held from here, through creation and derivation, until the session that keeps it goes.
  auto held = lock_for_unlock(state, dir);
  if (!held) return fail(std::move(held).error());
  // Derivation and checks run outside the slot's lock.
  auto session = open_or_create(dir, passphrase);
  if (!session) return fail(std::move(session).error());
  session->lock = std::move(*held);
  // Best effort: without it the next unlock here simply accepts whichever vault the folder holds.
  (void)remember_vault(dir, session->manifest.created_at);
  {
    std::shared_ptr<VaultSlot> slot = state.vault;
    std::unique_lock lock(slot->mutex);
    slot->session.reset();  // wipes the earlier key
    slot->session = make_session_ptr(std::move(*session));
    slot->kept_lock.reset();  // the session holds its folder now
    slot->kept_dir.clear();
    sweep_vault_temps(dir);
  }
  // A plain outbox left by an earlier version is sealed now; if that fails it stays for next time.
  (void)with_open_vault(state, [](const VaultSession& s) { return outbox_append(s, ""); });
  // What lay in the trash past its time goes now; a trash that does not open stays for a look.
  (void)with_open_vault(state,
                        [](const VaultSession& s) { return trash_expire(s, TrashClock::now()); });
  // The key is loaded under the shared lock and put in its slot only after that lock is gone.
  auto stored = with_open_vault(state, [](const VaultSession& s) { return api_key_read(s); });
  if (stored && !stored->empty()) {
    state.set_api_key(SecretString::take(*stored));
  } else {
    if (stored) wipe(*stored);
    state.set_api_key(std::nullopt);
  }
  // The reading route outlives the session (see AppState). One that does not open is kept as a
  // text no route reads as, so readings refuse rather than guess where to go.
  auto route = with_open_vault(state, [](const VaultSession& s) { return route_store_read(s); });
  state.set_reading_route(route ? std::move(*route) : std::string("unreadable"));
  std::function<void(AppState&)> after;
  {
    std::lock_guard lk(g_after_unlock_mutex);
    after = g_after_unlock;
  }
  if (after) after(state);
  return {};
}

void vault_lock(AppState& state) {
  {
    std::shared_ptr<VaultSlot> slot = state.vault;
    std::unique_lock lock(slot->mutex);
    slot->session.reset();
  }
  state.set_api_key(std::nullopt);
}

bool vault_status(AppState& state) {
  std::shared_ptr<VaultSlot> slot = state.vault;
  std::shared_lock lock(slot->mutex);
  return slot->session != nullptr;
}

Result<void> vault_wipe(AppState& state) {
  struct Held {
    fs::path dir;
    std::shared_ptr<const VaultDirLock> lock;
  };
  auto held = with_open_vault(state, [](const VaultSession& s) -> Result<Held> {
    return Held{s.dir, s.lock};
  });
  if (!held) return fail(std::move(held).error());
  const fs::path& dir = held->dir;
  // The folder lock outlives the session until the wipe is done, so no other process can open
  // the vault half-wiped, or save into it meanwhile.
  vault_lock(state);
  // Backups first: a wipe cut short must not leave the only copies of what it was destroying.
  VEYRA_TRY(remove_backups(dir));
  std::error_code ec;
  for (const RecordFolder& f : record_folders()) {
    const fs::path p = dir / f.folder;
    if (path_exists(p)) {
      fs::remove_all(p, ec);
      if (ec) return fail(AppError::from_errno(ec.value()));
    }
  }
  ::unlink((dir / "vault.json").c_str());
  for (const SealedFile& f : sealed_side_files()) ::unlink((dir / f.file).c_str());
  // Any other sealed store in the top folder, whichever store it belongs to.
  if (auto top = list_names(dir))
    for (const std::string& n : *top) {
      struct stat st {};
      if (n.ends_with(".vrj") && ::lstat((dir / n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink((dir / n).c_str());
    }
  for (const char* f : kPlainPredecessors) ::unlink((dir / f).c_str());
  ::unlink((dir / kOutboxPlainFile).c_str());
  fs::remove_all(dir / "outbox", ec);
  sweep_own_temps(dir);
  // Sealed, but made of the wiped words.
  ::unlink(patterns_cache_file().c_str());
  ::unlink(patterns_summary_file().c_str());
  forget_known_vault(dir);
  state.set_api_key(std::nullopt);
  state.set_reading_route({});
  std::function<void()> after;
  {
    std::lock_guard lk(g_after_wipe_mutex);
    after = g_after_wipe;
  }
  if (after) after();
  return {};
}

}  // namespace veyra
