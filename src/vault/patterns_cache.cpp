/*
 * Keeps two sealed files, a cache of keyed records and a single summary, each tied to a version
 * text. Plaintext is built in memory, sealed under a subkey of the session's key and written
 * atomically; reading runs the other way and checks the framing before anything is used. Whatever
 * cannot be read or does not match counts as an empty cache, while bad arguments and failed writes
 * are reported as errors. Writers share one mutex, and plaintext buffers are wiped after use. The
 * commands at the end put this behind an open vault and carry binary data as base64.
 */
#include "vault/patterns_cache.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crypto/crypto.hpp"
#include "lib/secret.hpp"
#include "vault/files.hpp"
#include "vault/paths.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

namespace fs = std::filesystem;

// The label goes into both the subkey and the seal, so writing and reading must use the same one;
// changing it makes existing files unreadable.
constexpr std::string_view kLabel = "patterns-cache/v1";
constexpr std::string_view kMagic = "VPC1";
// A record is its key, a 4-byte little-endian payload length, then the payload. This is the part
// before the payload.
constexpr std::size_t kHead = kPatternsKeyBytes + 4;

// Read, merge and rewrite happen as one step: two writes at once would lose one's records.
std::mutex g_write_mutex;

// Starts at the highest byte: 2C 01 00 00 gives 300. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended.
std::uint32_t le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Writes the low byte first: 300 in two bytes is 2C 01. Bits above `bytes` are dropped, so the
// callers bound a size before storing it.
void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The records of `text` by key, or nothing when their framing does not hold.
std::optional<std::unordered_map<std::string_view, std::string_view>> split_records(
    std::string_view text) {
  // Keys and values are views into `text`, which must outlive the map. Empty text is a valid,
  // empty list, distinct from the nullopt for broken framing.
  std::unordered_map<std::string_view, std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at < kHead) return std::nullopt;
    std::size_t len = le32(text.data() + at + kPatternsKeyBytes);
    // The header was just found to fit, so this subtraction cannot wrap, and no sum with an
    // untrusted length is needed.
    if (len > kPatternsMaxPayload || text.size() - at - kHead < len) return std::nullopt;
    // The value is the whole record, header included, so it can be copied to a new file as it
    // stands. When a key repeats, the later record wins.
    out.insert_or_assign(text.substr(at, kPatternsKeyBytes), text.substr(at, kHead + len));
    at += kHead + len;
  }
  return out;
}

// Owns opened plaintext and wipes it at the end. Copying is off so that no second buffer arises by
// accident. It stores a length instead of views, because moving a short std::string moves its
// characters and would leave views dangling. The offset 6 is four magic bytes plus the two of the
// version length; the accessors rely on open_file having checked both.
struct Plain {
  std::string text;
  std::size_t version_len = 0;
  Plain() = default;
  Plain(Plain&&) = default;
  Plain(const Plain&) = delete;
  Plain& operator=(const Plain&) = delete;
  Plain& operator=(Plain&&) = delete;
  ~Plain() { wipe(text); }
  std::string_view version() const { return std::string_view(text).substr(6, version_len); }
  std::string_view records() const { return std::string_view(text).substr(6 + version_len); }
};

