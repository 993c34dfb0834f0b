/*
 * Keeps the vault's small single-file texts sealed in the vault folder. Saving derives a subkey of
 * the session's data key from the store's label, seals the whole text under it and replaces the
 * file atomically; loading opens the file with the same label and rejects text that is not UTF-8.
 * A store that was never written reads as an empty value, not as an error. Plain files that came
 * before a sealed one are taken in on the first load, save or append, and removed only once the
 * sealed copy is written.
 */
#include "vault/side_stores.hpp"

#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "crypto/crypto.hpp"
#include "lib/utf8.hpp"
#include "vault/files.hpp"
#include "vault/keygate.hpp"

namespace veyra {

namespace {

struct StoreInfo {
  const char* file;
  std::string_view label;   // also the associated data
  const char* predecessor;  // nullptr when there is none
  const char* name;         // in error messages
};

StoreInfo info(TextStore s) {
  switch (s) {
    case TextStore::Todos: return {"todos.vrj", "todos/v1", "todos.json", "todos"};
    case TextStore::Goals: return {"goals.vrj", "goals/v1", nullptr, "goals"};
    case TextStore::Legacy: return {"legacy.vrj", "legacy/v1", "legacy_queue.json", "legacy"};
  }
  return {"", "", nullptr, ""};
}

constexpr std::string_view kApiKeyFile = "api_key.vrj";
constexpr std::string_view kApiKeyLabel = "api-key/v1";
constexpr std::string_view kOutboxLabel = "outbox/v1";
constexpr std::string_view kRouteLabel = "intelligence/v1";

// Re-sealing finds the top-level stores through this table. A ".vrj" file missing from it makes
// reseal_vault refuse to start, and a label that differs from the one used to seal would leave
// that file under the old key.
constexpr SealedFile kSealedFiles[] = {
    {"todos.vrj", "todos/v1"},     {"goals.vrj", "goals/v1"},         {"legacy.vrj", "legacy/v1"},
    {"api_key.vrj", kApiKeyLabel}, {kOutboxSealedFile, kOutboxLabel}, {kDraftFile, kDraftLabel},
    {kTrashFile, kTrashLabel},     {kRouteFile, kRouteLabel}};

// Shares may be queued from several worker threads at once; each append reads and rewrites the
// whole sealed file.
std::mutex g_outbox_mutex;

// The view borrows the vector's bytes, so the vector must outlive it.
std::string_view as_text(const std::vector<std::uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Result<void> seal_to(const VaultSession& s, const std::filesystem::path& file,
                     std::string_view label, std::string_view text) {
  Key32 sub = derive_subkey(s.key, label);
  auto record = seal(sub, text, label);
  if (!record) return fail(std::move(record).error());
  // Asked after sealing and right before the write, so a refusal leaves the stored file as it was.
  VEYRA_TRY(s.writes->check(s));
  return write_file_atomic(file, as_text(*record));
}

// Opens a sealed single-file store; `what` prefixes the Vault messages.
Result<std::string> open_from(const VaultSession& s, const std::filesystem::path& file,
                              std::string_view label, const std::string& what) {
  auto bytes = read_whole_file(file);
  if (!bytes) return fail(std::move(bytes).error());
  Key32 sub = derive_subkey(s.key, label);
  auto plain = open_sealed(sub, *bytes, label);
  // A wrong key, damaged bytes and a record sealed under another label all end here with the same
  // message.
  if (!plain) return fail(AppError::vault(what + ": decrypt failed"));
  if (!is_valid_utf8(*plain)) {
    wipe(*plain);
    return fail(AppError::vault(what + ": utf8: invalid UTF-8 sequence"));
  }
  return std::move(*plain);
}

}  // namespace

std::span<const SealedFile> sealed_side_files() noexcept { return kSealedFiles; }

Result<std::string> text_store_load(const VaultSession& s, TextStore store) {
  const StoreInfo si = info(store);
  const auto sealed = s.dir / si.file;
  if (path_exists(sealed)) return open_from(s, sealed, si.label, si.name);
  if (si.predecessor != nullptr) {
    const auto plain_file = s.dir / si.predecessor;
    if (path_exists(plain_file)) {
      auto bytes = read_whole_file(plain_file);
      if (!bytes) return fail(std::move(bytes).error());
      std::string text(as_text(*bytes));
      // Checked before sealing, because open_from would refuse such text on every later load, when
      // the plain original is already gone.
      if (!is_valid_utf8(text))
        return fail(
            AppError::io(std::string(si.predecessor) + ": stream did not contain valid UTF-8"));
      VEYRA_TRY(seal_to(s, sealed, si.label, text));
      ::unlink(plain_file.c_str());  // a leftover is harmless: the sealed file is read first
      return text;
    }
  }
  return std::string("[]");
}

// The text replaces the whole store. Nothing a predecessor still holds is merged in, so load
// before the first save.
Result<void> text_store_save(const VaultSession& s, TextStore store, std::string_view text) {
  const StoreInfo si = info(store);
  VEYRA_TRY(seal_to(s, s.dir / si.file, si.label, text));
  if (si.predecessor != nullptr) ::unlink((s.dir / si.predecessor).c_str());
  return {};
}

Result<void> api_key_write(const VaultSession& s, std::string_view key) {
  return seal_to(s, s.dir / kApiKeyFile, kApiKeyLabel, key);
}

Result<std::string> api_key_read(const VaultSession& s) {
  const auto file = s.dir / kApiKeyFile;
  if (!path_exists(file)) return std::string();
  return open_from(s, file, kApiKeyLabel, "api key");
}

// Unlike the key and route reads, this tells "no draft" (nullopt) from a stored empty draft.
Result<std::optional<std::string>> draft_read(const VaultSession& s) {
  const auto file = s.dir / kDraftFile;
  if (!path_exists(file)) return std::optional<std::string>();
  auto text = open_from(s, file, kDraftLabel, "draft");
  if (!text) return fail(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

Result<void> draft_write(const VaultSession& s, std::string_view text) {
  return seal_to(s, s.dir / kDraftFile, kDraftLabel, text);
}

Result<void> draft_clear(const VaultSession& s) {
  const auto file = s.dir / kDraftFile;
  // A draft that is already gone counts as cleared.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(AppError::from_errno(errno));
  return {};
}

Result<std::string> route_store_read(const VaultSession& s) {
  const auto file = s.dir / kRouteFile;
  if (!path_exists(file)) return std::string();
  return open_from(s, file, kRouteLabel, "reading route");
}

Result<void> route_store_write(const VaultSession& s, std::string_view text) {
  return seal_to(s, s.dir / kRouteFile, kRouteLabel, text);
}

Result<std::string> outbox_read(const VaultSession& s) {
  const auto sealed = s.dir / kOutboxSealedFile;
  if (!path_exists(sealed)) return std::string();
  return open_from(s, sealed, kOutboxLabel, "outbox");
}

// Joins sealed text, leftover plain lines and new lines, in that order: "a\n", "b" and "c\n"
// become "a\nb\nc\n". New lines must bring their own final newline, since one is added only after
// plain text. The lock is not recursive, so outbox_read must not take it.
Result<void> outbox_append(const VaultSession& s, std::string_view lines) {
  std::lock_guard lk(g_outbox_mutex);
  auto text = outbox_read(s);
  if (!text) return fail(std::move(text).error());
  const auto plain = s.dir / kOutboxPlainFile;
  const bool had_plain = path_exists(plain);
  if (had_plain) {
    auto old = read_whole_file(plain);
    if (!old) {
      wipe(*text);
      return fail(std::move(old).error());
    }
    text->append(as_text(*old));
    if (!text->empty() && text->back() != '\n') text->push_back('\n');
    sodium_memzero(old->data(), old->size());
  }
  // With a plain file present, empty `lines` still goes on, which moves that file into the sealed
  // one.
  if (!had_plain && lines.empty()) return {};
  text->append(lines);
  auto written = seal_to(s, s.dir / kOutboxSealedFile, kOutboxLabel, *text);
  wipe(*text);
  if (!written) return written;
  if (had_plain) ::unlink(plain.c_str());
  return {};
}

}  // namespace veyra
