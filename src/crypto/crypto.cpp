/*
 * Turns a passphrase into keys and uses them to seal and open records, with strict base64 for
 * values kept as text. derive_vault_key stretches the passphrase with Argon2id, derive_subkey
 * turns the result into a key for one label, and seal and the open_sealed functions work under
 * such a key. A record opens only with the subkey and the aad it was sealed with. No key is kept
 * between calls.
 */
#include "crypto/crypto.hpp"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "lib/utf8.hpp"

namespace veyra {

namespace {

// The static makes sodium_init run once even when threads arrive together; a throw leaves it
// unset, so the next call tries again. From a noexcept caller such as random_bytes the throw ends
// the process.
void ensure_sodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    return true;
  }();
  (void)ready;
}

constexpr std::size_t kHashBytes = crypto_auth_hmacsha256_BYTES;
// libsodium gets raw pointers and assumes these sizes, so a mismatch has to stop the build here
// instead of running past a buffer.
static_assert(kHashBytes == Key32::size());
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == Key32::size());

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

void hkdf_extract(const std::uint8_t* salt, std::size_t salt_len, const std::uint8_t* ikm,
                  std::size_t ikm_len, Key32& prk) noexcept {
  static const std::uint8_t zeros[kHashBytes] = {};
  if (salt_len == 0) {
    salt = zeros;
    salt_len = sizeof zeros;
  }
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, salt, salt_len);
  crypto_auth_hmacsha256_update(&st, ikm, ikm_len);
  crypto_auth_hmacsha256_final(&st, prk.data());
  sodium_memzero(&st, sizeof st);
}

// Each block is the HMAC of the previous block, info and a one-byte counter; the first round has
// no previous block. For len 42 the first round copies 32 bytes and the second 10. After 255
// rounds the counter wraps to 0 and ends the loop, which is where the limit on len comes from.
void hkdf_expand(const Key32& prk, std::string_view info, std::uint8_t* out,
                 std::size_t len) noexcept {
  std::uint8_t block[kHashBytes];
  std::size_t have = 0;
  for (std::uint8_t counter = 1; have < len && counter != 0; ++counter) {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, prk.data(), prk.size());
    if (counter > 1) crypto_auth_hmacsha256_update(&st, block, sizeof block);
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const std::uint8_t*>(info.data()),
                                  info.size());
    crypto_auth_hmacsha256_update(&st, &counter, 1);
    crypto_auth_hmacsha256_final(&st, block);
    sodium_memzero(&st, sizeof st);
    std::size_t take = std::min(sizeof block, len - have);
    std::memcpy(out + have, block, take);
    have += take;
  }
  sodium_memzero(block, sizeof block);
}

// The same vault key with another label gives an unrelated subkey. Changing a label therefore
// makes the records sealed under the old one impossible to open.
Key32 derive_subkey(const Key32& vault_key, std::string_view label) noexcept {
  Key32 prk;
  hkdf_extract(nullptr, 0, vault_key.data(), vault_key.size(), prk);
  Key32 sub;
  hkdf_expand(prk, label, sub.data(), sub.size());
  return sub;
}

namespace detail {
Result<Bytes> seal_with_nonce(const Key32& subkey, std::string_view plaintext, std::string_view aad,
                              const std::uint8_t* nonce) {
  ensure_sodium();
  // The second test keeps the addition below from wrapping round to a small buffer.
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX ||
      plaintext.size() > SIZE_MAX - kMinRecordBytes)
    return fail(AppError::crypto(std::string(kMsgTooLong)));
  // The nonce goes in front and libsodium writes ciphertext and tag right behind it, so 5 bytes of
  // plaintext make a record of 24 + 5 + 16 = 45.
  Bytes out(kMinRecordBytes + plaintext.size());
  std::memcpy(out.data(), nonce, kNonceBytes);
  unsigned long long clen = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out.data() + kNonceBytes, &clen, reinterpret_cast<const std::uint8_t*>(plaintext.data()),
          plaintext.size(), reinterpret_cast<const std::uint8_t*>(aad.data()), aad.size(), nullptr,
          nonce, subkey.data()) != 0)
    return fail(AppError::crypto("seal: encryption failed"));
  return out;
}
}  // namespace detail

Result<Bytes> seal(const Key32& subkey, std::string_view plaintext, std::string_view aad) {
  ensure_sodium();
  // A nonce must not repeat under one key; 24 random bytes make a repeat too unlikely to need a
  // counter. Sealing the same text twice gives different records.
  std::uint8_t nonce[kNonceBytes];
  randombytes_buf(nonce, sizeof nonce);
  return detail::seal_with_nonce(subkey, plaintext, aad, nonce);
}

Result<void> open_sealed_to(const Key32& subkey, const std::uint8_t* record, std::size_t record_len,
                            std::string_view aad, char* out) {
  ensure_sodium();
  // A shorter record cannot hold a nonce and a tag, and under 24 bytes the length computed below
  // would wrap to a huge number.
  if (record_len < kMinRecordBytes) return fail(AppError::crypto(std::string(kMsgTooShort)));
  unsigned long long plen = 0;
  // libsodium verifies the tag in constant time before it writes any plaintext.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<std::uint8_t*>(out), &plen, nullptr, record + kNonceBytes,
          record_len - kNonceBytes, reinterpret_cast<const std::uint8_t*>(aad.data()), aad.size(),
          record, subkey.data()) != 0)
    return fail(AppError::crypto(std::string(kMsgOpenFailed)));
  return {};
}

