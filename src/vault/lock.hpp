#pragma once
// One process per vault: an exclusive lock on the vault folder itself, so nothing is created that
// would travel with the folder. The lock goes with the descriptor, so a crash releases it.
#include <filesystem>
#include <memory>

#include "lib/error.hpp"

namespace veyra {

inline constexpr const char* kVaultBusyText = "vault is open in another process";

class VaultDirLock {
 public:
  // Locks `dir` (which must exist) without waiting. Another holder: the vault-busy error.
  [[nodiscard]] static Result<std::shared_ptr<const VaultDirLock>> acquire(
      const std::filesystem::path& dir);
  ~VaultDirLock();
  VaultDirLock(const VaultDirLock&) = delete;
  VaultDirLock& operator=(const VaultDirLock&) = delete;

 private:
  explicit VaultDirLock(int fd) : fd_(fd) {}
  int fd_;
};

// The error a second process gets while the vault is held.
AppError vault_busy_error();

}  // namespace veyra
