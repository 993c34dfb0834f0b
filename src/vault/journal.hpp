#pragma once
// Entries and reflections: one sealed file each.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "lib/json.hpp"
#include "lib/worker_pool.hpp"
#include "vault/session.hpp"

namespace veyra {

// How deep a stored record may nest (an object is one level). Writing a value back out recurses
// once per level, so a deeper record is refused on save and skipped on read. Requests are bounded
// a little higher at the front doors, so that a listing of such records still fits.
inline constexpr std::size_t kMaxRecordDepth = 500;

// True when no array or object in `v` lies deeper than `max_depth`. Walks without recursion.
template <class BasicJson>
bool record_depth_within(const BasicJson& v, std::size_t max_depth = kMaxRecordDepth) {
  if (!v.is_structured()) return true;
  std::vector<std::pair<const BasicJson*, std::size_t>> todo{{&v, 1}};
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    if (depth > max_depth) return false;
    for (const auto& child : *node)
      if (child.is_structured()) todo.emplace_back(&child, depth + 1);
  }
  return true;
}

// The refusal for a record past kMaxRecordDepth.
std::string too_deep_text();

// A photo's id as an entry's `attachments` lists it: 32 lowercase hexadecimal digits.
bool is_photo_id(std::string_view id) noexcept;

// Photos lie in their own folder, each sealed under the photos' subkey with its id in the
// associated data (src/attachments). The vault knows them so that re-seals and backups cover them.
inline constexpr std::string_view kAttachmentsLabel = "attachments/v1";
inline constexpr const char* kAttachmentsDir = "attachments";
// The associated data of a photo's record or of its thumbnail: a record renamed to another id,
// or a thumbnail passed off as a photo, does not open.
std::string attachment_aad(std::string_view id, bool thumbnail);
// For a file name in the photos' folder: the associated data it opens under, or nothing when the
// name is no photo's or thumbnail's.
std::optional<std::string> attachment_aad_for_file(std::string_view name);
// Every text a photo id could be found as within `texts`: each 32-digit stretch of lowercase hex
// digits, so a set lookup answers what searching every text for the id would.
std::unordered_set<std::string> photo_ids_within(const std::vector<std::string>& texts);
// Removes a photo's record, then its thumbnail (one left alone is swept later, never shown); a
// photo that is not there is no failure. The caller holds the vault's shared lock.
[[nodiscard]] Result<void> photo_files_remove(const VaultSession& s, std::string_view id);

// What is wrong with a record's fields, or nothing. Names fields only, never their values.
std::optional<std::string> entry_problem(const Json& entry);
std::optional<std::string> reflection_problem(const Json& reflection);

// Refuses an entry id/date or reflection id that would not name its file faithfully.
[[nodiscard]] Result<void> check_entry_name(std::string_view id, std::string_view date);
[[nodiscard]] Result<void> check_reflection_name(std::string_view id);

// When an id says it was made: the milliseconds written right after its prefix's "-" ("e-1767…"
// as the interface and the importer make them), or 0. Orders a day's entries by when they were
// first written, whatever later edits did.
std::uint64_t written_at_of_id(std::string_view id);

// The id an entry file is opened under: the stem after its first "_".
std::string_view entry_id_from_file_name(std::string_view name);

// What a listing makes of a record's opened plaintext: the entry or reflection as it is returned,
// or why the record holds none (fields are named, never their values).
[[nodiscard]] Result<Json, std::string> entry_from_plaintext(std::string_view plain);
[[nodiscard]] Result<Json, std::string> reflection_from_plaintext(std::string_view plain);

// The stored form: compact JSON, keys in their documented order, unknown keys dropped.
[[nodiscard]] Result<std::string> entry_plaintext(const Json& entry);

// Names under which the listings note what they skipped (VaultSession::unreadable).
inline const std::string kEntriesStore = "entries";
inline const std::string kReflectionsStore = "reflections";

// The caller holds the vault's shared lock for the whole call, and has found the entry sound with
// entry_problem (the command table does so for the commands' arguments): it is not checked again.
[[nodiscard]] Result<void> entry_save(const VaultSession& s, const Json& entry);
// Saves a list of sound entries as entry_save does, every name checked and every record sealed
// before the first write, with one directory sync for the batch. The files are written on this
// thread and, given `helpers`, on some of its threads too. Answers how many were saved.
[[nodiscard]] Result<std::size_t> entry_save_batch(const VaultSession& s, const Json& entries,
                                                   WorkerPool* helpers = nullptr);
[[nodiscard]] Result<Json> entry_load_all(const VaultSession& s);
// The same listing as JSON text, byte for byte what writing out entry_load_all's answer gives.
[[nodiscard]] Result<std::string> entry_listing_text(const VaultSession& s);
// The same listing in pages: {"total", "token", "next", "entries": the newest `first`}, the rest
// held in the session for entry_listing_page until its last page is taken, the next listing, or
// the lock. Together the pages are exactly entry_listing_text's list.
[[nodiscard]] Result<std::string> entry_listing_open(const VaultSession& s, std::size_t first);
// {"next", "entries"}: about `page_bytes` of the held listing from `from` on.
[[nodiscard]] Result<std::string> entry_listing_page(const VaultSession& s, std::string_view token,
                                                     std::size_t from,
                                                     std::size_t page_bytes = std::size_t{1} << 20);
[[nodiscard]] Result<void> entry_delete(const VaultSession& s, std::string_view id,
                                        std::string_view date);
[[nodiscard]] Result<void> reflection_save(const VaultSession& s, const Json& r);
[[nodiscard]] Result<Json> reflection_load_all(const VaultSession& s);

// What the latest listings of this session skipped, as [{"name", "reason", "store"}], entries
// first; a store not listed yet in this session is listed now. Names and reasons only.
[[nodiscard]] Result<Json> unreadable_records(const VaultSession& s);

}  // namespace veyra
