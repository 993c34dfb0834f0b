#pragma once
// Before anything is sealed into the vault folder: is this session's key still the vault's? A
// synchronizer may bring in another device's vault.json or sentinel at any moment. When they say
// that the records are moving to a fresh key, that they have moved, or that the folder now holds
// another vault, nothing more is written under this key: a record sealed now would be one the
// vault can no longer open. A new passphrase alone keeps the key, so writing goes on.
#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "lib/error.hpp"

namespace veyra {

struct VaultSession;

inline constexpr std::string_view kOtherVaultText =
    "This folder holds a second vault, created on another machine, that was synced into it. "
    "Nothing was overwritten, and nothing more is written until it is sorted out: keep each "
    "vault in a folder of its own (Settings can move this one), then share only one of them.";
inline constexpr std::string_view kResealArrivingText =
    "Your other device is sealing the whole vault under a fresh key, and its files are still "
    "arriving. The vault locks so that nothing is written under the old key; unlock again once "
    "Syncthing shows the folder up to date.";
inline constexpr std::string_view kKeyChangedText =
    "The vault was sealed under a fresh key on your other device. The vault locks so that nothing "
    "is written under the old key; unlock it again.";

enum class KeyVerdict { Same, OtherVault, ResealArriving, KeyChanged };

// What vault.json and the sentinel in `dir` say about the session's key, read afresh.
KeyVerdict read_key_verdict(const std::filesystem::path& dir, const VaultSession& s);
std::string_view key_verdict_text(KeyVerdict v);

class KeyGate {
 public:
  // Ok while the session's key is the vault's; otherwise a Vault error with the reason. The two
  // files are read again only when one of them changed on disk since the last look.
  [[nodiscard]] Result<void> check(const VaultSession& s);

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long mtime_ns = 0;
    long ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stamp_of(const std::filesystem::path& p);

  std::mutex mu_;
  std::filesystem::path dir_;
  Stamp manifest_, sentinel_;
  std::optional<KeyVerdict> verdict_;
};

}  // namespace veyra
