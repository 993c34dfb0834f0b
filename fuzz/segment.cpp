// segment_text on arbitrary bytes: it must never fail, and always yield an entry.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "importer/segment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto seg = veyra::importer::segment_text(text, [] { return std::string("2030-01-01"); });
  if (seg.entries.empty()) std::abort();
  (void)veyra::importer::mail_date(text.substr(0, 200));
  return 0;
}
