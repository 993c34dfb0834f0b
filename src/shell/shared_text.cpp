/*
 * Moves a text between processes through a memfd. The sender fills a shared mapping in copy_of;
 * the receiver maps the same memory from a descriptor and must release it with the size it mapped.
 * Both sides count an empty text as one byte.
 */
#include "shell/shared_text.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace veyra::shell {

std::optional<SharedText> SharedText::copy_of(std::string_view text) {
  // A mapping cannot be empty: an empty text still takes one byte.
  const std::size_t room = text.empty() ? 1 : text.size();
  const int fd = memfd_create("veyra-answer", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (ftruncate(fd, static_cast<off_t>(room)) != 0) {
    close(fd);
    return std::nullopt;
  }
  void* data = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return std::nullopt;
  }
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  return SharedText(fd, static_cast<char*>(data), text.size());
}

SharedText::SharedText(SharedText&& o) noexcept : fd_(o.fd_), data_(o.data_), size_(o.size_) {
  // The moved-from object is still destroyed; left as it was, it would wipe the text and close the
  // descriptor under the new owner.
  o.fd_ = -1;
  o.data_ = nullptr;
  o.size_ = 0;
}

SharedText::~SharedText() {
  if (data_ != nullptr) {
    const std::size_t room = size_ == 0 ? 1 : size_;
    explicit_bzero(data_, room);
    munmap(data_, room);
  }
  if (fd_ >= 0) close(fd_);
}

std::string SharedText::text() const { return std::string(data_, size_); }

const char* map_shared_text(int fd, std::size_t size) {
  struct stat st {};
  const std::size_t room = size == 0 ? 1 : size;
  const char* data = nullptr;
  // Reading a mapping beyond the file's end raises SIGBUS, so the real size is checked first.
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size >= 0 &&
      static_cast<std::size_t>(st.st_size) >= room) {
    void* p = mmap(nullptr, room, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) data = static_cast<const char*>(p);
  }
  // The mapping stays valid without its descriptor.
  if (fd >= 0) close(fd);
  return data;
}

void release_mapping(const char* data, std::size_t size) {
  munmap(const_cast<char*>(data), size == 0 ? 1 : size);
}

}  // namespace veyra::shell