// The opened file, checked whole; nothing when it is missing, foreign or damaged.
std::optional<Plain> open_file(const VaultSession& s) {
  fs::path file = patterns_cache_file();
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  Key32 sub = derive_subkey(s.key, kLabel);
  auto plain = open_sealed(sub, *bytes, kLabel);
  if (!plain) return std::nullopt;
  std::optional<Plain> p(std::in_place);
  // Handed over before the checks, so each early return below wipes the text through the
  // destructor.
  p->text = std::move(*plain);
  std::string_view t = p->text;
  if (t.size() < kMagic.size() + 2 || t.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  std::size_t vlen = static_cast<unsigned char>(t[4]) |
                     (static_cast<std::size_t>(static_cast<unsigned char>(t[5])) << 8);
  // At least six bytes are known to be there, so the subtraction holds. The version must lie
  // wholly inside the text before its length is stored.
  if (vlen > kPatternsMaxVersion || t.size() - 6 < vlen) return std::nullopt;
  p->version_len = vlen;
  // The map is thrown away; the point is the promise that records() splits cleanly, which
  // patterns_cache_write relies on when it dereferences the same split untested.
  if (!split_records(p->records())) return std::nullopt;
  return p;
}

// Empty input is an empty string, not an error. The decoder's own buffer is wiped once copied,
// which leaves the returned string for the caller to wipe.
Result<std::string> decoded(std::string_view b64, std::string_view what) {
  if (b64.empty()) return std::string();
  if (base64_invalid_at(b64, false))
    return fail(AppError::args("patterns cache: " + std::string(what) + " is not base64"));
  auto bytes = base64_decode_nopad(b64);
  if (!bytes)
    return fail(AppError::args("patterns cache: " + std::string(what) + " is not base64"));
  std::string out(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  wipe(bytes->data(), bytes->size());
  return out;
}

}  // namespace

fs::path patterns_cache_file() {
  // Only an absolute cache folder is taken. With neither variable usable, the cache goes beside
  // this machine's settings.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x != nullptr && *x == '/')
    return fs::path(x) / "veyra" / "patterns.vrc";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return fs::path(home) / ".cache" / "veyra" / "patterns.vrc";
  return config_dir() / "patterns.vrc";
}

fs::path patterns_summary_file() {
  return patterns_cache_file().parent_path() / "patterns-summary.vrc";
}

namespace {

// A label of its own gives the summary another subkey than the records, so neither file opens as
// the other.
constexpr std::string_view kSummaryLabel = "patterns-summary/v1";
constexpr std::string_view kSummaryMagic = "VPS1";

// A u16-length-prefixed field of `t` at `at`, moving `at` past it.
std::optional<std::string_view> field(std::string_view t, std::size_t& at) {
  if (t.size() - at < 2) return std::nullopt;
  const std::size_t len = static_cast<unsigned char>(t[at]) |
                          (static_cast<std::size_t>(static_cast<unsigned char>(t[at + 1])) << 8);
  at += 2;
  if (t.size() - at < len) return std::nullopt;
  std::string_view f = t.substr(at, len);
  at += len;
  return f;
}

}  // namespace

// Every failure answers an empty string, so a caller cannot tell a missing summary from a stored
// empty one.
std::string patterns_summary_read(const VaultSession& s, std::string_view digest,
                                  std::string_view version) {
  fs::path file = patterns_summary_file();
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  auto bytes = read_whole_file(file);
  if (!bytes) return {};
  auto plain = open_sealed(derive_subkey(s.key, kSummaryLabel), *bytes, kSummaryLabel);
  if (!plain) return {};
  std::string text;
  std::string_view t = *plain;
  std::size_t at = kSummaryMagic.size();
  // Text shorter than the magic fails this comparison, so `at` is inside the text for the fields
  // that follow.
  if (t.substr(0, at) == kSummaryMagic) {
    auto d = field(t, at);
    auto v = d ? field(t, at) : std::nullopt;
    // Both must match, so a summary of another listing or version is never returned. What follows
    // the two fields is the text, which therefore needs no length of its own.
    if (v && *d == digest && *v == version) text.assign(t.substr(at));
  }
  // Comes last because `t`, `d` and `v` all look into this buffer; `text` is a separate copy.
  wipe(*plain);
  return text;
}

Result<void> patterns_summary_write(const VaultSession& s, std::string_view digest,
                                    std::string_view version, std::string_view text) {
  if (digest.empty() || digest.size() > kPatternsMaxDigest)
    return fail(AppError::args("patterns summary: digest must be 1 to 128 characters"));
  if (version.size() > kPatternsMaxVersion)
    return fail(AppError::args("patterns summary: version too long"));
  if (text.size() > kPatternsMaxSummary)
    return fail(AppError::args("patterns summary: text too long"));
  std::string out;
  // The 4 is for the two length prefixes: a digest of 32, a version of 5 and a text of 100 need 4
  // + 4 + 32 + 5 + 100 = 145 bytes. With the exact size reserved, appending does not reallocate
  // and leave plaintext in a freed buffer.
  out.reserve(kSummaryMagic.size() + 4 + digest.size() + version.size() + text.size());
  out.append(kSummaryMagic);
  put_le(out, static_cast<std::uint32_t>(digest.size()), 2);
  out.append(digest);
  put_le(out, static_cast<std::uint32_t>(version.size()), 2);
  out.append(version);
  out.append(text);
  auto sealed = seal(derive_subkey(s.key, kSummaryLabel), out, kSummaryLabel);
  wipe(out);
  if (!sealed) return fail(std::move(sealed).error());
  // Sealing is done before the lock, which covers just the folder and the file. Each write
  // replaces the one summary stored.
  std::lock_guard guard(g_write_mutex);
  VEYRA_TRY(make_private_dir(patterns_summary_file().parent_path()));
  return write_file_atomic(patterns_summary_file(),
                           {reinterpret_cast<const char*>(sealed->data()), sealed->size()});
}

PatternsCache patterns_cache_read(const VaultSession& s) {
  auto p = open_file(s);
  if (!p) return {};
  return {std::string(p->version()), std::string(p->records())};
}

// `keep` decides which records survive and in what order, and a record in `add` beats the stored
// one. Say `keep` is A B C B, `add` holds B and D, and the file holds A, B and E. The result is
// the stored A and the added B: C is found nowhere, the second B is a repeat, and D and E are not
// listed. Were the stored version different, only the added B would remain.
Result<void> patterns_cache_write(const VaultSession& s, std::string_view version,
                                  std::string_view keep, std::string_view add) {
  if (version.size() > kPatternsMaxVersion)
    return fail(AppError::args("patterns cache: version too long"));
  if (keep.size() % kPatternsKeyBytes != 0)
    return fail(AppError::args("patterns cache: keep is not a list of keys"));
  auto added = split_records(add);
  if (!added) return fail(AppError::args("patterns cache: add is not a list of records"));

  std::lock_guard guard(g_write_mutex);
  // Read under the lock, so no other writer in this process can replace the file between this read
  // and the write below. `stored` views into `old`, which must live until the loop ends.
  auto old = open_file(s);
  std::unordered_map<std::string_view, std::string_view> stored;
  // Records made under another version are not carried over; the map stays empty and only `add`
  // can supply records.
  if (old && old->version() == version) stored = *split_records(old->records());

  std::string out;
  out.reserve(kMagic.size() + 2 + version.size() + add.size());
  out.append(kMagic);
  put_le(out, static_cast<std::uint32_t>(version.size()), 2);
  out.append(version);
  std::unordered_set<std::string_view> written;
  for (std::size_t at = 0; at < keep.size(); at += kPatternsKeyBytes) {
    std::string_view key = keep.substr(at, kPatternsKeyBytes);
    if (!written.insert(key).second) continue;
    auto it = added->find(key);
    std::string_view record;
    if (it != added->end())
      record = it->second;
    else if (auto st = stored.find(key); st != stored.end())
      record = st->second;
    else
      continue;
    // Stops at the first record that would pass the limit, even if a later one is small enough, so
    // keys early in `keep` take priority. The count includes the header.
    if (out.size() + record.size() > kPatternsMaxBytes) break;
    out.append(record);
  }
  Key32 sub = derive_subkey(s.key, kLabel);
  auto sealed = seal(sub, out, kLabel);
  // Wiped before the result is tested, so a failed seal leaves no plaintext behind either.
  wipe(out);
  if (!sealed) return fail(std::move(sealed).error());
  VEYRA_TRY(make_private_dir(patterns_cache_file().parent_path()));
  return write_file_atomic(patterns_cache_file(),
                           {reinterpret_cast<const char*>(sealed->data()), sealed->size()});
}

void register_patterns_cache_commands(CommandTable& t) {
  // {"version": text, "records": base64}; both empty when nothing usable is stored.
  t.add({.name = "patterns_cache_read",
         .args = {},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           return with_open_vault(st, [](const VaultSession& s) -> Result<Json> {
             PatternsCache c = patterns_cache_read(s);
             // The JSON text is put together by hand: the version goes through dump for its quotes
             // and escapes, while base64 contains nothing that needs escaping.
             std::string text =
                 "{\"version\":" + Json(c.version).dump() + ",\"records\":\"" +
                 base64_encode_nopad(reinterpret_cast<const std::uint8_t*>(c.records.data()),
                                     c.records.size()) +
                 "\"}";
             wipe(c.records);
             return Json(std::move(text));
           });
         },
         .answers_encoded = true});
  t.add({.name = "patterns_cache_write",
         .args = {{"version", ArgType::Text, nullptr},
                  {"keep", ArgType::Text, nullptr},
                  {"add", ArgType::Text, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           auto done = with_open_vault(st, [&](const VaultSession& s) -> Result<void> {
             auto keep = decoded(a.at("keep").get_ref<const std::string&>(), "keep");
             if (!keep) return fail(std::move(keep).error());
             auto add = decoded(a.at("add").get_ref<const std::string&>(), "add");
             if (!add) return fail(std::move(add).error());
             auto written = patterns_cache_write(s, a.at("version").get_ref<const std::string&>(),
                                                 *keep, *add);
             // Wiped after a refused write as well, since the result is held and returned only
             // afterwards.
             wipe(*add);
             return written;
           });
           if (!done) return fail(std::move(done).error());
           return Json(nullptr);
         }});
  // {"text": the summary stored for this digest and version, or ""}.
  t.add({.name = "patterns_summary_read",
         .args = {{"digest", ArgType::Text, nullptr}, {"version", ArgType::Text, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           return with_open_vault(st, [&](const VaultSession& s) -> Result<Json> {
             std::string text =
                 patterns_summary_read(s, a.at("digest").get_ref<const std::string&>(),
                                       a.at("version").get_ref<const std::string&>());
             // The answer holds its own copy of the text, so the local one can be wiped before
             // returning.
             Json out{{"text", text}};
             wipe(text);
             return out;
           });
         }});
  t.add({.name = "patterns_summary_write",
         .args = {{"digest", ArgType::Text, nullptr},
                  {"version", ArgType::Text, nullptr},
                  {"text", ArgType::Text, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           auto done = with_open_vault(st, [&](const VaultSession& s) {
             return patterns_summary_write(s, a.at("digest").get_ref<const std::string&>(),
                                           a.at("version").get_ref<const std::string&>(),
                                           a.at("text").get_ref<const std::string&>());
           });
           // A closed vault, a refused argument and a failed write all come out here as the error;
           // success answers null.
           if (!done) return fail(std::move(done).error());
           return Json(nullptr);
         }});
}

}  // namespace veyra
