/*
 * Turns one journal or document file into a JSON result of entries. The extension alone picks a
 * Format, and read_path or read_bytes then runs the matching reader. A Reading that comes back
 * with entries was already split by its reader; one without them holds running text, which pack
 * has segment_text split. import_path works from disk, while import_file_bytes decodes base64 and
 * passes on to import_raw_bytes, which works from memory. All routes end in pack, and the first
 * failure on the way is returned as it is, with no partial result.
 */
#include "importer/import.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "crypto/crypto.hpp"
#include "importer/journals.hpp"
#include "importer/mail.hpp"
#include "importer/readers.hpp"
#include "importer/rtf.hpp"
#include "importer/segment.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

// Two digits for each of the 16 random bytes, high half first: 0x3A becomes "3a".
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

enum class Format { Text, Pdf, Docx, Json, Zip, Mail, Rtf, Odt };

// Wording for the refusal only. format_for decides what is accepted, so a new format has to be
// added in both places.
constexpr std::string_view kSupported = "txt md pdf docx odt rtf json zip eml mbox";

// The reader for a lower-cased extension, or the refusal every unsupported one gets.
Result<Format> format_for(const std::string& ext) {
  if (ext == "txt" || ext == "md" || ext == "markdown") return Format::Text;
  if (ext == "pdf") return Format::Pdf;
  if (ext == "docx") return Format::Docx;
  if (ext == "json") return Format::Json;
  if (ext == "zip") return Format::Zip;
  if (ext == "eml" || ext == "mbox") return Format::Mail;
  if (ext == "rtf") return Format::Rtf;
  if (ext == "odt") return Format::Odt;
  return fail(
      AppError::import("unsupported format ." + ext + "; supported: " + std::string(kSupported)));
}

// The name goes into the result's "format", and read_path also hands it to read_input_file.
const char* format_name(Format f) {
  switch (f) {
    case Format::Text: return "text";
    case Format::Pdf: return "pdf";
    case Format::Docx: return "docx";
    case Format::Json: return "json";
    case Format::Zip: return "zip";
    case Format::Mail: return "mail";
    case Format::Rtf: return "rtf";
    case Format::Odt: return "odt";
  }
  return "";
}

Reading text_reading(std::string text) {
  Reading r;
  r.text = std::move(text);
  return r;
}

// A reader's failure, or what it read.
template <class T>
Result<Reading> as_reading(Result<T> r) {
  if (!r) return fail(std::move(r).error());
  // The branch is chosen at compile time because readers return either a finished Reading or a
  // bare string, and text_reading takes only the string.
  if constexpr (std::is_same_v<T, Reading>)
    return std::move(*r);
  else
    return text_reading(std::move(*r));
}

Result<Reading> read_bytes(Format f, std::string bytes) {
  switch (f) {
    case Format::Text: return as_reading(text_from_bytes(std::move(bytes)));
    case Format::Pdf: return as_reading(read_pdf_bytes(bytes));
    case Format::Docx: return as_reading(read_docx_bytes(bytes));
    case Format::Json: return read_json_bytes(std::move(bytes));
    case Format::Zip: return read_dayone_zip(bytes);
    case Format::Mail: return read_mail(bytes);
    case Format::Rtf: return as_reading(read_rtf_bytes(bytes));
    case Format::Odt: return as_reading(read_odt_bytes(bytes));
  }
  // Reached only if f holds a value outside the enumerators; each of them returns from the switch.
  return fail(AppError::import("unsupported format"));
}

// Text, PDF, DOCX and JSON have a way of their own from a path. The other formats are loaded whole
// and go through read_bytes, so both routes share one reader for them.
Result<Reading> read_path(Format f, const std::string& path) {
  switch (f) {
    case Format::Text: return as_reading(read_text_file(path));
    case Format::Pdf: return as_reading(read_pdf_text(path));
    case Format::Docx: return as_reading(read_docx_text(path));
    case Format::Json: {
      auto bytes = read_text_file(path);
      if (!bytes) return fail(std::move(bytes).error());
      return read_json_bytes(std::move(*bytes));
    }
    default: break;
  }
  auto bytes = read_input_file(path, format_name(f));
  if (!bytes) return fail(std::move(bytes).error());
  return read_bytes(f, std::move(*bytes));
}

