/*
 * Turns input files or bytes into UTF-8 text for the importer. The path forms load the whole file
 * through `read_file_bytes` and pass it on in memory; DOCX bytes go to a reader defined elsewhere.
 * PDF bytes are opened with poppler, their words collected page by page, on several threads for
 * long documents, and joined into text by `pdf_layout_text`. JSON is checked as UTF-8 and parsed,
 * then laid out as dated text or, in `read_json_bytes`, handed to a journal reader when its shape
 * matches. Failures travel back as `Result` errors whose prefix names the format or step.
 */
#include "importer/readers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// Closes the descriptor on every way out of the function that opened it; a negative `fd` holds
// nothing to close.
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
void poppler_sink(ErrorCategory, Goffset, const char* msg) {
  last_poppler_message = msg != nullptr ? msg : "";
}

void quiet_poppler() {
  // Poppler's global parameters must exist before the first document is opened. They are set up
  // once per process and, being static, keep the message hook in place for later documents and for
  // worker threads.
  static std::once_flag once;
  std::call_once(once, [] { static GlobalParamsIniter params(poppler_sink); });
}

// A document read in place: poppler keeps a view of `data`, which must outlive it.
std::unique_ptr<PDFDoc> open_pdf(std::string_view data) {
  // The document takes ownership of the stream, but the stream only points at the bytes and never
  // frees them.
  auto* stream = new MemStream(data.data(), 0, static_cast<Goffset>(data.size()), Object(objNull));
  return std::make_unique<PDFDoc>(stream);
}

// The words of pages [first, last) (counted from 0), as the text layer lays them out in reading
// order: one text device for all of them, as a page's layout needs nothing from the one before.
void read_pdf_pages(PDFDoc& doc, int first, int last, std::vector<PdfPage>& pages) {
  TextOutputDev dev(nullptr, false, 0, false, false);
  for (int i = first; i < last; ++i) {
    // `pages` must already have a slot for each page. A run writes only to the slots in its own
    // range, so runs on different threads need no lock.
    PdfPage& page = pages[static_cast<std::size_t>(i)];
    page.width = doc.getPageCropWidth(i + 1);
    // Poppler counts pages from 1. At 72 dpi one unit is one point, so the word boxes and the page
    // width above share a scale.
    doc.displayPage(&dev, i + 1, 72, 72, 0, false, false, false);
    std::unique_ptr<TextWordList> list = dev.makeWordList();
    // A page without a word list keeps its slot and its width, so the order of the pages holds.
    if (!list) continue;
    page.words.reserve(static_cast<std::size_t>(list->getLength()));
    for (int k = 0; k < list->getLength(); ++k) {
      const TextWord* w = list->get(k);
      std::unique_ptr<GooString> text(w->getText());
      double x0, y0, x1, y1;
      w->getBBox(&x0, &y0, &x1, &y1);
      page.words.push_back(
          {text->toStr(), x0, y0, x1 - x0, y1 - y0, w->getFontSize(), w->getSpaceAfter()});
    }
  }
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

// The order of `keys` is the order of preference, and presence alone decides: the value may be of
// any type, so callers check it. The pointer leads into `record` and is valid only as long as that
// is. A record that is not an object gives null.
const SortedJson* first_present(const SortedJson& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return nullptr;
  for (const char* k : keys) {
    auto it = record.find(k);
    if (it != record.end()) return &*it;
  }
  return nullptr;
}

// Pages in runs of at least this many go to a thread of their own.
constexpr int kPdfPagesPerThread = 64;
// Caps only the automatic choice; a caller that passes its own thread count is held back by the
// page count alone.
constexpr unsigned kMaxPdfThreads = 4;

// Every page of `doc` into `pages`: the first run here, the others each on a thread with a
// document of its own (poppler's documents are not to be shared between threads). A run whose
// document will not open is read here afterwards.
void read_pdf_pages_parallel(std::string_view data, PDFDoc& doc, int count, unsigned threads,
                             std::vector<PdfPage>& pages) {
  // `hardware_concurrency` may return 0 when it cannot tell; the clamp makes that 1.
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxPdfThreads);
  // 200 pages allow 200 / 64 = 3 threads even if 8 were asked for; below 128 pages everything
  // stays on the calling thread.
  threads = std::min(threads, static_cast<unsigned>(std::max(1, count / kPdfPagesPerThread)));
  if (threads <= 1) {
    read_pdf_pages(doc, 0, count, pages);
    return;
  }
  // First page of run `t`. For 200 pages and 3 threads the bounds are 0, 66, 133 and 200, so the
  // runs meet without gap or overlap. The 64-bit product cannot overflow before the division.
  auto start = [&](unsigned t) { return static_cast<int>(count * std::int64_t{t} / threads); };
  // One `char` per run rather than `vector<bool>`, whose packed bits could not be written from
  // several threads at once.
  std::vector<char> missed(threads, 0);
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t)
    workers.emplace_back([&, t] {
      std::unique_ptr<PDFDoc> own = open_pdf(data);
      // The ranges were worked out from `count`, so a copy that reports another number of pages is
      // not used.
      if (own->isOk() && own->getNumPages() == count)
        read_pdf_pages(*own, start(t), start(t + 1), pages);
      else
        missed[t] = 1;
    });
  read_pdf_pages(doc, 0, start(1), pages);
  // The workers refer to locals of this function, and `missed` may be read only once they have all
  // finished. After that `doc` can take over the missed runs on this thread.
  for (std::thread& w : workers) w.join();
  for (unsigned t = 1; t < threads; ++t)
    if (missed[t]) read_pdf_pages(doc, start(t), start(t + 1), pages);
}

}  // namespace

