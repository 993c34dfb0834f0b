#pragma once
// The names a folder synchronizer leaves in the vault folder: conflict copies beside a record,
// and temporaries that are renamed into place once complete.
#include <optional>
#include <string>
#include <string_view>

namespace veyra::sync {

// A conflict copy: `NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT` beside `NAME.EXT`.
struct ConflictName {
  std::string original;  // the name of the record it is a copy of
  std::string stamp;     // "YYYYMMDD-HHMMSS", when the conflict was resolved
  std::string device;    // the short device id in the name
};

// Nothing when `name` is not a conflict copy. A copy of a copy resolves to the first original.
std::optional<ConflictName> parse_conflict_name(std::string_view name);

// A partly received file (".syncthing.NAME.tmp", or "~syncthing~NAME.tmp" as written on other
// systems): never read, never counted as damaged.
bool is_sync_temporary(std::string_view name);

// Files the synchronizer keeps for itself in a shared folder; they belong to that folder, not to
// the vault.
bool is_sync_marker(std::string_view name);

}  // namespace veyra::sync