Result<void> open_sealed_into(const Key32& subkey, const std::uint8_t* record,
                              std::size_t record_len, std::string_view aad, std::string& out) {
  // clear only resets the length and leaves the bytes in the buffer, so an earlier plaintext has
  // to be wiped first.
  if (!out.empty()) wipe(out.data(), out.size());
  out.clear();
  if (record_len < kMinRecordBytes) return fail(AppError::crypto(std::string(kMsgTooShort)));
  // A 45-byte record gives 5 here. One of exactly 40 bytes is valid and opens to an empty string.
  out.resize(record_len - kMinRecordBytes);
  if (auto opened = open_sealed_to(subkey, record, record_len, aad, out.data()); !opened) {
    wipe(out);
    return opened;
  }
  return {};
}

Result<std::string> open_sealed(const Key32& subkey, const std::uint8_t* record,
                                std::size_t record_len, std::string_view aad) {
  std::string plain;
  auto r = open_sealed_into(subkey, record, record_len, aad, plain);
  if (!r) return fail(std::move(r).error());
  return plain;
}

std::string base64_encode_nopad(const std::uint8_t* data, std::size_t len) {
  ensure_sodium();
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(len, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Stripping stops after two "=", so "QQ==" passes while in "Q===" the scan meets the one at offset
// 1 and reports it. Only characters are judged here; lengths and trailing bits are left to the
// decoders.
std::optional<std::size_t> base64_invalid_at(std::string_view text, bool padded) noexcept {
  std::size_t end = text.size();
  if (padded) {
    while (end > 0 && text.size() - end < 2 && text[end - 1] == '=') --end;
  }
  for (std::size_t i = 0; i < end; ++i)
    if (!is_base64_char(text[i])) return i;
  return std::nullopt;
}

Result<Bytes> base64_decode_nopad(std::string_view text) {
  ensure_sodium();
  if (base64_invalid_at(text, false))
    return fail(AppError::crypto("base64: invalid standard base64 text without padding"));
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t n = 0;
  // b64_end left NULL: libsodium then fails unless every character was consumed, which is
  // what refuses a trailing "=" under the no-padding variant.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
    return fail(AppError::crypto("base64: invalid standard base64 text without padding"));
  out.resize(n);
  return out;
}

Result<std::string> base64_decode_padded(std::string_view text) {
  ensure_sodium();
  if (text.size() % 4 != 0)
    return fail(AppError::crypto("base64 decode: invalid length " + std::to_string(text.size())));
  if (auto at = base64_invalid_at(text, true))
    return fail(AppError::crypto("base64 decode: invalid input at offset " + std::to_string(*at)));
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t n = 0;
  // Given an end pointer, libsodium can stop early and still return 0, so reaching the end of the
  // text is tested as well. The pointer also supplies the offset for the message.
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &n, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    std::size_t at = end != nullptr ? static_cast<std::size_t>(end - text.data()) : 0;
    return fail(AppError::crypto("base64 decode: invalid input at offset " + std::to_string(at)));
  }
  out.resize(n);
  return out;
}

// hardware_concurrency may answer 0 when it cannot tell. The key depends on the lanes and not on
// the threads, so a machine with fewer cores derives the same key, only more slowly.
std::uint32_t argon2_threads(std::uint32_t lanes) noexcept {
  unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) cores = 1;
  return std::max<std::uint32_t>(1, std::min<std::uint32_t>(lanes, cores));
}

Result<Key32> derive_vault_key(std::string_view passphrase, const KdfParams& kdf) {
  if (kdf.algo != "argon2id") return fail(AppError::crypto("unknown KDF: " + kdf.algo));

  // White space in the Unicode sense: a no-break space around the salt is trimmed too.
  auto salt = base64_decode_nopad(trim_unicode_space(kdf.salt_b64));
  if (!salt) return fail(std::move(salt).error());

  auto params_error = [](int code) {
    return fail(AppError::crypto(std::string("argon2 params: ") + argon2_error_message(code)));
  };
  // Widened to 64 bits so that 8 * p cannot wrap: in 32 bits p = 536870912 would give 0 and pass
  // the memory test. With p = 4 the smallest m accepted is 32.
  const std::uint64_t m = kdf.m_cost, t = kdf.t_cost, p = kdf.p_cost;
  if (m < 8 || m < 8 * p) return params_error(ARGON2_MEMORY_TOO_LITTLE);
  if (t < 1) return params_error(ARGON2_TIME_TOO_SMALL);
  if (p < 1) return params_error(ARGON2_LANES_TOO_FEW);
  if (p >= 16777216) return params_error(ARGON2_LANES_TOO_MANY);
  if (passphrase.size() > UINT32_MAX)
    return fail(AppError::crypto(std::string("argon2 derive: ") +
                                 argon2_error_message(ARGON2_PWD_TOO_LONG)));

  Key32 key;
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = static_cast<std::uint32_t>(key.size());
  // Argon2 reads the password only; it is not cleared because the flags ask for nothing.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(passphrase.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
  ctx.salt = salt->data();
  ctx.saltlen = static_cast<std::uint32_t>(salt->size());
  ctx.t_cost = kdf.t_cost;
  ctx.m_cost = kdf.m_cost;
  ctx.lanes = kdf.p_cost;
  ctx.threads = argon2_threads(kdf.p_cost);
  ctx.version = ARGON2_VERSION_13;  // whatever the manifest records
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    key.wipe();
    return fail(AppError::crypto(std::string("argon2 derive: ") + argon2_error_message(rc)));
  }
  return key;
}

void random_bytes(std::uint8_t* out, std::size_t len) noexcept {
  ensure_sodium();
  randombytes_buf(out, len);
}

}  // namespace veyra
