#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace veyra {

// Where the vault lives: VEYRA_VAULT_DIR when set (headless use, tests), else the folder chosen
// in Settings, else the home directory joined with "Veyra". Not made absolute, not created.
std::filesystem::path vault_dir();

enum class VaultDirSource { Environment, Chosen, Default };
VaultDirSource vault_dir_source();

// $XDG_CONFIG_HOME/veyra, or ~/.config/veyra: this machine's own settings, never synced.
std::filesystem::path config_dir();

// The file that records the chosen folder: {"dir": PATH} and, while a move is under way,
// "moving_to": PATH. Until the move commits, "dir" is still the folder in use.
std::filesystem::path vault_folder_setting();

struct VaultFolderSetting {
  std::optional<std::filesystem::path> dir;
  std::optional<std::filesystem::path> moving_to;
};
// What the setting file holds; empty when it is missing or unreadable.
VaultFolderSetting read_vault_folder_setting();

// The vault this machine last opened: its folder (absolute) and its creation time, which stays
// through passphrase changes and re-seals. Another creation time in that folder means the vault
// there was made on another machine. Kept beside the folder setting, never synced.
struct KnownVault {
  std::filesystem::path dir;
  std::string created_at;
};
std::optional<KnownVault> read_known_vault();
[[nodiscard]] Result<void> remember_vault(const std::filesystem::path& dir,
                                          std::string_view created_at);
// Whether `created_at` in `dir` is a vault this machine did not expect there: it last opened
// another vault in that same folder.
bool unexpected_vault(const std::filesystem::path& dir, std::string_view created_at);
// Forgets the record when it names `dir` (a wipe): the next vault made there is this machine's.
void forget_known_vault(const std::filesystem::path& dir) noexcept;

// Where backups go: the folder chosen in Settings (this machine's backups-folder.json, {"dir":
// PATH}), else the vault folder's name followed by "-backups", beside it.
std::filesystem::path backups_folder_setting();
std::optional<std::filesystem::path> chosen_backups_dir();
// An absolute folder, or nullopt to go back to the default.
[[nodiscard]] Result<void> choose_backups_dir(const std::optional<std::filesystem::path>& dir);
std::filesystem::path default_backups_dir(const std::filesystem::path& vault_dir);
std::filesystem::path backups_dir(const std::filesystem::path& vault_dir);

// Archive names: "veyra-" ... ".vbak". A wipe removes these and their temporaries, then the folder
// itself when nothing else is left in it.
bool is_backup_name(std::string_view name) noexcept;
[[nodiscard]] Result<void> remove_backups(const std::filesystem::path& vault_dir);

}  // namespace veyra