namespace {

// Whole file into memory; on failure the errno of the failing call, or kNotRegularFile.
Result<std::string, int> read_file_bytes(const std::string& path) {
  // Never wait on a FIFO or device: only a regular file is read.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  // The errno is copied into the result before the descriptor's destructor runs, as `close` could
  // change it.
  if (f.fd < 0) return Unexpected<int>{errno};
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(f.fd, &st) != 0) return Unexpected<int>{errno};
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) return Unexpected<int>{EISDIR};
  if (!S_ISREG(st.st_mode)) return Unexpected<int>{kNotRegularFile};
  std::string data;
  // The size is only a hint for the allocation; the loop reads until end of file, whatever size
  // was reported.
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
  // This value is no errno, so it must be caught before the system's text is looked up.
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
  // `data` owns the bytes poppler looks at and stays alive until the call returns.
  return read_pdf_bytes(*data);
}

Result<std::string> read_pdf_bytes(std::string_view data, unsigned threads) {
  quiet_poppler();
  // Cleared so that a message from an earlier document on this thread cannot explain this one's
  // failure.
  last_poppler_message.clear();
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail(AppError::import("pdf: the file is too large to read"));
  std::unique_ptr<PDFDoc> doc = open_pdf(data);
  if (!doc->isOk()) {
    if (doc->getErrorCode() == errEncrypted)
      return fail(AppError::import("pdf: the document is password-protected"));
    std::string why = last_poppler_message.empty() ? "the file is not a readable PDF document"
                                                   : last_poppler_message;
    return fail(AppError::import("pdf: " + why));
  }
  const int count = doc->getNumPages();
  std::vector<PdfPage> pages(static_cast<std::size_t>(std::max(count, 0)));
  // Every page is looked up before any thread starts: one missing page fails the whole document
  // instead of leaving a silent gap in the text.
  for (int i = 0; i < count; ++i)
    if (doc->getPage(i + 1) == nullptr)
      return fail(AppError::import("pdf: page " + std::to_string(i + 1) + " cannot be read"));
  read_pdf_pages_parallel(data, *doc, count, threads, pages);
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

// Takes the document by value so that a lone record can be moved out of it. `records` points into
// `doc` or `single`, which both live until the return.
Result<std::string> json_layout(SortedJson doc) {
  const SortedJson* records = nullptr;
  SortedJson single = SortedJson::array();
  if (doc.is_array()) {
    records = &doc;
  } else if (doc.is_object()) {
    // An object whose "entries" is absent or not an array counts as a single record, wrapped in an
    // array so that one loop serves all shapes.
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
    // Records without usable text are skipped, not reported; if none has any, the result is an
    // empty text and still a success.
    if (text == nullptr || !text->is_string()) continue;
    const std::string& body = text->get_ref<const std::string&>();
    if (body.empty()) continue;
    std::string_view date;
    const SortedJson* d = first_present(record, {"date", "creationDate", "created", "createdAt"});
    // Ten characters keep the YYYY-MM-DD part of an ISO timestamp. Without a string date the line
    // stays empty and the text still follows.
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
  // The shape is judged while the document is whole; `json_layout` below consumes it, so it has to
  // come last.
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
