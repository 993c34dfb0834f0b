#pragma once
// Every vault file goes through these: durable replace on write, whole-file read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace veyra {

// Temp file beside the target (its name never ends in ".vrj"), write, fsync, rename over the
// target, fsync the directory. The file is 0600 whatever the umask. A crash leaves either the
// old or the new content.
enum class DirSync { Now, Deferred };
// With DirSync::Deferred the directory is left for the caller to sync once after a batch of
// writes (sync_directory); until then a crash may keep the old content, never a torn one.
[[nodiscard]] Result<void> write_file_atomic(const std::filesystem::path& target,
                                             std::string_view bytes,
                                             DirSync dir_sync = DirSync::Now);
[[nodiscard]] Result<void> sync_directory(const std::filesystem::path& dir);

[[nodiscard]] Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& p);

// Creates the directory and missing parents with mode 0700 and sets 0700 on the last one.
[[nodiscard]] Result<void> make_private_dir(const std::filesystem::path& dir);

// A directory opened once so that many files in it are read without walking the full path each
// time. Reads reuse the caller's buffer.
class DirHandle {
 public:
  DirHandle() = default;
  ~DirHandle();
  DirHandle(DirHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DirHandle& operator=(DirHandle&&) = delete;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  [[nodiscard]] static Result<DirHandle> open(const std::filesystem::path& dir);
  // The whole content of `name` in this directory; `buf` is resized to it.
  [[nodiscard]] Result<void> read(const char* name, std::vector<std::uint8_t>& buf) const;

 private:
  int fd_ = -1;
};

// True when the path's metadata can be read (stat succeeds).
bool path_exists(const std::filesystem::path& p) noexcept;

}  // namespace veyra
