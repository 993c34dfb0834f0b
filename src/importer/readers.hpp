#pragma once
// Format readers: each turns one file into one UTF-8 text for the segmenter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace veyra::importer {

// An entry a reader cut out itself (a mail message, a journal app's record), with the tags its
// source gave it; they go beside "imported".
struct ReadEntry {
  std::optional<std::string> date;  // "%Y-%m-%d"; none: today
  std::string text;
  std::vector<std::string> tags;
  // Photos of the source's archive this entry showed (member names), in the order it showed them.
  std::vector<std::string> photos = {};
};

// What a reader found: the entries it cut itself, or else one text for the segmenter.
struct Reading {
  std::string text;
  std::optional<std::vector<ReadEntry>> entries;
  std::vector<std::string> warnings;
  // Pictures the source referred to that were not brought in (each left as "[photo]").
  std::size_t photos = 0;
};

// A DOCX main part larger than this is refused rather than decompressed.
inline constexpr std::uint64_t kMaxDocxMemberBytes = 512ull << 20;

// Every reader that takes a path reads only a regular file (a FIFO or device is refused at once,
// never waited on) and then works on the bytes in memory; the *_bytes and *_from_bytes forms take
// the bytes directly, so an imported file never needs a copy on disk.

// Whole file as UTF-8 text; every failure is Io with the system's text.
Result<std::string> read_text_file(const std::string& path);
Result<std::string> text_from_bytes(std::string bytes);

// Plain text of every page, in order ("pdf: ..." on failure). A long document's pages are laid
// out on up to `threads` threads at once (0: as many as suit the machine), each with a document
// of its own over the same bytes.
Result<std::string> read_pdf_text(const std::string& path);
Result<std::string> read_pdf_bytes(std::string_view data, unsigned threads = 0);

Result<std::string> read_docx_text(const std::string& path);
// The archive already in memory; max_member_bytes is lowered only by tests.
Result<std::string> read_docx_bytes(std::string_view archive,
                                    std::uint64_t max_member_bytes = kMaxDocxMemberBytes);
// word/document.xml to plain text, its notes parts' notes placed after the paragraphs that refer
// to them; "docx read: " and the XML parser's text when a part is not well-formed.
Result<std::string> docx_xml_to_text(std::string_view document, std::string_view footnotes = {},
                                     std::string_view endnotes = {});

// OpenDocument text: content.xml from the archive ("odt ..." on failure).
Result<std::string> read_odt_bytes(std::string_view archive,
                                   std::uint64_t max_member_bytes = kMaxDocxMemberBytes);
Result<std::string> odt_xml_to_text(std::string_view content);

Result<std::string> read_json_text(const std::string& path);
Result<std::string> json_from_bytes(std::string bytes);
// A JSON export laid out as dated text: each record's date on its own line, then its text.
Result<std::string> json_export_text(std::string_view content);
// A .json file: a journal app's export as its own entries (with tags), any other export laid out
// as dated text.
Result<Reading> read_json_bytes(std::string bytes);

// Reads a whole regular file; failures are Import errors "<what> open: " + the system's text.
Result<std::string> read_input_file(const std::string& path, std::string_view what);

}  // namespace veyra::importer
