#include "vault/vault.hpp"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

#include "lib/utf8.hpp"
#include "crypto/crypto.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/manifest.hpp"
#include "vault/side_stores.hpp"

namespace veyra {

namespace {

namespace fs = std::filesystem;

std::atomic<std::uint32_t> g_m_cost{65536}, g_t_cost{3}, g_p_cost{4};

constexpr const char* kLeftoverFiles[] = {"todos.json", "legacy_queue.json", "todos.vrj",
                                          "goals.vrj",  "legacy.vrj",        "api_key.vrj"};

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
  for (const char* f : kLeftoverFiles) ::unlink((dir / f).c_str());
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
  return VaultSession{dir, std::move(m), std::move(*key)};
}

// Without a sentinel the passphrase is proved by the records themselves: any entry that opens
// is enough. A vault with no entries accepts it. Either way a fresh sentinel is written.
Result<void> prove_without_sentinel(const fs::path& dir, const Key32& key) {
  const fs::path entries = dir / "entries";
  bool saw_record = false, opened = false;
  if (DIR* d = ::opendir(entries.c_str())) {
    Key32 sub = derive_subkey(key, kEntriesLabel);
    while (!opened) {
      dirent* e = ::readdir(d);
      if (e == nullptr) break;
      std::string_view name = e->d_name;
      if (!name.ends_with(".vrj") || !is_valid_utf8(name)) continue;
      saw_record = true;
      auto bytes = read_whole_file(entries / std::string(name));
      if (!bytes) continue;
      std::string aad(kEntriesLabel);
      aad += '|';
      aad += entry_id_from_file_name(name);
      auto plain = open_sealed(sub, *bytes, aad);
      if (plain) {
        wipe(*plain);
        opened = true;
      }
    }
    ::closedir(d);
  } else if (errno != ENOENT) {
    return fail(AppError::from_errno(errno));
  }
  if (saw_record && !opened) return fail(AppError::wrong_passphrase());
  // Best effort: without it the next unlock simply proves the passphrase the same way again.
  if (make_private_dir(entries)) (void)write_sentinel(dir, key);
  return {};
}

Result<VaultSession> open_vault(const fs::path& dir, std::string_view passphrase) {
  auto text = read_whole_file(dir / "vault.json");
  if (!text) return fail(AppError::vault("no vault.json at this location"));
  auto m = parse_manifest(bytes_view(*text));
  if (!m) return fail(std::move(m).error());
  if (m->format_version != 1)
    return fail(AppError::vault("unsupported vault format version " +
                                std::to_string(m->format_version)));
  auto key = derive_vault_key(passphrase, m->kdf);
  if (!key) return fail(std::move(key).error());

  const fs::path sentinel = dir / "entries" / kSentinelName;
  if (path_exists(sentinel)) {
    auto record = read_whole_file(sentinel);
    if (!record) return fail(std::move(record).error());
    Key32 sub = derive_subkey(*key, kEntriesLabel);
    auto plain = open_sealed(sub, *record, kSentinelAad);
    if (!plain) return fail(AppError::wrong_passphrase());
  } else {
    VEYRA_TRY(prove_without_sentinel(dir, *key));
  }
  return VaultSession{dir, std::move(*m), std::move(*key)};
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

Result<void> vault_unlock(AppState& state, std::string_view passphrase) {
  const fs::path dir = vault_dir();
  // Derivation and checks run outside any lock.
  auto session = path_exists(dir / "vault.json") ? open_vault(dir, passphrase)
                                                 : create_vault(dir, passphrase);
  if (!session) return fail(std::move(session).error());
  {
    std::shared_ptr<VaultSlot> slot = state.vault;
    std::unique_lock lock(slot->mutex);
    slot->session.reset();  // wipes the earlier key
    slot->session = make_session_ptr(std::move(*session));
  }
  // The key is loaded under the shared lock and put in its slot only after that lock is gone.
  auto stored = with_open_vault(state, [](const VaultSession& s) { return api_key_read(s); });
  if (stored && !stored->empty()) {
    state.set_api_key(SecretString::take(*stored));
  } else {
    if (stored) wipe(*stored);
    state.set_api_key(std::nullopt);
  }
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
  auto dir = with_open_vault(state, [](const VaultSession& s) -> Result<fs::path> { return s.dir; });
  if (!dir) return fail(std::move(dir).error());
  vault_lock(state);
  std::error_code ec;
  for (const char* sub : {"entries", "reflections"}) {
    const fs::path p = *dir / sub;
    if (path_exists(p)) {
      fs::remove_all(p, ec);
      if (ec) return fail(AppError::from_errno(ec.value()));
    }
  }
  for (const char* f : {"vault.json", "todos.vrj", "goals.vrj", "legacy.vrj", "api_key.vrj",
                        "todos.json", "legacy_queue.json"})
    ::unlink((*dir / f).c_str());
  fs::remove_all(*dir / "outbox", ec);
  state.set_api_key(std::nullopt);
  return {};
}

}  // namespace veyra
