#pragma once
// Entries and reflections: one sealed file each.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/error.hpp"
#include "vault/session.hpp"

namespace veyra {

// What is wrong with a record's fields, or nothing. Names fields only, never their values.
std::optional<std::string> entry_problem(const nlohmann::json& entry);
std::optional<std::string> reflection_problem(const nlohmann::json& reflection);

// Refuses an entry id/date or reflection id that would not name its file faithfully.
[[nodiscard]] Result<void> check_entry_name(std::string_view id, std::string_view date);
[[nodiscard]] Result<void> check_reflection_name(std::string_view id);

// The id an entry file is opened under: the stem after its first "_".
std::string_view entry_id_from_file_name(std::string_view name);

// The stored form: compact JSON, keys in their documented order, unknown keys dropped.
[[nodiscard]] Result<std::string> entry_plaintext(const nlohmann::json& entry);

// The caller holds the vault's shared lock for the whole call.
[[nodiscard]] Result<void> entry_save(const VaultSession& s, const nlohmann::json& entry);
// Saves a list of entries as entry_save does, all checked and sealed before the first write,
// with one directory sync for the batch. Answers how many were saved.
[[nodiscard]] Result<std::size_t> entry_save_batch(const VaultSession& s,
                                                   const nlohmann::json& entries);
[[nodiscard]] Result<nlohmann::json> entry_load_all(const VaultSession& s);
[[nodiscard]] Result<void> entry_delete(const VaultSession& s, std::string_view id,
                                        std::string_view date);
[[nodiscard]] Result<void> reflection_save(const VaultSession& s, const nlohmann::json& r);
[[nodiscard]] Result<nlohmann::json> reflection_load_all(const VaultSession& s);

}  // namespace veyra
