#include "importer/import.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <sodium.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstdlib>

#include "crypto/crypto.hpp"
#include "importer/readers.hpp"
#include "importer/segment.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

std::string temp_directory() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR would put the file in the working directory.
  if (t != nullptr && *t != '\0') return t;
  return "/tmp";
}

Result<std::string> random_hex32() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t r = getrandom(b + got, sizeof b - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::import("write temp: " + AppError::from_errno(errno).message));
    }
    got += static_cast<std::size_t>(r);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char v : b) {
    out.push_back(hex[v >> 4]);
    out.push_back(hex[v & 0x0F]);
  }
  return out;
}

}  // namespace

PrivateTempFile::~PrivateTempFile() {
  if (created_) ::unlink(path_.c_str());
}

Unexpected<AppError> PrivateTempFile::failure(int err) {
  return fail(AppError::import("write temp: " + AppError::from_errno(err).message));
}

Result<void> PrivateTempFile::write(std::string_view bytes) {
  if (path_.find('\0') != std::string::npos) return failure(EINVAL);
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure(errno);
  created_ = true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return failure(e);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return failure(errno);
  return {};
}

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

Result<std::string> decode_base64(std::string_view b64) {
  std::string out(b64.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (b64.size() % 4 != 0)
    return fail(AppError::import("base64 decode: invalid length " + std::to_string(b64.size())));
  if (auto at = base64_invalid_at(b64, true))
    return fail(AppError::import("base64 decode: invalid input at offset " + std::to_string(*at)));
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(),
                             b64.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != b64.data() + b64.size()) {
    std::size_t at = end != nullptr ? static_cast<std::size_t>(end - b64.data()) : 0;
    return fail(AppError::import("base64 decode: invalid input at offset " + std::to_string(at)));
  }
  out.resize(len);
  return out;
}

Result<ImportResult> import_path(const std::string& path, const TodayFn& today) {
  auto name = last_component(path);
  std::string source = name && is_valid_utf8(*name) ? std::string(*name) : "unknown";
  auto ext_raw = raw_extension(path);
  std::string ext = ext_raw && is_valid_utf8(*ext_raw) ? lower_case(*ext_raw) : std::string();

  std::string format;
  Result<std::string> text = std::string();
  if (ext == "txt" || ext == "md" || ext == "markdown") {
    format = "text";
    text = read_text_file(path);
  } else if (ext == "pdf") {
    format = "pdf";
    text = read_pdf_text(path);
  } else if (ext == "docx") {
    format = "docx";
    text = read_docx_text(path);
  } else if (ext == "json") {
    format = "json";
    text = read_json_text(path);
  } else {
    return fail(AppError::import("unsupported format ." + ext +
                                 "; supported: txt md pdf docx json"));
  }
  if (!text) return fail(std::move(text).error());

  Segmentation seg = segment_text(*text, today);
  ImportResult result = ImportResult::object();
  result["source_filename"] = source;
  result["format"] = format;
  result["entries"] = OrderedJson::array();
  for (auto& e : seg.entries) result["entries"].push_back(std::move(e));
  result["warnings"] = seg.warnings;
  return result;
}

Result<ImportResult> import_file_bytes(std::string_view filename, std::string_view bytes_b64,
                                      const TodayFn& today) {
  auto bytes = decode_base64(bytes_b64);
  if (!bytes) return fail(std::move(bytes).error());
  auto ext_raw = raw_extension(filename);
  std::string ext = ext_raw && is_valid_utf8(*ext_raw) ? std::string(*ext_raw) : "bin";
  auto hex = random_hex32();
  if (!hex) return fail(std::move(hex).error());

  // The extension comes from the last component and holds no "/" or ".", so the name stays a
  // single component inside the temporary directory.
  std::string dir = temp_directory();
  if (dir.back() != '/') dir.push_back('/');
  PrivateTempFile temp(dir + "vr-import-" + *hex + "." + ext);
  auto written = temp.write(*bytes);
  if (!written) return fail(std::move(written).error());
  return import_path(temp.path(), today);
}

}  // namespace veyra::importer
