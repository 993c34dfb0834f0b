#pragma once
// ZIP containers read from memory (DOCX, ODT, a journal app's export archive).
#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace veyra::importer {

class ZipArchive {
 public:
  // `what` names the format in every error text ("docx zip: ...", "docx read: ..."). The bytes
  // must outlive the archive: members are read in place.
  static Result<ZipArchive> open(std::string_view bytes, std::string_view what);

  std::optional<std::uint64_t> find(std::string_view name) const;
  // Every member's name, in the archive's order.
  std::vector<std::string> names() const;
  // The member decompressed (stored, deflate, or Zstandard), never past `limit` bytes.
  Result<std::string> read(std::uint64_t index, std::uint64_t limit) const;
  // The archive reader's text for its last failure.
  std::string last_error() const;

 private:
  struct Closer {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  std::unique_ptr<zip_t, Closer> za_;
  std::string what_;
};

}  // namespace veyra::importer
