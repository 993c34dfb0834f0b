// The Patterns cache: sealed per machine, merged and pruned by key, and empty (never an error)
// whenever the stored file cannot be used.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crypto/crypto.hpp"
#include "vault/patterns_cache.hpp"
#include "vault_fixture.hpp"

namespace veyra::testing {
namespace {

namespace fs = std::filesystem;

std::string key(char c) { return std::string(kPatternsKeyBytes, c); }

// Lays a record out by hand: the key, the payload's length in four bytes, then the payload. The
// length goes least significant byte first, so 300 bytes (0x12C) are written as 2C 01 00 00.
std::string record(char c, const std::string& payload) {
  std::string r = key(c);
  auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return r + payload;
}

std::string b64(const std::string& bytes) {
  return base64_encode_nopad(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string unb64(const std::string& text) {
  auto bytes = base64_decode_nopad(text);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns a string. The test is marked failed and goes on with an empty string.
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Goes through the commands as a caller would and does the base64 on both sides, so the tests
// compare raw record bytes.
class PatternsCacheTest : public VaultTest {
 protected:
  // Its own cache folder inside the test's HOME, whatever the environment says.
  ScopedEnv no_cache_home{"XDG_CACHE_HOME", std::nullopt};

  // Keep is a run of whole keys and add a run of whole records. The answer is handed back
  // unchecked because some tests expect a refusal.
  Answer write(const std::string& version, const std::string& keep, const std::string& add) {
    return call("patterns_cache_write",
                {{"version", version}, {"keep", b64(keep)}, {"add", b64(add)}});
  }
  // {version, records} as stored now.
  std::pair<std::string, std::string> read() {
    // The "?" defaults keep a missing field from passing as an empty cache: it is no valid base64,
    // and no test stores it as a version.
    Json j = ok("patterns_cache_read");
    return {j.value("version", "?"), unb64(j.value("records", "?"))};
  }
};

TEST_F(PatternsCacheTest, SealedOutsideTheVaultAndMergedByKey) {
  unlock();
  const std::string private_words = "grief river mother";
  // Key c is kept without a record stored or added for it; that is allowed and simply yields
  // nothing on reading.
  ASSERT_TRUE(
      write("w1", key('a') + key('b') + key('c'), record('a', private_words) + record('b', "bb"))
          .ok);

  fs::path file = home.home() / ".cache" / "veyra" / "patterns.vrc";
  EXPECT_EQ(patterns_cache_file(), file);
  std::string sealed = read_file(file);
  // Searches the raw file: neither a payload nor the version may be readable in it.
  EXPECT_EQ(sealed.find(private_words), std::string::npos);
  EXPECT_EQ(sealed.find("w1"), std::string::npos);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& e : fs::recursive_directory_iterator(vault()))
    EXPECT_NE(e.path().filename(), "patterns.vrc");
  EXPECT_EQ(read(),
            std::make_pair(std::string("w1"), record('a', private_words) + record('b', "bb")));

  // Stored in the order of keep; an added record replaces the stored one; keys not kept go.
  ASSERT_TRUE(write("w1", key('c') + key('b') + key('b'),
                    record('b', "b2") + record('c', "cc") + record('z', "zz"))
                  .ok);
  // Keep was c, b, b: the order follows it, and the repeated b gives one record. b2 has replaced
  // bb, a is pruned, and z is dropped although it was just added, because keep does not name it.
  EXPECT_EQ(read().second, record('c', "cc") + record('b', "b2"));
  // Nothing added: the kept records stay, the rest are pruned.
  ASSERT_TRUE(write("w1", key('b'), "").ok);
  EXPECT_EQ(read().second, record('b', "b2"));
  // Another version keeps nothing of the old one.
  ASSERT_TRUE(write("w2", key('b') + key('d'), record('d', "dd")).ok);
  // Keep named b, and b2 was stored, but under w1, so only d is left.
  EXPECT_EQ(read(), std::make_pair(std::string("w2"), record('d', "dd")));
  // An empty payload is a record too.
  ASSERT_TRUE(write("w2", key('e'), record('e', "")).ok);
  EXPECT_EQ(read().second, record('e', ""));

  // Derived from the words: a wipe takes it too.
  ok("vault_wipe");
  // The file lies outside the vault folder, so clearing that folder alone would leave it behind.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PatternsCacheTest, WhatCannotBeOpenedReadsAsEmpty) {
  const fs::path file = home.home() / ".cache" / "veyra" / "patterns.vrc";
  // Each step spoils a freshly written cache and must leave the first vault unlocked, since the
  // loop reads and writes straight after it.
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"nothing stored", [&] { fs::remove(file); }},
      {"damaged",
       [&] {
         std::string bytes = read_file(file);
         // Flips one bit in the middle and keeps the length, so the damage has to be noticed from
         // the content.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
         write_file(file, bytes);
       }},
      {"cut short", [&] { write_file(file, read_file(file).substr(0, 30)); }},
      {"re-sealed vault", [&] { ok("vault_reseal"); }},
      {"another vault",
       [&] {
         // The open vault is locked before the environment points to another folder.
         ok("vault_lock");
         {
           TempDir other;
           // Declared after the folder, so it is undone first: the variable is restored before the
           // folder is removed, and both happen before the unlock that follows this block.
           ScopedEnv dir("VEYRA_VAULT_DIR", (other.path() / "v").string());
           unlock("another passphrase");
           // HOME is unchanged, so both vaults use the same cache file. This one finds the first
           // vault's file and cannot open it.
           EXPECT_EQ(read(), std::make_pair(std::string(), std::string()));
           // Writing there replaces what the first vault left.
           ASSERT_TRUE(write("w1", key('q'), record('q', "q")).ok);
           EXPECT_EQ(read().second, record('q', "q"));
           ok("vault_lock");
         }
         // Back in the first vault, the file is now the one sealed by the other, so the loop's own
         // read checks the opposite direction.
         unlock();
       }},
  };
  unlock();
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write("w1", key('a'), record('a', "aa")).ok);
    spoil();
    EXPECT_EQ(read(), std::make_pair(std::string(), std::string()));
    // And a write after it starts afresh.
    ASSERT_TRUE(write("w1", key('a') + key('b'), record('b', "bb")).ok);
    // Keep also named a, whose record was in the spoiled file. Only b comes back, so nothing of
    // the old content was carried over.
    EXPECT_EQ(read().second, record('b', "bb"));
  }
}

