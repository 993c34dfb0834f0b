/*
 * Holds the vault's cryptography to published vectors and to its own rules for records, salts and
 * key parameters. Helpers turn the vectors' hex into bytes and results back into hex, so a
 * mismatch prints as readable text. The tests go from single primitives (HKDF, XChaCha20-Poly1305,
 * Argon2id) to the project's calls built on them, where refusals are checked by error text as well
 * as by outcome. The last test pins how a timestamp's fraction is written. Tests share no state.
 */
#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <string>
#include <vector>

#include "crypto/crypto.hpp"
#include "vault/manifest.hpp"

using namespace veyra;

namespace {

// With no characters to ignore and no end pointer, sodium_hex2bin accepts the string only if all
// of it is paired hex digits. 26 digits get a 14-byte buffer and come back as 13 bytes.
Bytes hex(const std::string& h) {
  Bytes out(h.size() / 2 + 1);  // never empty: the decoder takes no null buffer, even for ""
  size_t n = 0;
  EXPECT_EQ(sodium_hex2bin(out.data(), out.size(), h.data(), h.size(), nullptr, &n, nullptr), 0);
  out.resize(n);
  return out;
}

std::string to_hex(const std::uint8_t* p, size_t n) {
  // sodium_bin2hex also writes a closing NUL, so the buffer needs n * 2 + 1 characters; the resize
  // then drops it, or comparisons with the expected text would fail.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.resize(n * 2);
  return out;
}

Key32 key_of(const Bytes& b) {
  Key32 k;
  // No length check here: b must hold exactly the key's size, as the 64 hex digits of the one
  // caller do.
  std::copy(b.begin(), b.end(), k.data());
  return k;
}

Key32 key_filled(std::uint8_t v) {
  Key32 k;
  std::fill(k.data(), k.data() + k.size(), v);
  return k;
}

}  // namespace

