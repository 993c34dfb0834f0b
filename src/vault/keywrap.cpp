/*
 * Turns a passphrase and a manifest into a session's keys, and seals or opens data keys for
 * storage in vault.json. derive_vault_keys runs the passphrase derivation once and takes the wrap
 * key from its output. That output then serves as the data key itself, or the wrap key opens the
 * stored ones.
 */
#include "vault/keywrap.hpp"

#include <cstring>

#include "crypto/crypto.hpp"

namespace veyra {

Key32 wrap_key_of(const Key32& passphrase_key) noexcept {
  return derive_subkey(passphrase_key, kWrapLabel);
}

Key32 fresh_key() noexcept {
  Key32 k;
  random_bytes(k.data(), k.size());
  return k;
}

Result<std::string> wrap_data_key(const Key32& wrap, const Key32& data, std::string_view aad) {
  std::string plain(reinterpret_cast<const char*>(data.data()), data.size());
  auto sealed = seal(wrap, plain, aad);
  // Wiped before the result is looked at, so a failed seal leaves no copy of the key here either.
  wipe(plain);
  if (!sealed) return fail(std::move(sealed).error());
  return base64_encode_nopad(sealed->data(), sealed->size());
}

Result<Key32> unwrap_data_key(const Key32& wrap, std::string_view wrapped_b64,
                              std::string_view aad) {
  auto bytes = base64_decode_nopad(wrapped_b64);
  // The exact length is what lets the copy below take 32 bytes: 72 less 24 for the nonce and 16
  // for the tag.
  if (!bytes || bytes->size() != kWrappedKeyBytes)
    return fail(AppError::vault("vault.json: wrapped key is damaged"));
  auto plain = open_sealed(wrap, *bytes, aad);
  if (!plain) return fail(AppError::wrong_passphrase());
  Key32 out;
  std::memcpy(out.data(), plain->data(), out.size());
  wipe(*plain);
  return out;
}

Result<VaultKeys> derive_vault_keys(std::string_view passphrase, const VaultManifest& m) {
  if (m.format_version != kFormatDirectKey && m.format_version != kFormatWrappedKey)
    return fail(
        AppError::vault("unsupported vault format version " + std::to_string(m.format_version)));
  auto derived = derive_vault_key(passphrase, m.kdf);
  if (!derived) return fail(std::move(derived).error());
  VaultKeys keys;
  // Must come before the direct-key branch, which moves the derived key away.
  keys.wrap = wrap_key_of(*derived);
  if (m.format_version == kFormatDirectKey) {
    keys.data = std::move(*derived);
    return keys;
  }
  auto data = unwrap_data_key(keys.wrap, m.wrapped_key_b64, kWrappedAad);
  if (!data) return fail(std::move(data).error());
  keys.data = std::move(*data);
  if (!m.next_wrapped_key_b64.empty()) {
    // Unlike the previous key further down, a next key that does not open fails the whole unlock.
    auto next = unwrap_data_key(keys.wrap, m.next_wrapped_key_b64, kNextWrappedAad);
    if (!next) return fail(std::move(next).error());
    keys.next = std::move(*next);
  }
  // Only a help for late records: a damaged field never keeps the vault shut.
  if (!m.previous_wrapped_key_b64.empty())
    if (auto prev = unwrap_data_key(keys.wrap, m.previous_wrapped_key_b64, kPreviousWrappedAad))
      keys.previous = std::move(*prev);
  return keys;
}

}  // namespace veyra
