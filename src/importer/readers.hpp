#pragma once
// Format readers: each turns one file into one UTF-8 text for the segmenter.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace veyra::importer {

// A DOCX main part larger than this is refused rather than decompressed.
inline constexpr std::uint64_t kMaxDocxMemberBytes = 512ull << 20;

// Every reader that takes a path reads only a regular file (a FIFO or device is refused at once,
// never waited on) and then works on the bytes in memory; the *_bytes and *_from_bytes forms take
// the bytes directly, so an imported file never needs a copy on disk.

// Whole file as UTF-8 text; every failure is Io with the system's text.
Result<std::string> read_text_file(const std::string& path);
Result<std::string> text_from_bytes(std::string bytes);

// Plain text of every page, in order ("pdf: ..." on failure).
Result<std::string> read_pdf_text(const std::string& path);
Result<std::string> read_pdf_bytes(std::string_view data);

Result<std::string> read_docx_text(const std::string& path);
// The archive already in memory; max_member_bytes is lowered only by tests.
Result<std::string> read_docx_bytes(std::string_view archive,
                                    std::uint64_t max_member_bytes = kMaxDocxMemberBytes);
// word/document.xml to plain text: paragraph ends, tags dropped, the five XML entities.
std::string docx_xml_to_text(std::string_view xml);

Result<std::string> read_json_text(const std::string& path);
Result<std::string> json_from_bytes(std::string bytes);
// A JSON export laid out as dated text: each record's date on its own line, then its text.
Result<std::string> json_export_text(std::string_view content);

}  // namespace veyra::importer
