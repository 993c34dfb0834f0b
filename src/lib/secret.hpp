#pragma once
// Self-wiping holders for key material and secret text, and the one wiper every room uses.
// They sit at the bottom of the house because AppState keeps the vault key and the API key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veyra {

// Overwrites memory so the compiler cannot drop the stores.
void wipe(void* data, std::size_t size) noexcept;
// Overwrites a string's whole buffer (its spare capacity too), then empties it.
void wipe(std::string& text) noexcept;

// Overwrites the stack below the caller's frame (256 KiB of it): the locals of calls that have
// returned stay there until something deeper runs. Call it from a shallow frame.
void wipe_stack_below() noexcept;

// Constant-time comparison of two equally long byte ranges.
bool equal_in_constant_time(const void* a, const void* b, std::size_t size) noexcept;

template <std::size_t N>
class SecretBytes {
 public:
  static constexpr std::size_t size_bytes = N;
  SecretBytes() noexcept { bytes_.fill(0); }
  ~SecretBytes() { wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept {
    bytes_ = other.bytes_;
    other.wipe();
  }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  void wipe() noexcept { veyra::wipe(bytes_.data(), N); }
  bool equals(const SecretBytes& other) const noexcept {
    return equal_in_constant_time(bytes_.data(), other.bytes_.data(), N);
  }

 private:
  std::array<std::uint8_t, N> bytes_;
};

using Key32 = SecretBytes<32>;

// Secret text (a passphrase, an API key): one heap buffer that is never copied implicitly,
// moves by handing over the pointer (so no stray bytes stay behind) and is wiped when it goes.
class SecretString {
 public:
  SecretString() noexcept = default;
  // Copy the text; the caller wipes its own copy (see take()). Implicit, so a test can write
  // set_api_key("sk-test").
  SecretString(std::string_view text);                                             // NOLINT
  SecretString(const char* text) : SecretString(std::string_view(text)) {}         // NOLINT
  SecretString(const std::string& text) : SecretString(std::string_view(text)) {}  // NOLINT
  ~SecretString() { clear(); }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  SecretString& operator=(SecretString&& other) noexcept;

  // Moves the text out of an ordinary string and wipes that string's buffer.
  static SecretString take(std::string& text);
  // An explicit second copy, for a request that needs its own.
  SecretString clone() const { return SecretString(view()); }

  std::string_view view() const noexcept { return {data_ == nullptr ? "" : data_, size_}; }
  const char* c_str() const noexcept { return data_ == nullptr ? "" : data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  void clear() noexcept;

  friend bool operator==(const SecretString& a, std::string_view b) noexcept {
    return a.view() == b;
  }

 private:
  char* data_ = nullptr;  // size_ + 1 bytes, NUL-terminated
  std::size_t size_ = 0;
};

}  // namespace veyra
