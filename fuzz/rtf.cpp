// The RTF tokenizer on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "importer/rtf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)veyra::importer::rtf_to_text(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
