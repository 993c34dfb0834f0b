#pragma once
// Single-file stores beside the journal: three JSON texts and the API key.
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

}  // namespace veyra
