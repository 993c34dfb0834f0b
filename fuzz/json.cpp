// The JSON readers on arbitrary bytes: the export laid out as text and segmented, and the journal
// apps' shapes read as entries.
#include <cstdint>
#include <string>
#include <string_view>

#include "importer/readers.hpp"
#include "importer/segment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto text = veyra::importer::json_export_text(bytes);
  if (text) (void)veyra::importer::segment_text(*text, [] { return std::string("2030-01-01"); });
  // The journal apps' shapes read their own entries.
  (void)veyra::importer::read_json_bytes(std::string(bytes));
  return 0;
}
