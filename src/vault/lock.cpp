#include "vault/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace veyra {

AppError vault_busy_error() { return AppError::vault_busy(kVaultBusyText); }

Result<std::shared_ptr<const VaultDirLock>> VaultDirLock::acquire(
    const std::filesystem::path& dir) {
  // O_CLOEXEC: a child process (the web views' helpers) must not inherit the lock and keep it.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(AppError::from_errno(errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(vault_busy_error());
    return fail(AppError::from_errno(err));
  }
  return std::shared_ptr<const VaultDirLock>(new VaultDirLock(fd));
}

VaultDirLock::~VaultDirLock() { ::close(fd_); }

}  // namespace veyra
