/*
 * Holds a key of N bytes in a movable, uncopyable wrapper that clears its bytes on destruction and
 * after each move.
 */
#pragma once
// Key material: fixed size, never copied, wiped when it goes away.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace veyra {

template <std::size_t N>
class SecretBytes {
 public:
  static constexpr std::size_t size_bytes = N;
  SecretBytes() noexcept { bytes_.fill(0); }
  ~SecretBytes() { wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // The source is wiped, so one live copy remains; the moved-from object stays valid and reads as
  // N zero bytes, like a default-constructed one.
  SecretBytes(SecretBytes&& other) noexcept {
    bytes_ = other.bytes_;
    other.wipe();
  }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    // Without this test a self-move would wipe the key it had just assigned.
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  // sodium_memzero is used because a plain memset before destruction may be optimised away.
  void wipe() noexcept { sodium_memzero(bytes_.data(), N); }
  // Constant-time comparison.
  bool equals(const SecretBytes& other) const noexcept {
    return sodium_memcmp(bytes_.data(), other.bytes_.data(), N) == 0;
  }

 private:
  std::array<std::uint8_t, N> bytes_;
};

using Key32 = SecretBytes<32>;

}  // namespace veyra
