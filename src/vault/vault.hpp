#pragma once
// The vault: its state machine and the way other rooms reach the open session.
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "lib/app_state.hpp"
#include "lib/error.hpp"
#include "vault/paths.hpp"
#include "vault/session.hpp"

namespace veyra {

inline constexpr std::string_view kEntriesLabel = "entries/v1";
inline constexpr std::string_view kReflectionsLabel = "reflections/v1";
inline constexpr std::string_view kSentinelAad = "sentinel/v1";
inline constexpr std::string_view kSentinelText = "veyra-vault-v1";
inline constexpr const char* kSentinelName = ".sentinel";

// The unlock's answer when the folder holds a vault made on another machine where this machine
// last opened its own.
inline constexpr std::string_view kUnexpectedVaultText =
    "This folder holds a vault created on another machine, not the vault this machine opened here "
    "before. Nothing was opened or changed. If it is the vault you mean to use here, choose \"use "
    "this vault\" and unlock with its passphrase; if not, put this machine's vault back into the "
    "folder (its backups are beside it).";

// Runs f(session) while holding the shared side of the vault lock; Locked when no vault is open.
// f must return a Result. The key must not leave f.
template <class F>
auto with_open_vault(AppState& state, F&& f) -> decltype(f(std::declval<const VaultSession&>())) {
  std::shared_ptr<VaultSlot> slot = state.vault;  // keeps the slot alive for the whole call
  std::shared_lock lock(slot->mutex);
  if (!slot->session) return fail(AppError::locked());
  return std::forward<F>(f)(*slot->session);
}

bool vault_exists() noexcept;
// Creates the vault when none exists, then opens it and loads the stored API key.
[[nodiscard]] Result<void> vault_unlock(AppState& state, std::string_view passphrase);
void vault_lock(AppState& state);
bool vault_status(AppState& state);
[[nodiscard]] Result<void> vault_wipe(AppState& state);

// Runs on the wiping thread after every successful wipe: the shell removes what the web view keeps
// on disk. One per process; an empty function removes it.
void set_after_wipe(std::function<void()> hook);

// Runs after every successful unlock, the vault open and no lock held: the keeping room finishes
// there what a passphrase change, a re-seal or an export cut short left behind. One per process.
void set_after_unlock(std::function<void(AppState&)> hook);

// Argon2 costs written into a new vault's manifest.
struct CreationCosts {
  std::uint32_t m_cost = 65536;
  std::uint32_t t_cost = 3;
  std::uint32_t p_cost = 4;
};

namespace detail {
// Tests lower the costs of vaults they create; opening always follows the manifest.
void set_creation_costs(CreationCosts costs);
CreationCosts creation_costs();
}  // namespace detail

}  // namespace veyra