// https://www.rfc-editor.org/rfc/rfc5869 appendix A
TEST(Hkdf, Rfc5869Vectors) {
  struct Case {
    const char* source;
    std::string salt, info;
    size_t len;
    std::string prk, okm;
  } cases[] = {
      {"RFC 5869 A.1 (case 1)", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"RFC 5869 A.3 (case 3, no salt, no info)", "", "", 42,
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  const Bytes ikm(22, 0x0b);  // both cases
  for (const auto& c : cases) {
    Bytes salt = hex(c.salt), info = hex(c.info);
    Key32 prk;
    // Extract is checked before its result goes into expand, so a failure shows which of the two
    // stages broke. In the second case salt and info have length 0.
    hkdf_extract(salt.data(), salt.size(), ikm.data(), ikm.size(), prk);
    EXPECT_EQ(to_hex(prk.data(), prk.size()), c.prk) << c.source;
    // 42 bytes is more than one 32-byte HMAC-SHA256 block, so expand has to chain a second block
    // and cut it to 10 bytes.
    std::vector<std::uint8_t> okm(c.len);
    hkdf_expand(prk, {reinterpret_cast<const char*>(info.data()), info.size()}, okm.data(),
                okm.size());
    EXPECT_EQ(to_hex(okm.data(), okm.size()), c.okm) << c.source;
  }
}

TEST(Hkdf, SubkeyIsHkdfWithoutSaltAndLabelAsInfo) {
  Key32 vault = key_filled(0x42);
  Key32 prk;
  // HKDF without a salt means 32 zero bytes for SHA-256. Sealed vaults depend on this derivation:
  // change it or a label, and old records stop opening.
  const std::uint8_t zeros[32] = {};
  hkdf_extract(zeros, sizeof zeros, vault.data(), vault.size(), prk);
  for (const char* label : {"entries/v1", "todos/v1", "api-key/v1"}) {
    Key32 expected;
    hkdf_expand(prk, label, expected.data(), expected.size());
    EXPECT_TRUE(derive_subkey(vault, label).equals(expected)) << label;
  }
  EXPECT_FALSE(derive_subkey(vault, "todos/v1").equals(derive_subkey(vault, "goals/v1")));
}

// https://datatracker.ietf.org/doc/html/draft-irtf-cfrg-xchacha-03#appendix-A.3.1
TEST(Record, XChaChaPolyDraftA31) {
  const Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const Bytes nonce = hex("404142434445464748494a4b4c4d4e4f5051525354555657");
  const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  const std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  const std::string ct =
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f"
      "4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f"
      "76b2383565d3fff921f9664c97637da9768812f615c68b13b52e";
  const std::string tag = "c0875924c1c7987947deafd8780acf49";
  const std::string aad_text(aad.begin(), aad.end());

  Key32 k = key_of(key);
  // The nonce is passed in here to make the output repeatable; seal, used further down, gives a
  // new one per record.
  auto record = detail::seal_with_nonce(k, plain, aad_text, nonce.data());
  ASSERT_TRUE(record);
  // The record is nonce, ciphertext and tag in one run: 24 + 114 + 16 = 154 bytes.
  EXPECT_EQ(to_hex(record->data(), record->size()),
            "404142434445464748494a4b4c4d4e4f5051525354555657" + ct + tag);
  auto opened = open_sealed(k, *record, aad_text);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, plain);
}

// https://www.rfc-editor.org/rfc/rfc9106 section 5.3 (Argon2id, with secret and associated data)
TEST(Argon2, Rfc9106Section53) {
  std::vector<std::uint8_t> pwd(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04), out(32);
  // Lanes are part of the Argon2 result, threads are not: whatever count argon2_threads gives for
  // 4 lanes must lead to the same tag as 4 threads.
  for (std::uint32_t threads : {4u, argon2_threads(4)}) {
    // A zeroed context leaves the allocator callbacks null and the flags at their default, so the
    // library uses its own memory and does not wipe pwd and secret, which the second pass reads
    // again.
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = 32;
    ctx.pwd = pwd.data();
    ctx.pwdlen = 32;
    ctx.salt = salt.data();
    ctx.saltlen = 16;
    ctx.secret = secret.data();
    ctx.secretlen = 8;
    ctx.ad = ad.data();
    ctx.adlen = 12;
    ctx.t_cost = 3;
    ctx.m_cost = 32;
    ctx.lanes = 4;
    ctx.threads = threads;
    ctx.version = ARGON2_VERSION_13;
    ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
    EXPECT_EQ(to_hex(out.data(), out.size()),
              "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659")
        << threads << " threads";
  }
}

TEST(Record, LayoutAndBinding) {
  Key32 k = derive_subkey(key_filled(7), "entries/v1");

  auto empty = seal(k, "", "entries/v1|a");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 40u);
  auto back = open_sealed(k, *empty, "entries/v1|a");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "");

  auto r1 = seal(k, "same text", "entries/v1|a");
  auto r2 = seal(k, "same text", "entries/v1|a");
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->size(), 24u + 9u + 16u);
  EXPECT_FALSE(std::equal(r1->begin(), r1->begin() + 24, r2->begin())) << "nonce reused";

  const std::string too_short = "crypto: ciphertext too short";
  const std::string refused = "crypto: decryption failed (wrong key, or file tampered with)";
  // One byte short of the smallest possible record (24 + 0 + 16), so the length alone decides and
  // the message differs from a failed decryption.
  Bytes b39(39, 0);
  EXPECT_EQ(open_sealed(k, b39, "entries/v1|a").error().text(), too_short);

  // Flips one bit in each byte in turn: 0 to 23 are the nonce, 24 to 32 the ciphertext, 33 to 48
  // the tag. All give the same message, so the error does not tell which part was changed.
  for (size_t i = 0; i < r1->size(); ++i) {
    Bytes t = *r1;
    t[i] ^= 0x01;
    auto o = open_sealed(k, t, "entries/v1|a");
    ASSERT_FALSE(o) << "byte " << i;
    EXPECT_EQ(o.error().text(), refused);
  }
  EXPECT_EQ(open_sealed(k, *r1, "entries/v1|b").error().text(), refused);  // another id
  EXPECT_EQ(open_sealed(derive_subkey(key_filled(7), "reflections/v1"), *r1, "entries/v1|a")
                .error()
                .text(),
            refused);  // another store's key
}

