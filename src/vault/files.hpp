#pragma once
// Every vault file goes through these: durable replace on write, whole-file read.
#include <cstddef>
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

// A file written piece by piece and put in place as write_file_atomic puts one: a temp beside the
// target under the same naming (so a sweep finds one a kill left), then fsync, rename and a sync of
// the directory in commit(). No size limit: for files that are no record, such as archives.
// Dropped before commit(), it removes its temp.
class StreamedFile {
 public:
  [[nodiscard]] static Result<StreamedFile> create(const std::filesystem::path& target);
  StreamedFile(StreamedFile&& o) noexcept;
  StreamedFile& operator=(StreamedFile&&) = delete;
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;
  ~StreamedFile();

  [[nodiscard]] Result<void> append(std::string_view bytes);
  [[nodiscard]] Result<void> commit();

 private:
  StreamedFile() = default;
  Result<void> flush();
  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  std::string pending_;  // written out a MiB at a time
};

// Larger than any record the vault writes: a file past it is refused on read, and a record past it
// is refused on save, so nothing is stored that could not be read back.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{256} << 20;

enum class Links { Refuse, Follow };

// Only a regular file of at most kMaxRecordBytes is read. The open never blocks (a FIFO or device
// is refused, not waited on), and a symbolic link as the last component is refused unless
// `links` says to follow it.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& p,
                                                                Links links = Links::Refuse);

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
  // The whole content of `name` in this directory; `buf` is resized to it. An item that is no
  // record the vault reads (a link, a FIFO or device, a directory, a file past kMaxRecordBytes, or
  // one gone since it was listed) is not a failure: `stray` then says why and `buf` is empty.
  [[nodiscard]] Result<void> read(const char* name, std::vector<std::uint8_t>& buf,
                                  std::string& stray) const;

 private:
  int fd_ = -1;
};

// Owns one open descriptor and closes it.
struct UniqueFd {
  int fd = -1;
  explicit UniqueFd(int f) : fd(f) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // close() reports deferred write errors on some file systems; keep its answer.
  int release_close();
};

// The names in a folder in its own order, without "." and "..". A folder that does not exist
// holds no names (`absent`, when given, says so); any other failure is an error.
[[nodiscard]] Result<std::vector<std::string>> list_names(const std::filesystem::path& dir,
                                                          bool* absent = nullptr);

// A hidden temporary beside `target` holding `bytes`, mode 0600, not yet flushed: the caller
// flushes (fsync, or one syncfs for a batch) and renames it over the target. Its name is returned.
[[nodiscard]] Result<std::string> write_temp_beside(const std::filesystem::path& target,
                                                    std::string_view bytes);

// Flushes every file of the file system that holds `dir` (one syncfs for a batch of writes).
[[nodiscard]] Result<void> sync_filesystem(const std::filesystem::path& dir);

// True when the path's metadata can be read (stat succeeds).
bool path_exists(const std::filesystem::path& p) noexcept;

// A write cut short by a crash leaves its temporary file behind: "." + name + ".tmp-" + 6 letters.
bool is_own_temp_name(std::string_view name) noexcept;
// Removes such leftovers (regular files only) directly in `dir`; failures are ignored. Only safe
// while no write of this vault can be under way, that is, under the vault's exclusive lock.
void sweep_own_temps(const std::filesystem::path& dir) noexcept;

}  // namespace veyra
