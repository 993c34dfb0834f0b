#include "vault/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>

namespace veyra {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

AppError too_large_to_read(std::uint64_t size) {
  return AppError::io("larger than any record (" + std::to_string(size) + " bytes, the limit is " +
                      std::to_string(kMaxRecordBytes) + ")");
}

using Fd = UniqueFd;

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

UniqueFd::~UniqueFd() {
  if (fd >= 0) ::close(fd);
}

int UniqueFd::release_close() {
  int rc = ::close(fd);
  fd = -1;
  return rc;
}

Result<void> sync_directory(const std::filesystem::path& dir) { return fsync_dir(dir); }

Result<void> sync_filesystem(const std::filesystem::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) return fail(AppError::from_errno(errno));
  if (::syncfs(d.fd) != 0) return fail(AppError::from_errno(errno));
  return {};
}

Result<std::vector<std::string>> list_names(const std::filesystem::path& dir, bool* absent) {
  if (absent) *absent = false;
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno != ENOENT) return fail(AppError::from_errno(errno));
    if (absent) *absent = true;
    return out;
  }
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      int err = errno;
      ::closedir(d);
      if (err != 0) return fail(AppError::from_errno(err));
      return out;
    }
    std::string_view n = e->d_name;
    if (n != "." && n != "..") out.emplace_back(n);
  }
}

namespace {

// The temporary's name; `fd` is left open on it for the caller to flush.
// File times come from a clock that moves in steps of a few milliseconds. Two writes of one
// record within a step, of equal size, would look unchanged to a synchronizer that compares size
// and time, and the other device would keep the older bytes for good. So a replacement is always
// dated after what it replaces.
void keep_time_moving(int fd, const std::filesystem::path& target) {
  struct stat now {};
  struct stat old {};
  if (::fstat(fd, &now) != 0 || ::lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  const timespec& a = now.st_mtim;
  const timespec& b = old.st_mtim;
  if (a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec)) return;
  // A microsecond, not a nanosecond: some file systems keep no finer time.
  timespec later = old.st_mtim;
  later.tv_nsec += 1000;
  if (later.tv_nsec >= 1'000'000'000) {
    later.tv_nsec -= 1'000'000'000;
    ++later.tv_sec;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, later};
  (void)::futimens(fd, times);
}

Result<std::string> open_temp_with(const std::filesystem::path& target, std::string_view bytes,
                                   Fd& fd) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // Hidden, and ending in random letters, so listings that look for ".vrj" never see it.
  // The name part is cut short so the temp name fits even when the target's name is at the limit.
  std::string stem = target.filename().string().substr(0, 200);
  std::string tmpl = (dir / ("." + stem + ".tmp-XXXXXX")).string();
  fd.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd.fd < 0) return fail(AppError::from_errno(errno));
  auto cleanup = [&](int err) {
    ::unlink(tmpl.c_str());
    return fail(AppError::from_errno(err));
  };
  if (::fchmod(fd.fd, kFileMode) != 0) return cleanup(errno);
  if (auto w = write_all(fd.fd, bytes.data(), bytes.size()); !w) {
    ::unlink(tmpl.c_str());
    return fail(std::move(w).error());
  }
  keep_time_moving(fd.fd, target);
  return tmpl;
}

}  // namespace

Result<std::string> write_temp_beside(const std::filesystem::path& target, std::string_view bytes) {
  Fd fd(-1);
  auto tmpl = open_temp_with(target, bytes, fd);
  if (tmpl && fd.release_close() != 0) {
    int err = errno;
    ::unlink(tmpl->c_str());
    return fail(AppError::from_errno(err));
  }
  return tmpl;
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               DirSync dir_sync) {
  if (bytes.size() > kMaxRecordBytes)
    return fail(AppError::vault("record too large to store: " + std::to_string(bytes.size()) +
                                " bytes, the limit is " + std::to_string(kMaxRecordBytes)));
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  Fd fd(-1);
  auto temp = open_temp_with(target, bytes, fd);
  if (!temp) return fail(std::move(temp).error());
  const std::string& tmpl = *temp;
  auto cleanup = [&](int err) {
    ::unlink(tmpl.c_str());
    return fail(AppError::from_errno(err));
  };
  if (::fsync(fd.fd) != 0) return cleanup(errno);
  if (fd.release_close() != 0) return cleanup(errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) return cleanup(errno);
  if (dir_sync == DirSync::Deferred) return {};
  return fsync_dir(dir);
}

namespace {
constexpr std::size_t kStreamChunk = std::size_t{1} << 20;
}  // namespace

Result<StreamedFile> StreamedFile::create(const std::filesystem::path& target) {
  StreamedFile f;
  Fd fd(-1);
  auto temp = open_temp_with(target, {}, fd);
  if (!temp) return fail(std::move(temp).error());
  f.target_ = target;
  f.temp_ = std::move(*temp);
  f.fd_ = fd.fd;
  fd.fd = -1;
  f.pending_.reserve(kStreamChunk);
  return f;
}

