#pragma once
// Export: the journal, or a range of its days, as plain files in a folder the user chose.
// Exported files are not encrypted; the window says so before the first export.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/error.hpp"
#include "vault/session.hpp"

namespace veyra {

enum class ExportFormat { Markdown, JsonDocument };

struct ExportOptions {
  std::filesystem::path dir;
  ExportFormat format = ExportFormat::Markdown;
  std::optional<std::string> from, to;  // day keys, both ends included
  bool reflections = false;
};

// The file the JSON export writes.
inline constexpr const char* kJsonExportName = "veyra-journal.json";

// True for a four-digit year, two-digit month and day joined by "-" naming a real date.
bool is_day_key(std::string_view s) noexcept;

// Files are written into a hidden folder inside the chosen one (this lead and six letters),
// then moved into place once all are written. This machine notes that folder while the export
// runs ($XDG_CONFIG_HOME/veyra/export-pending.json).
inline constexpr const char* kExportStagingLead = ".veyra-export-";
std::filesystem::path export_note_file();
[[nodiscard]] Result<void> note_export_staging(const std::filesystem::path& staging);
void clear_export_note() noexcept;
// At unlock: removes the folder of an export that was cut short and answers whether there was
// one (the window then says the last export did not finish).
bool sweep_cut_short_export();

// The caller holds the vault's shared lock. Writes nothing when any file it would write already
// exists. Answers the number of files written.
[[nodiscard]] Result<std::size_t> export_journal(const VaultSession& s, const ExportOptions& o);

}  // namespace veyra
