#pragma once
// Moving the open vault into another folder (a folder another device shares, for example), in a
// way a crash at any moment cannot hurt: the vault in use is always one complete folder.
#include <filesystem>

#include "lib/app_state.hpp"
#include "lib/error.hpp"
#include "lib/json.hpp"

namespace veyra::sync {

// The target must be an absolute path to a missing or empty folder (the synchronizer's own
// marker files aside). Every file of the vault is copied into a staging folder inside it and
// flushed, moved into place with vault.json last, and only then does this machine's setting name
// the new folder; the old folder's vault files are removed after that. Until the setting is
// written, a crash leaves the old vault in use and untouched, and the next move into the same
// folder clears what the cut-short one left there.
// A folder holding a vault already is refused with a clear message and left as it is.
// The old folder's files are removed once the move is done, unless a synchronizer shares that
// folder (a removal there would reach the other device). Answers {"dir", "old_folder_kept"}.
[[nodiscard]] Result<Json> move_vault(AppState& state, const std::filesystem::path& target);

// Makes `dir`, a folder that already holds a vault (the other device's, brought by the
// synchronizer), this machine's vault folder: the setting names it and this machine expects that
// vault there from now on. An open vault of another folder locks; the next unlock opens the
// chosen vault with its own passphrase. A folder without a vault, or holding two, is refused and
// nothing changes. Answers {"dir", "locked"}.
[[nodiscard]] Result<Json> use_vault_folder(AppState& state, const std::filesystem::path& dir);

}  // namespace veyra::sync
