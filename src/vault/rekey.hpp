#pragma once
// Changing the passphrase (one atomic write of vault.json) and re-sealing every record under a
// fresh data key (crash-safe: vault.json names both keys until the last record has moved).
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/error.hpp"
#include "vault/keywrap.hpp"
#include "vault/session.hpp"

namespace veyra {

// The current passphrase must open the vault that is open now ("wrong passphrase" otherwise).
// The records keep their key; vault.json moves to format 2 with a fresh salt.
[[nodiscard]] Result<void> change_passphrase(AppState& state, std::string_view current,
                                             std::string_view next);

// Every record moves to a fresh data key under the passphrase in force. Holds the vault lock's
// exclusive side throughout; reports through task_progress().
[[nodiscard]] Result<void> reseal_vault(AppState& state);

// Completes a re-seal that was cut short: moves what is left to keys.next, then writes vault.json
// with the next key as the only one. On return keys.data is that key and m is what was written.
[[nodiscard]] Result<void> finish_reseal(const std::filesystem::path& dir, VaultManifest& m,
                                         VaultKeys& keys);

// The vault's folders of sealed records, one `<folder>/<name>.vrj` per record, sealed under the
// folder's label with associated data "<label>|<id>": the id is what follows the first "_" of an
// entry's stem, the whole stem elsewhere. entries/ also holds the sentinel.
struct RecordFolder {
  const char* folder;
  std::string_view label;
  bool id_after_date;
};
std::span<const RecordFolder> record_folders() noexcept;

// The subkey label and associated data of a vault file (a path relative to the vault) that a
// store owns: a record, the sentinel or a top-level side store. Nothing for any other file.
std::optional<std::pair<std::string, std::string>> sealing_of(std::string_view rel);

// A sealed file of the vault: where it lies (relative), its subkey label and associated data.
struct RecordFile {
  std::filesystem::path rel;
  std::string label;
  std::string aad;
};
// Every sealed file the stores know. A ".vrj" file in the vault's top directory that no store
// owns is listed in `unknown`.
[[nodiscard]] Result<std::vector<RecordFile>> list_sealed_files(const std::filesystem::path& dir,
                                                                std::vector<std::string>* unknown);

}  // namespace veyra
