#pragma once
// The trash: deleted entries and reflections kept sealed in one side store (trash.vrj) for 30
// days, out of every listing, count and export, until they are restored or deleted for good.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "lib/json.hpp"
#include "vault/session.hpp"

namespace veyra {

inline constexpr std::chrono::hours kTrashKeeps{24 * 30};

using TrashClock = std::chrono::system_clock;

enum class TrashKind { Entry, Reflection };

// The caller holds the vault's shared lock for every call.

// [{"kind": "entry" | "reflection", "deleted_at": seconds since 1970, "record": the Entry or
// Reflection as stored}], the latest deleted first. An absent trash is the empty list; one that
// no longer opens fails ("trash: decrypt failed").
[[nodiscard]] Result<Json> trash_list(const VaultSession& s);

// Moves entries ([{"id", "date"}]) or reflections (ids) to the trash: the trash is written with
// them first and only then are their files removed, so a crash between leaves a record in both
// places, never in neither. One that is not stored is passed over; one that does not open stops
// the call before anything changes. Answers how many moved.
[[nodiscard]] Result<std::size_t> trash_entries(const VaultSession& s, const Json& refs,
                                                TrashClock::time_point now);
[[nodiscard]] Result<std::size_t> trash_reflections(const VaultSession& s, const Json& ids,
                                                    TrashClock::time_point now);

// Puts an item back where it was (an entry by id and date, a reflection by id; `date` is not
// looked at for reflections), then drops it from the trash. Not in the trash: a Vault error.
[[nodiscard]] Result<void> trash_restore(const VaultSession& s, TrashKind kind, std::string_view id,
                                         std::string_view date);
// Drops an item for good; one that is not there is no error. The photos of an entry dropped here
// or by the expiry go with it, after the trash no longer holds it, unless something else names
// them.
[[nodiscard]] Result<void> trash_delete(const VaultSession& s, TrashKind kind, std::string_view id,
                                        std::string_view date);
// Writes `items` as the whole trash, in the form trash_list answers (the merge of two devices'
// trash lists).
[[nodiscard]] Result<void> trash_replace(const VaultSession& s, const Json& items);
// Drops what was deleted kTrashKeeps or longer before `now`. Answers how many went.
[[nodiscard]] Result<std::size_t> trash_expire(const VaultSession& s, TrashClock::time_point now);

// The texts that may name a photo: the entries' listing, the trash and the draft. Nothing when an
// entry record does not open, as it may name any photo.
[[nodiscard]] Result<std::optional<std::vector<std::string>>> photo_holders(const VaultSession& s);

// A reflection deleted for good, without the trash; deleting one that is not stored succeeds.
[[nodiscard]] Result<void> reflection_delete(const VaultSession& s, std::string_view id);

}  // namespace veyra
