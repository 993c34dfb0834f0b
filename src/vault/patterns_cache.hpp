#pragma once
// This machine's cache of what the Patterns sums read of each entry, keyed by a hash of the
// entry's text, so that opening Patterns after unlock computes only what was written or changed
// since. It is derived from entry text, so it is sealed under a subkey of the vault key; it lives
// in the cache folder, outside the (possibly synced) vault folder, so devices never share it.
//
// The interface owns the key and payload bytes; here a record is only
//   key (16 bytes) | payload length (u32, little-endian) | payload
// and the file's plaintext is "VPC1" | version length (u16, little-endian) | version | records.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/commands.hpp"
#include "lib/error.hpp"
#include "vault/session.hpp"

namespace veyra {

inline constexpr std::size_t kPatternsKeyBytes = 16;
inline constexpr std::size_t kPatternsMaxPayload = std::size_t{1} << 20;
// Records past this many plaintext bytes are left out when writing (the newest come first).
inline constexpr std::size_t kPatternsMaxBytes = std::size_t{128} << 20;
inline constexpr std::size_t kPatternsMaxVersion = 256;

// $XDG_CACHE_HOME/veyra/patterns.vrc, or ~/.cache/veyra/patterns.vrc.
std::filesystem::path patterns_cache_file();

struct PatternsCache {
  std::string version;
  std::string records;  // whole records, back to back
};

// What is stored; empty when nothing is, or when the file does not open under this vault's key
// (another vault, a changed key) or is damaged. Never an error: it is only a cache.
PatternsCache patterns_cache_read(const VaultSession& s);

// Stores, in the order of `keep` (keys back to back), the record of each key: the one in `add`
// when there is one, else the one stored under the same version. Keys not in `keep` go.
[[nodiscard]] Result<void> patterns_cache_write(const VaultSession& s, std::string_view version,
                                                std::string_view keep, std::string_view add);

// The finished Patterns figures of one whole listing, so that a journal unchanged since they were
// made is drawn from them at once after unlock, before its listing has even arrived whole. One
// summary is kept, for the latest listing; the interface owns its text. File:
// patterns-summary.vrc beside patterns.vrc, sealed under its own subkey; its plaintext is
// "VPS1" | u16 digest length | digest | u16 version length | version | text.
inline constexpr std::size_t kPatternsMaxDigest = 128;
inline constexpr std::size_t kPatternsMaxSummary = std::size_t{64} << 20;

std::filesystem::path patterns_summary_file();

// The stored text when it was made for `digest` by `version`; empty otherwise (nothing stored,
// another listing or code, another vault, damaged). Never an error.
std::string patterns_summary_read(const VaultSession& s, std::string_view digest,
                                  std::string_view version);
// Replaces the stored summary.
[[nodiscard]] Result<void> patterns_summary_write(const VaultSession& s, std::string_view digest,
                                                  std::string_view version, std::string_view text);

void register_patterns_cache_commands(CommandTable& t);

}  // namespace veyra