TEST_F(PatternsCacheTest, MalformedWritesAreRefusedAndChangeNothing) {
  unlock();
  ASSERT_TRUE(write("w1", key('a'), record('a', "aa")).ok);
  const std::string big(kPatternsMaxPayload + 1, 'x');
  // The bad record in "length past the end" follows a whole one, so a good start must not get a
  // write accepted.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"keep not whole keys", {{"version", "w1"}, {"keep", b64(key('a') + "x")}, {"add", ""}}},
      {"record cut short",
       {{"version", "w1"}, {"keep", b64(key('a'))}, {"add", b64(record('a', "aa").substr(0, 19))}}},
      {"length past the end",
       {{"version", "w1"},
        {"keep", b64(key('a'))},
        {"add", b64(record('a', "aa") + record('b', "123456789").substr(0, 23))}}},
      {"payload too long",
       {{"version", "w1"}, {"keep", b64(key('a'))}, {"add", b64(record('a', big))}}},
      {"version too long",
       {{"version", std::string(kPatternsMaxVersion + 1, 'v')}, {"keep", ""}, {"add", ""}}},
      {"not base64", {{"version", "w1"}, {"keep", "a=b"}, {"add", ""}}},
      {"padded base64", {{"version", "w1"}, {"keep", b64(key('a')) + "=="}, {"add", ""}}},
      {"missing argument", {{"version", "w1"}, {"keep", ""}}},
  };
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(name);
    Answer a = call("patterns_cache_write", args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.kind, ErrorKind::Args) << a.error;
  }
  // Checked once after all the cases: several had an empty keep, which would have pruned this
  // record had the write gone through.
  EXPECT_EQ(read().second, record('a', "aa"));

  // A payload at the limit is accepted.
  const std::string most(kPatternsMaxPayload, 'y');
  ASSERT_TRUE(write("w1", key('m'), record('m', most)).ok);
  EXPECT_EQ(read().second, record('m', most));

  // Locked is an error of its own, unlike an unusable file, which reads as empty.
  ok("vault_lock");
  EXPECT_EQ(call("patterns_cache_read").kind, ErrorKind::Locked);
  EXPECT_EQ(write("w1", "", "").kind, ErrorKind::Locked);
}

