// The mail reader on arbitrary bytes: mbox splitting, MIME structure, every decoder.
#include <cstdint>
#include <string_view>

#include "importer/mail.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)veyra::importer::read_mail(bytes);
  (void)veyra::importer::decode_header_words(bytes);
  (void)veyra::importer::html_to_text(veyra::importer::decode_quoted_printable(bytes));
  return 0;
}
