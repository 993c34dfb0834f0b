#include "importer/import.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "crypto/crypto.hpp"
#include "importer/readers.hpp"
#include "importer/segment.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

std::string random_hex32() {
  std::uint8_t b[16];
  random_bytes(b, sizeof b);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t v : b) {
    out.push_back(hex[v >> 4]);
    out.push_back(hex[v & 0x0F]);
  }
  return out;
}

enum class Format { Text, Pdf, Docx, Json };

// The reader for a lower-cased extension, or the refusal every unsupported one gets.
Result<Format> format_for(const std::string& ext) {
  if (ext == "txt" || ext == "md" || ext == "markdown") return Format::Text;
  if (ext == "pdf") return Format::Pdf;
  if (ext == "docx") return Format::Docx;
  if (ext == "json") return Format::Json;
  return fail(AppError::import("unsupported format ." + ext + "; supported: txt md pdf docx json"));
}

const char* format_name(Format f) {
  switch (f) {
    case Format::Text: return "text";
    case Format::Pdf: return "pdf";
    case Format::Docx: return "docx";
    case Format::Json: return "json";
  }
  return "";
}

ImportResult pack(std::string source, Format format, std::string_view text, const TodayFn& today) {
  Segmentation seg = segment_text(text, today);
  ImportResult result = ImportResult::object();
  result["source_filename"] = std::move(source);
  result["format"] = format_name(format);
  result["entries"] = OrderedJson::array();
  for (auto& e : seg.entries) result["entries"].push_back(std::move(e));
  result["warnings"] = seg.warnings;
  return result;
}

}  // namespace

std::optional<std::string_view> last_component(std::string_view path) noexcept {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    if (!part.empty() && part != ".") last = part;
    pos = slash + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> raw_extension(std::string_view path) noexcept {
  auto name = last_component(path);
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string lower_case(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

Result<ImportResult> import_path(const std::string& path, const TodayFn& today) {
  auto name = last_component(path);
  std::string source = name && is_valid_utf8(*name) ? std::string(*name) : "unknown";
  auto ext_raw = raw_extension(path);
  auto format =
      format_for(ext_raw && is_valid_utf8(*ext_raw) ? lower_case(*ext_raw) : std::string());
  if (!format) return fail(std::move(format).error());
  Result<std::string> text = std::string();
  switch (*format) {
    case Format::Text: text = read_text_file(path); break;
    case Format::Pdf: text = read_pdf_text(path); break;
    case Format::Docx: text = read_docx_text(path); break;
    case Format::Json: text = read_json_text(path); break;
  }
  if (!text) return fail(std::move(text).error());
  return pack(std::move(source), *format, *text, today);
}

Result<ImportResult> import_file_bytes(std::string_view filename, std::string_view bytes_b64,
                                       const TodayFn& today) {
  auto bytes = base64_decode_padded(bytes_b64);
  if (!bytes) return fail(AppError::import(std::move(bytes).error().message));
  auto ext_raw = raw_extension(filename);
  std::string ext = ext_raw && is_valid_utf8(*ext_raw) ? std::string(*ext_raw) : "bin";
  auto format = format_for(lower_case(ext));
  if (!format) return fail(std::move(format).error());
  // Read where it lies, in memory: the picked file's text never touches the disk outside the
  // vault. The reported name stays the one a temporary copy of this import would have had.
  std::string source = "vr-import-" + random_hex32() + "." + ext;
  Result<std::string> text = std::string();
  switch (*format) {
    case Format::Text: text = text_from_bytes(std::move(*bytes)); break;
    case Format::Pdf: text = read_pdf_bytes(*bytes); break;
    case Format::Docx: text = read_docx_bytes(*bytes); break;
    case Format::Json: text = json_from_bytes(std::move(*bytes)); break;
  }
  if (!text) return fail(std::move(text).error());
  return pack(std::move(source), *format, *text, today);
}

}  // namespace veyra::importer
