#pragma once
// The data key and the passphrase's key. Format 1: the passphrase's Argon2id output seals the
// records itself. Format 2: a random data key seals the records and vault.json carries it sealed
// under a subkey of the passphrase's output, so a new passphrase rewrites only vault.json.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/secret.hpp"
#include "vault/session.hpp"

namespace veyra {

inline constexpr std::uint32_t kFormatDirectKey = 1;
inline constexpr std::uint32_t kFormatWrappedKey = 2;

// HKDF label of the key that seals the data key, and the associated data of the two fields.
inline constexpr std::string_view kWrapLabel = "vault-key-wrap/v2";
inline constexpr std::string_view kWrappedAad = "vault-key/v2";
inline constexpr std::string_view kNextWrappedAad = "vault-key-next/v2";
inline constexpr std::string_view kPreviousWrappedAad = "vault-key-previous/v2";
// nonce 24 | sealed data key 32 | tag 16
inline constexpr std::size_t kWrappedKeyBytes = 72;

struct VaultKeys {
  Key32 data;                     // seals the records
  Key32 wrap;                     // seals the data key in vault.json
  std::optional<Key32> next;      // the data key a re-seal cut short was moving to
  std::optional<Key32> previous;  // the data key the last re-seal retired
};

// The wrap key that belongs to a passphrase's Argon2id output.
[[nodiscard]] Key32 wrap_key_of(const Key32& passphrase_key) noexcept;

// Derives and unwraps. Vault "wrong passphrase" when a wrapped key does not open.
[[nodiscard]] Result<VaultKeys> derive_vault_keys(std::string_view passphrase,
                                                  const VaultManifest& m);

// Standard base64 without padding of the 72 wrapped bytes.
[[nodiscard]] Result<std::string> wrap_data_key(const Key32& wrap, const Key32& data,
                                                std::string_view aad);
[[nodiscard]] Result<Key32> unwrap_data_key(const Key32& wrap, std::string_view wrapped_b64,
                                            std::string_view aad);

[[nodiscard]] Key32 fresh_key() noexcept;

}  // namespace veyra
