#pragma once
// Entries and reflections: one sealed file each.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/json.hpp"
#include "vault/session.hpp"

namespace veyra {

// What is wrong with a record's fields, or nothing. Names fields only, never their values.
std::optional<std::string> entry_problem(const Json& entry);
std::optional<std::string> reflection_problem(const Json& reflection);

// Refuses an entry id/date or reflection id that would not name its file faithfully.
[[nodiscard]] Result<void> check_entry_name(std::string_view id, std::string_view date);
[[nodiscard]] Result<void> check_reflection_name(std::string_view id);

// The id an entry file is opened under: the stem after its first "_".
std::string_view entry_id_from_file_name(std::string_view name);

// The stored form: compact JSON, keys in their documented order, unknown keys dropped.
[[nodiscard]] Result<std::string> entry_plaintext(const Json& entry);

// The caller holds the vault's shared lock for the whole call.
[[nodiscard]] Result<void> entry_save(const VaultSession& s, const Json& entry);
// Saves a list of entries as entry_save does, all checked and sealed before the first write,
// with one directory sync for the batch. Answers how many were saved.
[[nodiscard]] Result<std::size_t> entry_save_batch(const VaultSession& s,
                                                   const Json& entries);
[[nodiscard]] Result<Json> entry_load_all(const VaultSession& s);
[[nodiscard]] Result<void> entry_delete(const VaultSession& s, std::string_view id,
                                        std::string_view date);
[[nodiscard]] Result<void> reflection_save(const VaultSession& s, const Json& r);
[[nodiscard]] Result<Json> reflection_load_all(const VaultSession& s);

}  // namespace veyra
