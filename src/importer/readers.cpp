#include "importer/readers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>

#include "importer/journals.hpp"
#include "importer/pdf_layout.hpp"
#include "importer/text.hpp"
#include "lib/json.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// Beside the errno values: the path names something other than a regular file.
constexpr int kNotRegularFile = -1;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string errno_text(int err) { return AppError::from_errno(err).message; }

// ---- PDF ----

// Poppler reports through this hook instead of stderr; the last message explains a failed load.
thread_local std::string last_poppler_message;
void poppler_sink(const std::string& msg, void*) { last_poppler_message = msg; }

void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(poppler_sink, nullptr); });
}

// ---- JSON ----

std::string parser_text(const SortedJson::exception& e) {
  std::string_view w = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag; the rest says what went wrong.
  if (!w.empty() && w.front() == '[') {
    std::size_t close = w.find("] ");
    if (close != std::string_view::npos) w.remove_prefix(close + 2);
  }
  return std::string(w);
}

const SortedJson* first_present(const SortedJson& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return nullptr;
  for (const char* k : keys) {
    auto it = record.find(k);
    if (it != record.end()) return &*it;
  }
  return nullptr;
}

}  // namespace

namespace {

// Whole file into memory; on failure the errno of the failing call, or kNotRegularFile.
Result<std::string, int> read_file_bytes(const std::string& path) {
  // Never wait on a FIFO or device: only a regular file is read.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return Unexpected<int>{errno};
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Unexpected<int>{errno};
  if (S_ISDIR(st.st_mode)) return Unexpected<int>{EISDIR};
  if (!S_ISREG(st.st_mode)) return Unexpected<int>{kNotRegularFile};
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected<int>{errno};
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

std::string read_failure_text(int err) {
  if (err == kNotRegularFile) return "not a regular file (a FIFO, socket or device is not read)";
  return errno_text(err);
}

}  // namespace

Result<std::string> read_input_file(const std::string& path, std::string_view what) {
  auto data = read_file_bytes(path);
  if (!data)
    return fail(AppError::import(std::string(what) + " open: " + read_failure_text(data.error())));
  return std::move(data).value();
}

Result<std::string> text_from_bytes(std::string bytes) {
  if (!is_valid_utf8(bytes)) return fail(AppError::io(std::string(kNotUtf8)));
  return bytes;
}

Result<std::string> read_text_file(const std::string& path) {
  auto data = read_file_bytes(path);
  if (!data) return fail(AppError::io(read_failure_text(data.error())));
  return text_from_bytes(std::move(data).value());
}

Result<std::string> read_pdf_text(const std::string& path) {
  auto data = read_file_bytes(path);
  if (!data) return fail(AppError::import("pdf: " + read_failure_text(data.error())));
  return read_pdf_bytes(*data);
}

Result<std::string> read_pdf_bytes(std::string_view data) {
  quiet_poppler();
  last_poppler_message.clear();
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail(AppError::import("pdf: the file is too large to read"));
  // Read in place: poppler keeps a view of `data`, which outlives the document.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!doc) {
    std::string why = last_poppler_message.empty() ? "the file is not a readable PDF document"
                                                   : last_poppler_message;
    return fail(AppError::import("pdf: " + why));
  }
  // pages() on a locked document crashes poppler: check first.
  if (doc->is_locked()) return fail(AppError::import("pdf: the document is password-protected"));
  const int count = doc->pages();
  std::vector<PdfPage> pages(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page)
      return fail(AppError::import("pdf: page " + std::to_string(i + 1) + " cannot be read"));
    pages[static_cast<std::size_t>(i)].width = page->page_rect().width();
    auto& words = pages[static_cast<std::size_t>(i)].words;
    for (const poppler::text_box& box : page->text_list(poppler::page::text_list_include_font)) {
      poppler::byte_array utf8 = box.text().to_utf8();
      poppler::rectf r = box.bbox();
      words.push_back({std::string(utf8.data(), utf8.size()), r.x(), r.y(), r.width(), r.height(),
                       box.get_font_size(), box.has_space_after()});
    }
  }
  return pdf_layout_text(pages);
}

Result<std::string> read_docx_text(const std::string& path) {
  auto data = read_file_bytes(path);
  if (!data) return fail(AppError::import("docx open: " + read_failure_text(data.error())));
  return read_docx_bytes(*data);
}

Result<std::string> read_json_text(const std::string& path) {
  auto content = read_text_file(path);
  if (!content) return fail(std::move(content).error());
  return json_export_text(*content);
}

Result<std::string> json_from_bytes(std::string bytes) {
  auto content = text_from_bytes(std::move(bytes));
  if (!content) return fail(std::move(content).error());
  return json_export_text(*content);
}

namespace {

Result<SortedJson> parse_json(std::string_view content) {
  try {
    return SortedJson::parse(content);
  } catch (const SortedJson::exception& e) {
    return fail(AppError::import("json: " + parser_text(e)));
  }
}

Result<std::string> json_layout(SortedJson doc) {
  const SortedJson* records = nullptr;
  SortedJson single = SortedJson::array();
  if (doc.is_array()) {
    records = &doc;
  } else if (doc.is_object()) {
    auto it = doc.find("entries");
    if (it != doc.end() && it->is_array()) {
      records = &*it;
    } else {
      single.push_back(std::move(doc));
      records = &single;
    }
  } else {
    return fail(AppError::import(
        "json: expected an array, a single record, or a {entries: [...]} wrapper"));
  }

  std::string out;
  for (const SortedJson& record : *records) {
    const SortedJson* text = first_present(record, {"text", "body", "content"});
    if (text == nullptr || !text->is_string()) continue;
    const std::string& body = text->get_ref<const std::string&>();
    if (body.empty()) continue;
    std::string_view date;
    const SortedJson* d = first_present(record, {"date", "creationDate", "created", "createdAt"});
    if (d != nullptr && d->is_string()) date = utf8_prefix(d->get_ref<const std::string&>(), 10);
    out.append(date);
    out += "\n\n";
    out += body;
    out += "\n\n";
  }
  return out;
}

}  // namespace

Result<std::string> json_export_text(std::string_view content) {
  auto doc = parse_json(content);
  if (!doc) return fail(std::move(doc).error());
  return json_layout(std::move(*doc));
}

Result<Reading> read_json_bytes(std::string bytes) {
  auto content = text_from_bytes(std::move(bytes));
  if (!content) return fail(std::move(content).error());
  auto doc = parse_json(*content);
  if (!doc) return fail(std::move(doc).error());
  switch (journal_shape(*doc)) {
    case JournalShape::Jrnl: return read_jrnl(*doc);
    case JournalShape::DayOne: return read_dayone(*doc);
    case JournalShape::None: break;
  }
  auto text = json_layout(std::move(*doc));
  if (!text) return fail(std::move(text).error());
  Reading r;
  r.text = std::move(*text);
  return r;
}

}  // namespace veyra::importer