// The finished figures of one listing: given back only for the same digest and code, sealed like
// the records, and refused when malformed.
TEST_F(PatternsCacheTest, SummaryIsGivenBackOnlyForItsListingAndCode) {
  unlock();
  // An empty text means that no summary matches; the "?" default keeps a missing field distinct
  // from that.
  auto read_summary = [&](const std::string& digest, const std::string& version) {
    return ok("patterns_summary_read", {{"digest", digest}, {"version", version}})
        .value("text", "?");
  };
  auto write_summary = [&](const std::string& digest, const std::string& version,
                           const std::string& text) {
    return call("patterns_summary_write",
                {{"digest", digest}, {"version", version}, {"text", text}});
  };
  EXPECT_EQ(read_summary("d1", "v1"), "");
  const std::string figures = R"({"top":["grief","river"]})";
  ASSERT_TRUE(write_summary("d1", "v1", figures).ok);
  const fs::path file = home.home() / ".cache" / "veyra" / "patterns-summary.vrc";
  EXPECT_EQ(patterns_summary_file(), file);
  EXPECT_EQ(read_file(file).find("grief"), std::string::npos);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_summary("d1", "v1"), figures);
  EXPECT_EQ(read_summary("d2", "v1"), "");
  EXPECT_EQ(read_summary("d1", "v2"), "");
  // Both pairs join to "d1v1", so a plain concatenation would wrongly match here.
  EXPECT_EQ(read_summary("d", "1v1"), "");  // the fields' bounds count, not their joined text
  // One summary: the next listing's replaces it.
  ASSERT_TRUE(write_summary("d2", "v1", "{}").ok);
  EXPECT_EQ(read_summary("d1", "v1"), "");
  EXPECT_EQ(read_summary("d2", "v1"), "{}");

  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"empty digest", {{"digest", ""}, {"version", "v1"}, {"text", "{}"}}},
           {"digest too long",
            {{"digest", std::string(kPatternsMaxDigest + 1, 'd')},
             {"version", "v1"},
             {"text", "{}"}}},
           {"version too long",
            {{"digest", "d3"},
             {"version", std::string(kPatternsMaxVersion + 1, 'v')},
             {"text", "{}"}}},
           {"missing text", {{"digest", "d3"}, {"version", "v1"}}},
       }) {
    SCOPED_TRACE(name);
    Answer a = call("patterns_summary_write", args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.kind, ErrorKind::Args) << a.error;
  }
  // The refused writes left the stored summary in place.
  EXPECT_EQ(read_summary("d2", "v1"), "{}");

  // Damaged, or sealed under another key: nothing.
  std::string bytes = read_file(file);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
  write_file(file, bytes);
  EXPECT_EQ(read_summary("d2", "v1"), "");
  // Written again so that the summary is readable before the re-seal; otherwise the empty read
  // below could come from the damage above.
  ASSERT_TRUE(write_summary("d2", "v1", "{}").ok);
  ok("vault_reseal");
  EXPECT_EQ(read_summary("d2", "v1"), "");

  ok("vault_lock");
  // Digest and version are those last written, so the lock alone accounts for the refusal, and a
  // caller can tell it from a summary that is not there.
  EXPECT_EQ(call("patterns_summary_read", {{"digest", "d2"}, {"version", "v1"}}).kind,
            ErrorKind::Locked);
  EXPECT_EQ(write_summary("d2", "v1", "{}").kind, ErrorKind::Locked);
}

}  // namespace
}  // namespace veyra::testing
