#pragma once
// Backups: one archive of the vault's sealed files and vault.json, in a folder beside the vault.
// Records stay sealed; the archive adds nothing in the clear. Restoring replaces the whole vault
// folder at once.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/error.hpp"
#include "vault/paths.hpp"
#include "vault/session.hpp"

namespace veyra {

using Clock = std::chrono::system_clock;

// The folder archives go to, ready for writing: the default one is made (0700) when missing, a
// chosen one must be there.
[[nodiscard]] Result<void> ready_backups_dir(const std::filesystem::path& vault_dir);

// Writes an archive of the vault now; answers its name. The caller holds the vault lock (either
// side). `suffix` marks special archives ("before-restore").
[[nodiscard]] Result<std::string> backup_now(const std::filesystem::path& vault_dir,
                                             Clock::time_point now, std::string_view suffix = {});

// At most one a day: nothing when an archive of today's date exists. Rotates afterwards.
[[nodiscard]] Result<std::optional<std::string>> backup_daily(
    const std::filesystem::path& vault_dir, Clock::time_point now);

// Archive names, newest first.
[[nodiscard]] Result<std::vector<std::string>> list_backups(const std::filesystem::path& vault_dir);

// Which archives rotation removes: of the names given (any order), keep the newest of each of the
// 7 most recent days, then the newest of each of the 4 most recent weeks (Monday to Sunday)
// among the rest, and every "before-restore" archive younger than 28 days.
std::vector<std::string> backups_to_remove(const std::vector<std::string>& names,
                                           Clock::time_point now);

// Removes what rotation says; failures to remove are reported.
[[nodiscard]] Result<void> rotate_backups(const std::filesystem::path& vault_dir,
                                          Clock::time_point now);

// Removes the temporaries of archive writes that were cut short (ours only: a chosen folder may
// hold other files).
void sweep_backup_temps(const std::filesystem::path& vault_dir);

// Brings this vault's archives in line with the vault as it is now; the caller holds the vault
// lock (either side). An archive whose vault.json opens with another passphrase is rewritten
// under the passphrase in force: the same records, the data key re-wrapped, a format-1 vault.json
// written as format 2. Archives whose records are under the key the last re-seal retired are
// replaced by one fresh archive (written first, then they go). `old_passphrase` also finds
// archives under keys the session does not hold. With `fresh`, the fresh archive is written in
// any case. Each archive is replaced whole (temp, rename): a kill leaves it old or new, and the
// next unlock finishes the rest. Archives of another vault, and damaged ones, stay as they are.
struct FollowReport {
  std::size_t rewrapped = 0;
  std::size_t replaced = 0;
  std::optional<std::string> fresh;
};
[[nodiscard]] Result<FollowReport> follow_backups(const VaultSession& s, Clock::time_point now,
                                                  std::optional<std::string_view> old_passphrase,
                                                  bool fresh);

// vault_change_passphrase and vault_reseal: the vault first, then its archives.
[[nodiscard]] Result<void> change_passphrase_following(AppState& state, std::string_view current,
                                                       std::string_view next,
                                                       Clock::time_point now);
[[nodiscard]] Result<void> reseal_following(AppState& state, Clock::time_point now);

// Checks the archive, keeps the current vault as a "before-restore" backup, puts the archive's
// files in place of the vault's and locks the vault: the restored vault opens with the passphrase
// that was in force when the archive was written.
[[nodiscard]] Result<void> restore_backup(AppState& state, const std::string& name,
                                          Clock::time_point now);

// At the gate, with no vault open: checks an archive chosen anywhere, keeps a vault the folder
// holds as a before-restore archive first (its name is answered; nothing when the folder held no
// vault) and puts the archive's files in place, the folder's own files kept. The restored vault
// opens with the passphrase that was in force when the archive was written.
[[nodiscard]] Result<std::optional<std::string>> restore_backup_file(
    AppState& state, const std::filesystem::path& archive, Clock::time_point now);

// The archive's files (relative path, bytes), after checking its seal of integrity. Holds them all
// at once: for looking into an archive. Backups, follow-ups and restores go a member at a time.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> read_backup(
    const std::filesystem::path& archive);

}  // namespace veyra
