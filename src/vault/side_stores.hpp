#pragma once
// Single-file stores beside the journal: three JSON texts and the API key.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/utf8.hpp"  // trim_unicode_space, for the API key
#include "vault/session.hpp"

namespace veyra {

enum class TextStore { Todos, Goals, Legacy };

// The caller holds the vault's shared lock for the whole call.
// Load answers "[]" when nothing is stored; a plain predecessor is sealed and removed on the way.
[[nodiscard]] Result<std::string> text_store_load(const VaultSession& s, TextStore store);
[[nodiscard]] Result<void> text_store_save(const VaultSession& s, TextStore store,
                                           std::string_view text);

// Writes api_key.vrj with the given (already trimmed) text, empty included.
[[nodiscard]] Result<void> api_key_write(const VaultSession& s, std::string_view key);
// The stored key, or the empty text when none is stored.
[[nodiscard]] Result<std::string> api_key_read(const VaultSession& s);

// The Playground's draft: the interface's JSON text, sealed as given. Nothing stored reads as
// nothing; a clear removes the file.
inline constexpr const char* kDraftFile = "draft.vrj";
inline constexpr std::string_view kDraftLabel = "draft/v1";
[[nodiscard]] Result<std::optional<std::string>> draft_read(const VaultSession& s);
[[nodiscard]] Result<void> draft_write(const VaultSession& s, std::string_view text);
[[nodiscard]] Result<void> draft_clear(const VaultSession& s);

// The trash: what was deleted, sealed whole in one file until it is restored, deleted for good or
// expires (src/vault/trash.hpp).
inline constexpr const char* kTrashFile = "trash.vrj";
inline constexpr std::string_view kTrashLabel = "trash/v1";

// The vault's reading route, as the intelligence room writes it (a small JSON text); the empty
// text when none is stored.
inline constexpr const char* kRouteFile = "intelligence.vrj";
[[nodiscard]] Result<std::string> route_store_read(const VaultSession& s);
[[nodiscard]] Result<void> route_store_write(const VaultSession& s, std::string_view text);

// A sealed store kept in one file directly in the vault folder, with its label (also its
// associated data).
struct SealedFile {
  const char* file;
  std::string_view label;
};
// todos, goals, legacy queue, API key, echo outbox, draft, trash and reading route: every store
// a re-seal, a wipe and a new vault go through.
std::span<const SealedFile> sealed_side_files() noexcept;

// The echo outbox: JSON Lines, sealed whole, beside the other side stores. `lines` (complete lines,
// possibly none) is added at its end; a plain outbox left by an earlier version is folded in first
// and then removed. A sealed outbox that no longer opens is left as it is and the call fails.
inline constexpr const char* kOutboxSealedFile = "pending_floats.vrj";
inline constexpr const char* kOutboxPlainFile = "pending_floats.jsonl";
[[nodiscard]] Result<void> outbox_append(const VaultSession& s, std::string_view lines);
// Everything queued, oldest first; the empty text when nothing is.
[[nodiscard]] Result<std::string> outbox_read(const VaultSession& s);

}  // namespace veyra
