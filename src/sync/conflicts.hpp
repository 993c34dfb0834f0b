#pragma once
// Conflict copies in the open vault's folder, opened with the original record's key and
// associated data and merged into the journal. A copy is removed only once its merge is written;
// one that does not open is left where it is and reported.
#include <string_view>

#include "lib/error.hpp"
#include "lib/json.hpp"
#include "sync/merge.hpp"
#include "vault/session.hpp"

namespace veyra::sync {

// The caller holds the vault's shared lock. Answers
// {"entries": [{"id", "date", "other_id"}], "reflections": N, "lists": ["todos", ...],
//  "drafts": N (the other draft's words kept as an entry), "removed": N,
//  "left": [{"name", "reason"}]}.
[[nodiscard]] Result<Json> merge_conflict_copies(const VaultSession& s);

// How many conflict copies the folder holds (records, side stores, manifest).
std::size_t count_conflict_copies(const std::filesystem::path& dir);

}  // namespace veyra::sync
