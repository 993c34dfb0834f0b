#include "sync/names.hpp"

namespace veyra::sync {

namespace {

constexpr std::string_view kMarker = ".sync-conflict-";

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Short device ids are base32 (A-Z, 2-7); other letters and digits are accepted so that a
// longer or differently cased id still reads as a copy.
bool device_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The extension as the synchronizer takes it: from the last "." on, the whole name for a
// dot-file without another dot.
std::string_view extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

}  // namespace

std::optional<ConflictName> parse_conflict_name(std::string_view name) {
  // The marker nearest the end belongs to the outermost copy.
  auto at = name.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = name.substr(at + kMarker.size());
  // YYYYMMDD-HHMMSS-DEVICE, then the original's extension (possibly none).
  if (rest.size() < 8 + 1 + 6 + 1 + 1) return std::nullopt;
  std::string_view date = rest.substr(0, 8), time = rest.substr(9, 6);
  if (!all_digits(date) || rest[8] != '-' || !all_digits(time) || rest[15] != '-')
    return std::nullopt;
  rest.remove_prefix(16);
  std::size_t dev_len = 0;
  while (dev_len < rest.size() && device_char(rest[dev_len])) ++dev_len;
  if (dev_len == 0) return std::nullopt;
  std::string_view ext = rest.substr(dev_len);
  if (!ext.empty() && ext != extension_of(ext)) return std::nullopt;  // one extension only
  std::string_view stem = name.substr(0, at);
  if (stem.empty() && ext.empty()) return std::nullopt;

  ConflictName c;
  c.original.assign(stem).append(ext);
  c.stamp.assign(date).append("-").append(time);
  c.device.assign(rest.substr(0, dev_len));
  if (auto inner = parse_conflict_name(c.original)) c.original = std::move(inner->original);
  return c;
}

bool is_sync_temporary(std::string_view name) {
  if (!name.ends_with(".tmp")) return false;
  for (std::string_view prefix : {std::string_view(".syncthing."), std::string_view("~syncthing~")})
    if (name.size() > prefix.size() + 4 && name.starts_with(prefix)) return true;
  return false;
}

bool is_sync_marker(std::string_view name) {
  return name == ".stfolder" || name == ".stignore" || name == ".stversions";
}

}  // namespace veyra::sync
