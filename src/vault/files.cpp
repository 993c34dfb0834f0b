#include "vault/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace veyra {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // close() reports deferred write errors on some file systems; keep its answer.
  int release_close() {
    int rc = ::close(fd);
    fd = -1;
    return rc;
  }
};

Result<void> write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::from_errno(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

Result<void> fsync_dir(const std::filesystem::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) return fail(AppError::from_errno(errno));
  if (::fsync(d.fd) != 0 && errno != EINVAL) return fail(AppError::from_errno(errno));
  return {};
}

}  // namespace

Result<void> sync_directory(const std::filesystem::path& dir) { return fsync_dir(dir); }

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               DirSync dir_sync) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // Hidden, and ending in random letters, so listings that look for ".vrj" never see it.
  // The name part is cut short so the temp name fits even when the target's name is at the limit.
  std::string stem = target.filename().string().substr(0, 200);
  std::string tmpl = (dir / ("." + stem + ".tmp-XXXXXX")).string();
  int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (raw < 0) return fail(AppError::from_errno(errno));
  Fd fd(raw);
  auto cleanup = [&](int err) {
    ::unlink(tmpl.c_str());
    return fail(AppError::from_errno(err));
  };
  if (::fchmod(fd.fd, kFileMode) != 0) return cleanup(errno);
  if (auto w = write_all(fd.fd, bytes.data(), bytes.size()); !w) {
    ::unlink(tmpl.c_str());
    return w;
  }
  if (::fsync(fd.fd) != 0) return cleanup(errno);
  if (fd.release_close() != 0) return cleanup(errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) return cleanup(errno);
  if (dir_sync == DirSync::Deferred) return {};
  return fsync_dir(dir);
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& p) {
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return fail(AppError::from_errno(errno));
  struct stat st{};
  if (::fstat(fd.fd, &st) != 0) return fail(AppError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(AppError::from_errno(EISDIR));
  std::vector<std::uint8_t> out(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  std::size_t have = 0;
  for (;;) {
    std::uint8_t probe[512];
    // Fill the expected size first; past it, a small probe proves the end without regrowing.
    bool at_size = have == out.size();
    std::uint8_t* dst = at_size ? probe : out.data() + have;
    std::size_t room = at_size ? sizeof probe : out.size() - have;
    ssize_t r = ::read(fd.fd, dst, room);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::from_errno(errno));
    }
    if (r == 0) break;
    if (at_size) {
      out.insert(out.end(), probe, probe + r);
      have = out.size();
    } else {
      have += static_cast<std::size_t>(r);
    }
  }
  out.resize(have);
  return out;
}

namespace {
Result<void> make_dir_chain(const std::filesystem::path& dir, bool is_target) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return fail(AppError::from_errno(ENOTDIR));
    // Existing parents are not ours to change; the vault's own directories are.
    if (is_target && ::chmod(dir.c_str(), kDirMode) != 0) return fail(AppError::from_errno(errno));
    return {};
  }
  if (errno != ENOENT) return fail(AppError::from_errno(errno));
  std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) VEYRA_TRY(make_dir_chain(parent, false));
  if (::mkdir(dir.c_str(), kDirMode) != 0 && errno != EEXIST)
    return fail(AppError::from_errno(errno));
  if (::chmod(dir.c_str(), kDirMode) != 0) return fail(AppError::from_errno(errno));
  return {};
}
}  // namespace

Result<void> make_private_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  return make_dir_chain(dir, true);
}

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DirHandle> DirHandle::open(const std::filesystem::path& dir) {
  DirHandle h;
  h.fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (h.fd_ < 0) return fail(AppError::from_errno(errno));
  return h;
}

Result<void> DirHandle::read(const char* name, std::vector<std::uint8_t>& buf) const {
  Fd fd(::openat(fd_, name, O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return fail(AppError::from_errno(errno));
  // No fstat: read into the buffer's capacity and grow until the end shows.
  if (buf.capacity() < 16384) buf.reserve(16384);
  buf.resize(buf.capacity());
  std::size_t have = 0;
  for (;;) {
    if (have == buf.size()) buf.resize(buf.size() * 2);
    ssize_t r = ::read(fd.fd, buf.data() + have, buf.size() - have);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::from_errno(errno));
    }
    if (r == 0) break;
    have += static_cast<std::size_t>(r);
  }
  buf.resize(have);
  return {};
}

bool path_exists(const std::filesystem::path& p) noexcept {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace veyra
