/*
 * Keeps imports in memory between the window's calls, each found by its token in one shared
 * Registry. The order of calls is import_begin, import_append until the file is complete,
 * import_run once, then import_entries page by page and import_photo as needed. The job's stage
 * enforces that order, and its mutex guards the change from one stage to the next. import_run does
 * the long reading without holding the mutex, so import_progress can answer meanwhile. A job
 * leaves the registry when it is used up, fails in reading, grows too large, is cancelled or is
 * pushed out by newer ones.
 */
#include "importer/jobs.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <sodium.h>

#include "crypto/crypto.hpp"
#include "importer/archive.hpp"
#include "importer/entry.hpp"

namespace veyra::importer {

namespace {

// Receiving leads to Running, and Running to Read or Failed. No stage leads back, so a job is read
// at most once.
enum class Stage { Receiving, Running, Read, Failed };

// Held by shared_ptr, so a call that has already found its job can finish with it after another
// call drops it from the registry. token and filename are set before the job is registered and
// stay unchanged.
struct Job {
  std::string token;
  std::string filename;
  std::mutex mutex;  // guards everything below but `found`
  Stage stage = Stage::Receiving;
  std::string bytes;
  Json entries = Json::array();
  // Atomic because import_progress loads it while the reading is under way, without a common lock.
  std::atomic<std::size_t> found{0};
  // A journal app's archive whose entries show photos, kept for import_photo.
  std::string archive;
  std::set<std::string, std::less<>> photos;
};

// The waiting imports, oldest first. There is one window; a few at once is plenty.
struct Registry {
  // Some calls drop a job while holding that job's mutex, so the order is job first, registry
  // second. Code that holds this one must not take a job's mutex, or two threads could wait on
  // each other.
  std::mutex mutex;
  std::list<std::shared_ptr<Job>> jobs;

