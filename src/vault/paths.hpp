#pragma once
#include <filesystem>
#include <optional>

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

}  // namespace veyra
