#pragma once
// The two import entry points and the routine they share.
#include <optional>
#include <string>
#include <string_view>

#include "importer/entry.hpp"
#include "lib/error.hpp"

namespace veyra::importer {

// The value both commands return: source_filename, format, entries, warnings, in that order.
using ImportResult = Json;

// Reads one file by its extension and segments its text.
Result<ImportResult> import_path(const std::string& path, const TodayFn& today = today_utc);

// Decodes the bytes and reads them in memory by the extension of filename; nothing is written.
// source_filename is "vr-import-", 32 random hexadecimal digits, "." and that extension.
Result<ImportResult> import_file_bytes(std::string_view filename, std::string_view bytes_b64,
                                       const TodayFn& today = today_utc);

// The same, from the bytes themselves. With `archive`, a journal app's archive whose entries show
// photos is handed back there, for import_photo.
Result<ImportResult> import_raw_bytes(std::string_view filename, std::string bytes,
                                      const TodayFn& today = today_utc,
                                      std::string* archive = nullptr);

// Last path component, or nothing for "", "/", "." and "..".
std::optional<std::string_view> last_component(std::string_view path) noexcept;
// What follows the last "." of the last component, unless that "." is its first character.
std::optional<std::string_view> raw_extension(std::string_view path) noexcept;
// Full Unicode lower-casing.
std::string lower_case(std::string_view text);

}  // namespace veyra::importer