  std::shared_ptr<Job> find(std::string_view token) {
    std::lock_guard lock(mutex);
    for (auto& j : jobs)
      if (j->token == token) return j;
    return nullptr;
  }
  void drop(std::string_view token) {
    std::lock_guard lock(mutex);
    jobs.remove_if([&](const std::shared_ptr<Job>& j) { return j->token == token; });
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

std::string new_token() {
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

Result<std::shared_ptr<Job>> job_for(std::string_view token) {
  auto job = registry().find(token);
  if (!job)
    return fail(AppError::import("this import is no longer under way; pick the file again"));
  return job;
}

}  // namespace

// Checks the form only: 32 digits, lower case. Whether such an import exists is for the registry
// to say.
bool is_import_token(std::string_view text) noexcept {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string import_begin(std::string filename) {
  auto job = std::make_shared<Job>();
  job->token = new_token();
  job->filename = std::move(filename);
  Registry& r = registry();
  // Making room and adding happen under one lock, so the limit holds when two imports begin
  // together. The oldest job goes whatever its stage; if it is being read, that reading runs to
  // its end, but its entries can no longer be fetched.
  std::lock_guard lock(r.mutex);
  while (r.jobs.size() >= kMaxImportJobs) r.jobs.pop_front();
  r.jobs.push_back(job);
  return job->token;
}

Result<void> import_append(std::string_view token, std::string_view bytes_b64) {
  auto piece = base64_decode_padded(bytes_b64);
  if (!piece) return fail(AppError::import(std::move(piece).error().message));
  return import_append_raw(token, *piece);
}

Result<void> import_append_raw(std::string_view token, std::string_view bytes) {
  auto job = job_for(token);
  if (!job) return fail(std::move(job).error());
  std::lock_guard lock((*job)->mutex);
  if ((*job)->stage != Stage::Receiving)
    return fail(AppError::import("this import is already being read"));
  // Checked before the piece is added, so the buffer does not pass the limit; a file of exactly
  // 512 MiB still fits. A larger one loses its whole import, and later pieces find no job.
  if ((*job)->bytes.size() + bytes.size() > kMaxImportBytes) {
    registry().drop(token);
    return fail(AppError::import("the file is larger than " +
                                 std::to_string(kMaxImportBytes >> 20) + " MiB"));
  }
  (*job)->bytes += bytes;
  return {};
}

Result<Json> import_run(std::string_view token, const TodayFn& today) {
  auto found = job_for(token);
  if (!found) return fail(std::move(found).error());
  std::shared_ptr<Job> job = std::move(*found);
  std::string bytes;
  {
    std::lock_guard lock(job->mutex);
    if (job->stage != Stage::Receiving)
      return fail(AppError::import("this import is already being read"));
    // Stage and bytes change under one lock: a late piece or a second run sees Running and is
    // refused, and the job's own buffer is left empty.
    job->stage = Stage::Running;
    bytes.swap(job->bytes);
  }
  // Names the file's content, so the window can name its entries by it: importing the same file
  // again names the same entries, and nothing is saved twice.
  unsigned char hash[crypto_hash_sha256_BYTES];
  // Has to come before the reading, which takes the bytes over.
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string digest;
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    digest.push_back(hex[hash[i] >> 4]);
    digest.push_back(hex[hash[i] & 0x0F]);
  }
  Result<ImportResult> result = [&] {
    // The lambda ends the life of `counting` with the reading. job->archive is filled without the
    // mutex; import_photo leaves it alone until the stage is Read, which is set under the mutex
    // further down.
    CountEntriesFound counting(job->found);
    return import_raw_bytes(job->filename, std::move(bytes), today, &job->archive);
  }();
  // The file's bytes and the reading's copies are gone by now: their memory goes back.
  malloc_trim(0);
  std::lock_guard lock(job->mutex);
  if (!result) {
    job->stage = Stage::Failed;
    registry().drop(token);
    return fail(std::move(result).error());
  }
  job->entries = std::move((*result)["entries"]);
  // Collects the photo names the entries show; import_photo gives out no other member of the
  // archive.
  for (const Json& e : job->entries)
    if (auto p = e.find("photos"); p != e.end())
      for (const Json& name : *p) job->photos.insert(name.get<std::string>());
  job->stage = Stage::Read;
  Json summary = Json::object();
  for (auto& [key, value] : result->items())
    if (key != "entries") summary[key] = std::move(value);
  summary["total"] = job->entries.size();
  summary["digest"] = std::move(digest);
  // Nothing to hand out: the import is done with.
  if (job->entries.empty()) registry().drop(token);
  return summary;
}

Result<Json> import_progress(std::string_view token) {
  auto job = job_for(token);
  if (!job) return fail(std::move(job).error());
  bool running;
  {
    std::lock_guard lock((*job)->mutex);
    running = (*job)->stage == Stage::Running;
  }
  return Json{{"found", (*job)->found.load(std::memory_order_relaxed)}, {"running", running}};
}

Result<Json> import_entries(std::string_view token, std::size_t from) {
  auto job = job_for(token);
  if (!job) return fail(std::move(job).error());
  Json page = Json::array();
  Json next;
  bool last = false;
  {
    std::lock_guard lock((*job)->mutex);
    if ((*job)->stage != Stage::Read) return fail(AppError::import("this import is not read yet"));
    const Json& all = (*job)->entries;
    // from may equal the number of entries: that gives an empty page with a null next.
    if (from > all.size()) return fail(AppError::import("no entries from " + std::to_string(from)));
    std::size_t bytes = 0, at = from;
    // The size is tested before an entry is added, so a page may run over, and an entry larger
    // than a page still goes out alone. With texts of 600 KiB the second is added at 600 KiB, the
    // third is not, and next is from + 2.
    while (at < all.size() && (bytes < kImportPageBytes || page.empty())) {
      bytes += all[at]["text"].get_ref<const std::string&>().size() + 256;
      page.push_back(all[at]);
      ++at;
    }
    next = at < all.size() ? Json(at) : Json(nullptr);
    last = next.is_null() && (*job)->photos.empty();
  }
  // Runs after the lock's block has ended, because reset may destroy the job together with its
  // mutex.
  if (last) {
    registry().drop(token);
    // The entries' texts go with the job; the memory they held goes back to the system now
    // rather than staying with the allocator.
    job->reset();
    malloc_trim(0);
  }
  return Json{{"entries", std::move(page)}, {"next", std::move(next)}};
}

Result<std::string> import_photo(std::string_view token, std::string_view member) {
  auto job = job_for(token);
  if (!job) return fail(std::move(job).error());
  // Held while the archive is opened and read, so other calls that need this job's mutex wait for
  // the photo.
  std::lock_guard lock((*job)->mutex);
  if ((*job)->stage != Stage::Read || !(*job)->photos.count(member))
    return fail(AppError::import("this import shows no such photo"));
  auto za = ZipArchive::open((*job)->archive, "zip");
  if (!za) return fail(std::move(za).error());
  auto index = za->find(member);
  if (!index) return fail(AppError::import("zip: the photo is not in the archive"));
  return za->read(*index, kMaxImportPhotoBytes + 1);
}

void import_cancel(std::string_view token) { registry().drop(token); }

}  // namespace veyra::importer