StreamedFile::StreamedFile(StreamedFile&& o) noexcept
    : target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      fd_(o.fd_),
      pending_(std::move(o.pending_)) {
  o.fd_ = -1;
  o.temp_.clear();
}

StreamedFile::~StreamedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<void> StreamedFile::flush() {
  VEYRA_TRY(write_all(fd_, pending_.data(), pending_.size()));
  pending_.clear();
  return {};
}

Result<void> StreamedFile::append(std::string_view bytes) {
  if (fd_ < 0) return fail(AppError::io("write after the file was put in place"));
  if (pending_.size() + bytes.size() <= kStreamChunk) {
    pending_.append(bytes);
    return {};
  }
  VEYRA_TRY(flush());
  if (bytes.size() >= kStreamChunk) return write_all(fd_, bytes.data(), bytes.size());
  pending_.append(bytes);
  return {};
}

Result<void> StreamedFile::commit() {
  if (fd_ < 0) return fail(AppError::io("write after the file was put in place"));
  VEYRA_TRY(flush());
  keep_time_moving(fd_, target_);
  if (::fsync(fd_) != 0) return fail(AppError::from_errno(errno));
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return fail(AppError::from_errno(errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(AppError::from_errno(errno));
  temp_.clear();
  std::filesystem::path dir = target_.parent_path();
  return fsync_dir(dir.empty() ? std::filesystem::path(".") : dir);
}

namespace {

// Open flags for reading a vault file: never wait on a FIFO or device, never hand the descriptor
// to a child process.
int read_flags(Links links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  return flags;
}

AppError open_error(int err) {
  // O_NOFOLLOW answers ELOOP for a link; the system's text for it would mislead.
  if (err == ELOOP) return AppError::io("a symbolic link, which the vault does not follow");
  return AppError::from_errno(err);
}

// Why an open file is no record the vault reads, or nothing when it may be read.
std::optional<AppError> not_a_record(int fd, std::size_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return AppError::from_errno(errno);
  if (S_ISDIR(st.st_mode)) return AppError::from_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return AppError::io("not a regular file");
  auto bytes = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
  if (bytes > kMaxRecordBytes) return too_large_to_read(bytes);
  size = static_cast<std::size_t>(bytes);
  return std::nullopt;
}

// Reads to the end into buf[0..), never past kMaxRecordBytes even if the file grows meanwhile.
Result<void> read_to_end(int fd, std::vector<std::uint8_t>& buf, std::size_t expected) {
  // One byte of room past the expected size shows the end without a second pass.
  buf.resize(expected + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == buf.size()) {
      if (buf.size() > kMaxRecordBytes) return fail(too_large_to_read(buf.size()));
      buf.resize(std::min(buf.size() * 2, kMaxRecordBytes + 1));
    }
    ssize_t r = ::read(fd, buf.data() + have, buf.size() - have);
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

}  // namespace

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& p, Links links) {
  Fd fd(::open(p.c_str(), read_flags(links)));
  if (fd.fd < 0) return fail(open_error(errno));
  std::size_t size = 0;
  if (auto why = not_a_record(fd.fd, size)) return fail(std::move(*why));
  std::vector<std::uint8_t> out;
  VEYRA_TRY(read_to_end(fd.fd, out, size));
  return out;
}

namespace {
Result<void> make_dir_chain(const std::filesystem::path& dir, bool is_target) {
  struct stat st {};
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

Result<void> DirHandle::read(const char* name, std::vector<std::uint8_t>& buf,
                             std::string& stray) const {
  stray.clear();
  buf.clear();
  Fd fd(::openat(fd_, name, read_flags(Links::Refuse)));
  if (fd.fd < 0) {
    int err = errno;
    // A link, a socket, or an item removed since the listing saw it.
    if (err == ELOOP || err == ENXIO || err == ENOENT) {
      stray = open_error(err).message;
      return {};
    }
    return fail(AppError::from_errno(err));
  }
  std::size_t size = 0;
  if (auto why = not_a_record(fd.fd, size)) {
    stray = std::move(why->message);
    return {};
  }
  return read_to_end(fd.fd, buf, size);
}

bool path_exists(const std::filesystem::path& p) noexcept {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_own_temp_name(std::string_view name) noexcept {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kRandom = 6;
  if (name.size() < 1 + 1 + kMark.size() + kRandom || name.front() != '.') return false;
  if (name.substr(name.size() - kRandom - kMark.size(), kMark.size()) != kMark) return false;
  for (char c : name.substr(name.size() - kRandom))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

void sweep_own_temps(const std::filesystem::path& dir) noexcept {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int dfd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (!is_own_temp_name(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace veyra
