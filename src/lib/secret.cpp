/*
 * Clears secrets with sodium_memzero, which the compiler does not optimize away, and keeps them in
 * SecretString, whose single heap buffer is wiped before it is freed.
 */
#include "lib/secret.hpp"

#include <sodium.h>

#include <cstring>

namespace veyra {

void wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

void wipe(std::string& text) noexcept {
  // The spare capacity may hold an older, longer value.
  wipe(text.data(), text.capacity());
  text.clear();
}

// Kept out of line so that area gets its own frame below the caller's, over stack that calls
// already returned may have used.
__attribute__((noinline)) void wipe_stack_below() noexcept {
  char area[256 * 1024];
  sodium_memzero(area, sizeof area);
}

bool equal_in_constant_time(const void* a, const void* b, std::size_t size) noexcept {
  return sodium_memcmp(a, b, size) == 0;
}

SecretString::SecretString(std::string_view text) {
  if (text.empty()) return;
  data_ = new char[text.size() + 1];
  std::memcpy(data_, text.data(), text.size());
  data_[text.size()] = '\0';
  size_ = text.size();
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = other.data_;
    size_ = other.size_;
    // Ownership moves with the pointer, so only one object wipes and frees the buffer.
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SecretString SecretString::take(std::string& text) {
  SecretString out(text);
  wipe(text);
  return out;
}

void SecretString::clear() noexcept {
  if (data_ != nullptr) {
    // The extra byte is the terminator.
    wipe(data_, size_ + 1);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace veyra
