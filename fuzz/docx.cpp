// The DOCX and ODT readers on arbitrary bytes, both as archives and as their main parts' XML.
#include <cstdint>
#include <string_view>

#include "importer/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A lower ceiling than the real one keeps decompression bombs within the fuzzer's memory limit;
  // the code path is the same.
  (void)veyra::importer::read_docx_bytes(bytes, 16u << 20);
  (void)veyra::importer::docx_xml_to_text(bytes, bytes);
  (void)veyra::importer::read_odt_bytes(bytes, 16u << 20);
  (void)veyra::importer::odt_xml_to_text(bytes);
  return 0;
}