TEST(Base64, StrictStandardWithoutPadding) {
  // len is looked at only when ok is true. 22 characters carry 132 bits and 16 bytes need 128, so
  // the last 4 bits must be zero: w is 48 (110000) and passes, x is 49 (110001) and is refused.
  // Otherwise several texts would decode to the same bytes.
  struct Case {
    const char* text;
    bool ok;
    size_t len;
  } cases[] = {
      {"AAECAwQFBgcICQoLDA0ODw", true, 16},
      {"", true, 0},
      {"AAECAwQFBgcICQoLDA0ODw==", false, 0},  // padding
      {"AAECAwQFBgcICQoLDA0ODw=", false, 0},
      {"AAECAwQFBgcICQoLDA0ODx", false, 0},     // non-zero trailing bits
      {"AAECAwQFBgcICQoLDA0OD-", false, 0},     // URL-safe alphabet
      {"AAEC AwQFBgcICQoLDA0ODw", false, 0},    // inner space
      {"AAECAwQFBgcICQoLDA0OD\xff", false, 0},  // a byte above 0x7F (libsodium reads it as "/")
      {"\xc3\xa9"
       "AA",
       false, 0},
      {"A", false, 0},  // impossible length
  };
  for (const auto& c : cases) {
    auto r = base64_decode_nopad(c.text);
    EXPECT_EQ(bool(r), c.ok) << c.text;
    if (r) {
      EXPECT_EQ(r->size(), c.len) << c.text;
    } else {
      EXPECT_TRUE(r.error().text().starts_with("crypto: base64: ")) << r.error().text();
    }
  }
  std::uint8_t salt[16];
  for (int i = 0; i < 16; ++i) salt[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(base64_encode_nopad(salt, 16), "AAECAwQFBgcICQoLDA0ODw");
}

TEST(DeriveVaultKey, ParametersAndFailures) {
  auto params = [](std::string algo, std::uint32_t m, std::uint32_t t, std::uint32_t p,
                   std::string salt, std::uint32_t version = 19) {
    return KdfParams{std::move(algo), version, m, t, p, std::move(salt)};
  };
  const std::string salt = "AAECAwQFBgcICQoLDA0ODw";
  // The prefixes name the stage that refuses: salt text, parameters or the derivation. The
  // 21-character salt loses its no-break space to trimming and is left with an impossible length
  // (5 x 4 + 1). 16777216 is one past Argon2's limit of 2^24 - 1 lanes. AAECAw is valid base64,
  // but its 4 bytes are under Argon2's minimum salt of 8, which shows only in the derivation.
  struct Case {
    KdfParams kdf;
    std::string error_prefix;  // empty: succeeds
  } cases[] = {
      {params("argon2id", 64, 1, 2, salt), ""},
      {params("argon2id", 64, 1, 2, " \t" + salt + "\n"), ""},
      {params("argon2id", 64, 1, 2, "\xc2\xa0" + salt + "\xe2\x80\x83"), ""},  // no-break, em space
      {params("argon2id", 64, 1, 2, salt.substr(0, 21) + "\xc2\xa0"), "crypto: base64: "},
      {params("scrypt", 64, 1, 2, salt), "crypto: unknown KDF: scrypt"},
      {params("Argon2id", 64, 1, 2, salt), "crypto: unknown KDF: Argon2id"},
      {params("argon2id", 64, 1, 2, salt + "=="), "crypto: base64: "},
      {params("argon2id", 7, 1, 1, salt), "crypto: argon2 params: "},
      {params("argon2id", 15, 1, 2, salt), "crypto: argon2 params: "},  // below 8 x lanes
      {params("argon2id", 64, 0, 2, salt), "crypto: argon2 params: "},
      {params("argon2id", 64, 1, 0, salt), "crypto: argon2 params: "},
      {params("argon2id", 4000000000u, 1, 16777216, salt), "crypto: argon2 params: "},
      {params("argon2id", 64, 1, 2, "AAECAw"), "crypto: argon2 derive: "},  // 4-byte salt
  };
  for (const auto& c : cases) {
    auto r = derive_vault_key("pass", c.kdf);
    if (c.error_prefix.empty()) {
      EXPECT_TRUE(r) << c.kdf.salt_b64 << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.error_prefix;
      EXPECT_TRUE(r.error().text().starts_with(c.error_prefix)) << r.error().text();
    }
  }
  // The recorded version changes nothing, the passphrase is used untrimmed, the empty one works.
  auto a = derive_vault_key("pass", params("argon2id", 64, 1, 2, salt));
  // A trimmed salt is the same salt.
  auto spaced = derive_vault_key("pass", params("argon2id", 64, 1, 2, "\xc2\xa0" + salt + " "));
  ASSERT_TRUE(a && spaced);
  EXPECT_TRUE(a->equals(*spaced));
  auto b = derive_vault_key("pass", params("argon2id", 64, 1, 2, salt, 16));
  auto c = derive_vault_key("pass ", params("argon2id", 64, 1, 2, salt));
  auto e = derive_vault_key("", params("argon2id", 64, 1, 2, salt));
  ASSERT_TRUE(a && b && c && e);
  EXPECT_TRUE(a->equals(*b));
  EXPECT_FALSE(a->equals(*c));
}

TEST(Manifest, CreatedAtFractionDigits) {
  using namespace std::chrono;
  const sys_seconds base = sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7};
  // The fraction takes no digits or groups of three, as many as the value needs: 120 ms gives
  // .120, 5 ns gives .000000005.
  struct Case {
    nanoseconds frac;
    const char* text;
  } cases[] = {
      {nanoseconds{0}, "2026-03-04T05:06:07+00:00"},
      {milliseconds{120}, "2026-03-04T05:06:07.120+00:00"},
      {microseconds{123456}, "2026-03-04T05:06:07.123456+00:00"},
      {nanoseconds{5}, "2026-03-04T05:06:07.000000005+00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_rfc3339_utc(system_clock::time_point(base + c.frac)), c.text);
}
