#pragma once
// One vault per folder. A folder can come to hold another machine's vault (two vaults created
// apart, then shared), or a manifest that changed on the other device (a new passphrase, a
// re-seal under a fresh key still arriving). Each is named plainly; where going on would write
// under the wrong key, nothing more is written.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/json.hpp"
#include "vault/session.hpp"  // before the JSON header: its error kinds name Json too

namespace veyra::sync {

enum class FolderProblem {
  OtherVault,         // records or a manifest of a different vault are in the folder
  ResealArriving,     // the other device is moving every record to a fresh key
  KeyChanged,         // that re-seal is done: this session's key no longer opens the vault
  PassphraseChanged,  // the other device set a new passphrase; this session goes on
  TwoPassphrases,     // both devices changed the passphrase while apart
  UnexpectedVault,    // at the gate: not the vault this machine last opened in this folder
};

struct FolderCheck {
  FolderProblem kind;
  std::string message;
  // True when nothing may be written under this session's key any more.
  bool stops_writing() const {
    return kind == FolderProblem::OtherVault || kind == FolderProblem::ResealArriving ||
           kind == FolderProblem::KeyChanged || kind == FolderProblem::UnexpectedVault;
  }
};

// `session` is the open vault's, or null at the gate.
std::optional<FolderCheck> check_folder(const std::filesystem::path& dir,
                                        const VaultSession* session);

// {"kind": ..., "message": ..., "stops_writing": bool} or null.
Json folder_check_json(const std::optional<FolderCheck>& c);

}  // namespace veyra::sync
