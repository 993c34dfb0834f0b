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

// The caller holds the vault's shared lock. Writes nothing when any file it would write already
// exists. Answers the number of files written.
[[nodiscard]] Result<std::size_t> export_journal(const VaultSession& s, const ExportOptions& o);

}  // namespace veyra
