#pragma once
// A long answer's text in anonymous shared memory, so only a descriptor crosses to the page's
// process. Sent as a message body, the IPC copied 125 MiB of listing several times over: seconds
// for a large journal, most of an opening. Nothing here touches a file system.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veyra::shell {

// The sending side: a private copy of the text, wiped and released when this goes.
class SharedText {
 public:
  // Null when the system gives no anonymous shared memory (the caller then hands off another way).
  static std::optional<SharedText> copy_of(std::string_view text);

  SharedText(SharedText&& o) noexcept;
  SharedText& operator=(SharedText&&) = delete;
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;
  ~SharedText();

  int fd() const { return fd_; }
  std::size_t size() const { return size_; }
  std::string text() const;

 private:
  SharedText(int fd, char* data, std::size_t size) : fd_(fd), data_(data), size_(size) {}
  int fd_;
  char* data_;
  std::size_t size_;
};

// The receiving side: `size` bytes of a shared text mapped read-only, or null when the descriptor
// holds fewer bytes than announced. The mapping is the caller's to release (release_mapping).
// Takes ownership of `fd` (closed here either way).
const char* map_shared_text(int fd, std::size_t size);

void release_mapping(const char* data, std::size_t size);

}  // namespace veyra::shell
