#pragma once
// An import the window runs in steps, so that no step holds its thread for long: the picked file
// arrives in pieces, is read on a worker while the window asks how many entries were found so
// far, and its entries go back a page at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "importer/import.hpp"
#include "lib/error.hpp"
#include "lib/json.hpp"

namespace veyra::importer {

// The most a picked file may hold.
inline constexpr std::size_t kMaxImportBytes = std::size_t{512} << 20;
// At most this many imports wait at once; a new one lets the oldest go.
inline constexpr std::size_t kMaxImportJobs = 4;
// A page of entries is cut once it passes this many bytes of JSON.
inline constexpr std::size_t kImportPageBytes = std::size_t{1} << 20;

// A fresh import for a file of that name: its token (32 hexadecimal digits).
std::string import_begin(std::string filename);

// Adds the next piece of the file's bytes (standard base64).
Result<void> import_append(std::string_view token, std::string_view bytes_b64);
// The same, the bytes as they are (the window's page sends its pieces so through the app scheme).
Result<void> import_append_raw(std::string_view token, std::string_view bytes);

// Reads and segments what arrived: source_filename, format, warnings, photos, the count of
// entries ("total"), which wait for import_entries, and "digest", 16 hexadecimal digits of the
// bytes' SHA-256. The bytes are let go of first.
Result<Json> import_run(std::string_view token, const TodayFn& today = today_utc);

// {"found": entries built so far, "running": whether the reading is under way}.
Result<Json> import_progress(std::string_view token);

// {"entries": the entries from `from` on, about kImportPageBytes of them, "next": where the next
// page starts, or null after the last, which lets the import go}.
Result<Json> import_entries(std::string_view token, std::size_t from);

// A photo an entry of this import named (its "photos"), read from the import's archive. An import
// whose entries name photos stays after its last page until the window lets it go.
inline constexpr std::uint64_t kMaxImportPhotoBytes = std::uint64_t{32} << 20;
Result<std::string> import_photo(std::string_view token, std::string_view member);

// Lets an import go, wherever it stands; an unknown token is no error.
void import_cancel(std::string_view token);

// Whether text is a token as import_begin makes them.
bool is_import_token(std::string_view text) noexcept;

}  // namespace veyra::importer
