#pragma once
// The crypto room: Argon2id, HKDF-SHA-256, sealed records, strict base64. The vault and the
// capsules both build on it; it knows nothing of either.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "lib/secret.hpp"

namespace veyra {

using Bytes = std::vector<std::uint8_t>;

// Argon2id parameters as vault.json records them.
struct KdfParams {
  std::string algo;
  std::uint32_t version = 0;
  std::uint32_t m_cost = 0;
  std::uint32_t t_cost = 0;
  std::uint32_t p_cost = 0;
  std::string salt_b64;
};

inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kMinRecordBytes = kNonceBytes + kTagBytes;

inline constexpr std::string_view kMsgTooLong = "seal: message too long";
inline constexpr std::string_view kMsgTooShort = "ciphertext too short";
inline constexpr std::string_view kMsgOpenFailed =
    "decryption failed (wrong key, or file tampered with)";

// HKDF-SHA-256 (RFC 5869). An empty salt means 32 zero bytes.
void hkdf_extract(const std::uint8_t* salt, std::size_t salt_len, const std::uint8_t* ikm,
                  std::size_t ikm_len, Key32& prk) noexcept;
// Output up to 255 * 32 bytes into out[0..len).
void hkdf_expand(const Key32& prk, std::string_view info, std::uint8_t* out,
                 std::size_t len) noexcept;

// The per-store subkey: HKDF with no salt, the label as info, one block.
[[nodiscard]] Key32 derive_subkey(const Key32& vault_key, std::string_view label) noexcept;

// nonce | ciphertext | tag under XChaCha20-Poly1305.
[[nodiscard]] Result<Bytes> seal(const Key32& subkey, std::string_view plaintext,
                                 std::string_view aad);
[[nodiscard]] Result<std::string> open_sealed(const Key32& subkey, const std::uint8_t* record,
                                              std::size_t record_len, std::string_view aad);
// As open_sealed, into `out` (its capacity is reused; on failure it is left empty).
[[nodiscard]] Result<void> open_sealed_into(const Key32& subkey, const std::uint8_t* record,
                                            std::size_t record_len, std::string_view aad,
                                            std::string& out);
// The plaintext size of a record of `record_len` bytes, or nothing when it is too short to be one.
[[nodiscard]] inline std::optional<std::size_t> sealed_plain_size(std::size_t record_len) noexcept {
  if (record_len < kMinRecordBytes) return std::nullopt;
  return record_len - kMinRecordBytes;
}
// As open_sealed, into out[0..sealed_plain_size(record_len)), which the caller provides. Nothing
// is written there unless the record opens.
[[nodiscard]] Result<void> open_sealed_to(const Key32& subkey, const std::uint8_t* record,
                                          std::size_t record_len, std::string_view aad, char* out);
[[nodiscard]] inline Result<std::string> open_sealed(const Key32& subkey, const Bytes& record,
                                                     std::string_view aad) {
  return open_sealed(subkey, record.data(), record.size(), aad);
}

// Standard base64 without padding, decoded strictly: no "=", no stray characters, no
// non-zero trailing bits.
std::string base64_encode_nopad(const std::uint8_t* data, std::size_t len);
[[nodiscard]] Result<Bytes> base64_decode_nopad(std::string_view text);

// The offset of the first character standard base64 does not allow where it stands, if any:
// only A-Z, a-z, 0-9, "+" and "/", and with `padded` up to two "=" closing the text. libsodium's
// decoder reads bytes above 0x7F as "/", so every text is checked here before it is decoded.
std::optional<std::size_t> base64_invalid_at(std::string_view text, bool padded) noexcept;

// Standard base64 with padding, decoded strictly: a length that is a multiple of 4, no white
// space, no stray characters, no non-zero trailing bits. A refusal (a Crypto error) says
// "base64 decode: invalid length N" or "base64 decode: invalid input at offset N". The bytes come
// in a string: the importer, its one user, hands them to readers of text.
[[nodiscard]] Result<std::string> base64_decode_padded(std::string_view text);

// Argon2id v1.3 of the passphrase under the manifest's parameters.
[[nodiscard]] Result<Key32> derive_vault_key(std::string_view passphrase, const KdfParams& kdf);

// Threads given to Argon2: min(lanes, cores).
std::uint32_t argon2_threads(std::uint32_t lanes) noexcept;

void random_bytes(std::uint8_t* out, std::size_t len) noexcept;

namespace detail {
// seal with a caller-chosen nonce; known-answer tests only.
[[nodiscard]] Result<Bytes> seal_with_nonce(const Key32& subkey, std::string_view plaintext,
                                            std::string_view aad, const std::uint8_t* nonce);
}  // namespace detail

}  // namespace veyra