ImportResult pack(std::string source, Format format, Reading reading, const TodayFn& today) {
  ImportResult result = ImportResult::object();
  result["source_filename"] = std::move(source);
  result["format"] = format_name(format);
  result["entries"] = Json::array();
  if (reading.entries) {
    for (ReadEntry& r : *reading.entries) {
      Json e = build_imported_entry(r.date, std::move(r.text), today);
      // Source tags are added to those build_imported_entry already set, skipping repeats: ["a"]
      // with source tags "a" and "b" ends as ["a","b"].
      for (std::string& t : r.tags)
        if (std::find(e["tags"].begin(), e["tags"].end(), t) == e["tags"].end())
          e["tags"].push_back(std::move(t));
      // The archive's photos this entry showed; the window has the vault take them (import_photo).
      if (!r.photos.empty()) e["photos"] = std::move(r.photos);
      result["entries"].push_back(std::move(e));
    }
    result["warnings"] = reading.warnings;
  } else {
    Segmentation seg = segment_text(reading.text, today);
    for (auto& e : seg.entries) result["entries"].push_back(std::move(e));
    // The segmenter's warnings follow the reader's own, so the list keeps the order of the steps.
    for (auto& w : seg.warnings) reading.warnings.push_back(std::move(w));
    result["warnings"] = reading.warnings;
  }
  // Pictures the source referred to and that stayed behind, for the dialog to count.
  result["photos"] = reading.photos;
  return result;
}

}  // namespace

// Empty parts and "." are passed over, so "a/b/./" gives "b", while "a/.." gives nothing. The
// result is a view into path and lives no longer than it does.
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

// "a.tar.gz" gives "gz" and ".txt" gives nothing. "notes." gives an empty view rather than
// nothing, which format_for then refuses like any other unknown extension.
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
  // The root locale keeps the result independent of the system's language. Under Turkish rules
  // "ZIP" would get a dotless i and no longer match "zip".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

Result<ImportResult> import_path(const std::string& path, const TodayFn& today) {
  auto name = last_component(path);
  std::string source = name && is_valid_utf8(*name) ? std::string(*name) : "unknown";
  auto ext_raw = raw_extension(path);
  // The extension is settled before the file is opened, so an unsupported file is refused without
  // being read. A missing or badly encoded extension is passed on as an empty string and refused
  // too.
  auto format =
      format_for(ext_raw && is_valid_utf8(*ext_raw) ? lower_case(*ext_raw) : std::string());
  if (!format) return fail(std::move(format).error());
  auto reading = read_path(*format, path);
  if (!reading) return fail(std::move(reading).error());
  return pack(std::move(source), *format, std::move(*reading), today);
}

Result<ImportResult> import_file_bytes(std::string_view filename, std::string_view bytes_b64,
                                       const TodayFn& today) {
  auto bytes = base64_decode_padded(bytes_b64);
  if (!bytes) return fail(AppError::import(std::move(bytes).error().message));
  return import_raw_bytes(filename, std::move(*bytes), today);
}

Result<ImportResult> import_raw_bytes(std::string_view filename, std::string bytes,
                                      const TodayFn& today, std::string* archive) {
  auto ext_raw = raw_extension(filename);
  // The extension keeps its case here because it goes into the reported name: "Notes.PDF" is read
  // as pdf and reported with ".PDF". Without a usable extension "bin" stands in, which format_for
  // refuses.
  std::string ext = ext_raw && is_valid_utf8(*ext_raw) ? std::string(*ext_raw) : "bin";
  auto format = format_for(lower_case(ext));
  if (!format) return fail(std::move(format).error());
  // Read where it lies, in memory: the picked file's text never touches the disk outside the
  // vault. The reported name stays the one a temporary copy of this import would have had.
  std::string source = "vr-import-" + random_hex32() + "." + ext;
  // An archive whose entries show photos stays for the photos to be taken from it.
  if (*format == Format::Zip && archive != nullptr) {
    // Read here rather than through read_bytes, which would take the bytes over; they must outlast
    // the reading so that they can be handed to the caller.
    auto reading = read_dayone_zip(bytes);
    if (!reading) return fail(std::move(reading).error());
    bool photos = false;
    if (reading->entries)
      for (const ReadEntry& e : *reading->entries) photos = photos || !e.photos.empty();
    // Without photos *archive is left as it was, and the bytes are freed on return.
    if (photos) *archive = std::move(bytes);
    return pack(std::move(source), *format, std::move(*reading), today);
  }
  auto reading = read_bytes(*format, std::move(bytes));
  if (!reading) return fail(std::move(reading).error());
  return pack(std::move(source), *format, std::move(*reading), today);
}

}  // namespace veyra::importer
