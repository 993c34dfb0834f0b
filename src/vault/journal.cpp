#include "vault/journal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "crypto/crypto.hpp"
#include "lib/utf8.hpp"
#include "vault/fast_json.hpp"
#include "vault/files.hpp"
#include "vault/keygate.hpp"
#include "vault/listing.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

constexpr std::string_view kExt = ".vrj";
constexpr std::size_t kNameMax = 255;
// Writers per batch save: enough concurrent fsyncs for the file system to commit them together.
constexpr unsigned kBatchWriters = 8;

bool is_u32(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= UINT32_MAX;
  if (v.is_number_integer())
    return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= UINT32_MAX;
  return false;
}

}  // namespace

bool is_photo_id(std::string_view id) noexcept {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string attachment_aad(std::string_view id, bool thumbnail) {
  std::string aad(kAttachmentsLabel);
  aad += '|';
  aad += id;
  if (thumbnail) aad += ".thumb";
  return aad;
}

std::optional<std::string> attachment_aad_for_file(std::string_view name) {
  constexpr std::string_view kThumb = ".thumb.vrj", kRecord = ".vrj";
  if (name.ends_with(kThumb) && is_photo_id(name.substr(0, name.size() - kThumb.size())))
    return attachment_aad(name.substr(0, name.size() - kThumb.size()), true);
  if (name.ends_with(kRecord) && is_photo_id(name.substr(0, name.size() - kRecord.size())))
    return attachment_aad(name.substr(0, name.size() - kRecord.size()), false);
  return std::nullopt;
}

std::unordered_set<std::string> photo_ids_within(const std::vector<std::string>& texts) {
  std::unordered_set<std::string> ids;
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (const std::string& t : texts) {
    std::size_t i = 0;
    while (i < t.size()) {
      if (!hex(t[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < t.size() && hex(t[end])) ++end;
      for (std::size_t at = i; at + 32 <= end; ++at) ids.emplace(t, at, 32);
      i = end;
    }
  }
  return ids;
}

Result<void> photo_files_remove(const VaultSession& s, std::string_view id) {
  if (!is_photo_id(id)) return fail(AppError::vault("no such photo"));
  const std::filesystem::path dir = s.dir / kAttachmentsDir;
  for (const char* suffix : {".vrj", ".thumb.vrj"}) {
    std::error_code ec;
    std::filesystem::remove(dir / (std::string(id) + suffix), ec);
    if (ec) return fail(AppError::io("could not remove a photo: " + ec.message()));
  }
  return sync_directory(dir);
}

namespace {

bool is_byte(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= 255;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
  return false;
}

std::string missing(const char* key) { return std::string("missing field `") + key + "`"; }
std::string wrong(const char* key, const char* what) {
  return std::string("field `") + key + "` must be " + what;
}

constexpr const char* kMetricNumbers[] = {"valence", "selfFocus", "intensity", "futureRatio",
                                          "richness"};

std::optional<std::string> metrics_problem(const Json& m) {
  if (!m.is_object()) return wrong("metrics", "an object or null");
  auto wc = m.find("wordCount");
  if (wc == m.end()) return missing("metrics.wordCount");
  if (!is_u32(*wc)) return wrong("metrics.wordCount", "an unsigned 32-bit integer");
  for (const char* key : kMetricNumbers) {
    auto it = m.find(key);
    std::string full = std::string("metrics.") + key;
    if (it == m.end()) return missing(full.c_str());
    if (!it->is_number()) return wrong(full.c_str(), "a number");
  }
  return std::nullopt;
}

bool has_bad_char(std::string_view s) {
  return s.find('/') != std::string_view::npos || s.find('\0') != std::string_view::npos;
}

bool ends_with_ext(std::string_view s) { return s.ends_with(kExt); }

// Plain file-name part: no "/" or NUL, and not one of the names a directory already uses.
Result<void> check_part(std::string_view what, std::string_view v) {
  if (has_bad_char(v))
    return fail(AppError::vault(std::string(what) + " must not contain \"/\" or a NUL character"));
  if (v.empty() || v == "." || v == "..")
    return fail(AppError::vault(std::string(what) + " must not be empty, \".\" or \"..\""));
  return {};
}

std::filesystem::path entry_path(const VaultSession& s, std::string_view id,
                                 std::string_view date) {
  std::string name;
  name.reserve(date.size() + 1 + id.size() + kExt.size());
  name.append(date).append("_").append(id).append(kExt);
  return s.dir / "entries" / name;
}

std::string entry_aad(std::string_view id) {
  std::string aad(kEntriesLabel);
  aad += '|';
  aad += id;
  return aad;
}

std::string reflection_aad(std::string_view id) {
  std::string aad(kReflectionsLabel);
  aad += '|';
  aad += id;
  return aad;
}

// Names in the directory's own order that end in ".vrj" and are valid UTF-8.
// `absent` is set when the directory does not exist.
Result<std::vector<std::string>> list_records(const std::filesystem::path& dir, bool& absent) {
  auto all = list_names(dir, &absent);
  if (!all) return all;
  std::vector<std::string> names;
  for (std::string& name : *all) {
    if (!ends_with_ext(name) || !is_valid_utf8(name)) continue;
    // A synchronizer's conflict copy opens only under its original's name: the sync room merges
    // it, so it is neither listed nor reported as damaged.
    if (name.find(".sync-conflict-") != std::string::npos) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// A parse failure described by position only: the library's own text quotes the plaintext.
std::string parse_failure(const Json::parse_error& e) {
  return "syntax error at byte " + std::to_string(e.byte);
}

const std::string& date_of(const Json& item) { return item["date"].get_ref<const std::string&>(); }
std::string_view date_of(const ListedPiece& item) { return item.date; }
std::string_view id_of(const Json& item) {
  auto it = item.find("id");
  return it != item.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                             : std::string_view();
}
std::string_view id_of(const ListedPiece& item) { return item.id; }

}  // namespace

std::uint64_t written_at_of_id(std::string_view id) {
  const auto dash = id.find('-');
  if (dash == std::string_view::npos) return 0;
  std::uint64_t ms = 0;
  std::size_t digits = 0;
  for (std::size_t i = dash + 1; i < id.size() && digits < 19; ++i, ++digits) {
    const char c = id[i];
    if (c < '0' || c > '9') break;
    ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return digits == 0 ? 0 : ms;
}

namespace {

// Stable, newest date first, dates compared as bytes; within a day the later written first, by
// the time the id was made at. Sorting keys first keeps the comparisons off the items.
template <class Item>
void sort_newest_first(std::vector<Item>& items) {
  struct Key {
    std::string_view date;
    std::uint64_t written;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    keys.push_back({date_of(items[i]), written_at_of_id(id_of(items[i])), i});
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.date != b.date) return a.date > b.date;
    return a.written > b.written;
  });
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keys) sorted.push_back(std::move(items[k.index]));
  items = std::move(sorted);
}

Json to_array(std::vector<Json>&& items) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>() = std::move(items);
  return out;
}

bool is_entry_key(const std::string& k) {
  return k == "id" || k == "date" || k == "text" || k == "mood" || k == "tags" || k == "metrics" ||
         k == "attachments";
}

bool is_metrics_key(const std::string& k) {
  if (k == "wordCount" || k == "extra") return true;
  for (const char* m : kMetricNumbers)
    if (k == m) return true;
  return false;
}

void keep_only(Json& obj, bool (*wanted)(const std::string&)) {
  for (auto it = obj.begin(); it != obj.end();) {
    if (wanted(it.key()))
      ++it;
    else
      it = obj.erase(it);
  }
}

// In place: exactly the documented keys, numbers in their stored types. Assumes entry_problem
// found nothing. Rebuilding the object instead would double the listing's allocations.
void normalize_entry(Json& e) {
  keep_only(e, is_entry_key);
  // Written only when the entry has photos, after metrics, so an entry without any is unchanged.
  if (auto a = e.find("attachments"); a != e.end()) {
    Json list = std::move(*a);
    e.erase("attachments");
    if (!list.empty()) e["attachments"] = std::move(list);
  }
  e["mood"] = e["mood"].get<std::uint64_t>();
  Json& m = e["metrics"];  // absent becomes null
  if (m.is_null()) return;
  keep_only(m, is_metrics_key);
  m["wordCount"] = m["wordCount"].get<std::uint64_t>();
  for (const char* key : kMetricNumbers) {
    Json& v = m[key];
    if (!v.is_number_float()) v = v.get<double>();
  }
  if (!m.contains("extra")) m["extra"] = nullptr;
}

// Opens each record into one reused buffer and parses it into an entry object.
struct ObjectReader {
  using Item = Json;

  Result<std::string_view> open(const Key32& sub, const std::uint8_t* record,
                                std::size_t record_len, std::string_view aad) {
    VEYRA_TRY(open_sealed_into(sub, record, record_len, aad, plain));
    return std::string_view(plain);
  }
  std::optional<std::string> add(std::string_view p) {
    auto e = entry_from_plaintext(p);
    if (!e) return std::move(e).error();
    items.push_back(std::move(*e));
    return std::nullopt;
  }
  ~ObjectReader() { wipe(plain); }  // earlier plaintexts were overwritten by open_sealed_into

  std::vector<Json> items;
  std::string plain;
};

// Reads, opens and parses entry files [begin, end) of `names`, in order, into `reader`. What
// cannot be read is skipped with its standard-error line and noted in `skipped`.
template <class Reader>
Result<void> load_entries(const DirHandle& dir, const Key32& sub,
                          const std::vector<std::string>& names, std::size_t begin, std::size_t end,
                          Reader& reader, std::vector<UnreadableRecord>& skipped) {
  reader.items.reserve(end - begin);
  std::vector<std::uint8_t> record;
  std::string aad, stray;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& name = names[i];
    VEYRA_TRY(dir.read(name.c_str(), record, stray));
    if (!stray.empty()) {
      std::fprintf(stderr, "entry read error in %s: %s\n", name.c_str(), stray.c_str());
      skipped.push_back({name, stray});
      continue;
    }
    aad.assign(kEntriesLabel).append("|").append(entry_id_from_file_name(name));
    auto plain = reader.open(sub, record.data(), record.size(), aad);
    if (!plain) {
      std::string why = plain.error().text();
      std::fprintf(stderr, "entry decrypt error in %s: %s\n", name.c_str(), why.c_str());
      skipped.push_back({name, std::move(why)});
      continue;
    }
    if (auto why = reader.add(*plain)) {
      std::fprintf(stderr, "entry parse error: %s\n", why->c_str());
      skipped.push_back({name, std::move(*why)});
    }
  }
  return {};
}

}  // namespace

std::string too_deep_text() {
  return "nested deeper than " + std::to_string(kMaxRecordDepth) + " levels";
}

std::optional<std::string> entry_problem(const Json& e) {
  if (!e.is_object()) return std::string("an entry must be a JSON object");
  // First: every check below, and every later copy, would recurse through the value.
  if (!record_depth_within(e)) return too_deep_text();
  for (const char* key : {"id", "date", "text"}) {
    auto it = e.find(key);
    if (it == e.end()) return missing(key);
    if (!it->is_string()) return wrong(key, "a string");
  }
  auto mood = e.find("mood");
  if (mood == e.end()) return missing("mood");
  if (!is_byte(*mood)) return wrong("mood", "an integer from 0 to 255");
  auto tags = e.find("tags");
  if (tags == e.end()) return missing("tags");
  if (!tags->is_array()) return wrong("tags", "a list of strings");
  for (const auto& t : *tags)
    if (!t.is_string()) return wrong("tags", "a list of strings");
  auto m = e.find("metrics");
  if (m != e.end() && !m->is_null()) {
    if (auto why = metrics_problem(*m)) return why;
  }
  if (auto a = e.find("attachments"); a != e.end()) {
    if (!a->is_array()) return wrong("attachments", "a list of photo ids");
    for (const auto& id : *a)
      if (!id.is_string() || !is_photo_id(id.get_ref<const std::string&>()))
        return wrong("attachments", "a list of photo ids");
  }
  return std::nullopt;
}

std::optional<std::string> reflection_problem(const Json& r) {
  if (!r.is_object()) return std::string("a reflection must be a JSON object");
  if (!record_depth_within(r)) return too_deep_text();
  for (const char* key : {"id", "date", "entryText"}) {
    auto it = r.find(key);
    if (it == r.end()) return missing(key);
    if (!it->is_string()) return wrong(key, "a string");
  }
  if (!r.contains("reflection")) return missing("reflection");
  return std::nullopt;
}

Result<void> check_entry_name(std::string_view id, std::string_view date) {
  VEYRA_TRY(check_part("entry id", id));
  VEYRA_TRY(check_part("entry date", date));
  // The listing splits the name at its first "_" and strips every trailing ".vrj": such values
  // would be saved under a name that never opens again.
  if (date.find('_') != std::string_view::npos)
    return fail(AppError::vault("entry date must not contain \"_\""));
  if (ends_with_ext(id)) return fail(AppError::vault("entry id must not end with \".vrj\""));
  // Listings take such a name for the synchronizer's conflict copy and never list it.
  if (id.find(".sync-conflict-") != std::string_view::npos)
    return fail(AppError::vault("entry id must not contain \".sync-conflict-\""));
  if (date.size() + 1 + id.size() + kExt.size() > kNameMax)
    return fail(AppError::vault("entry id and date are too long for a file name"));
  return {};
}

Result<void> check_reflection_name(std::string_view id) {
  VEYRA_TRY(check_part("reflection id", id));
  if (ends_with_ext(id)) return fail(AppError::vault("reflection id must not end with \".vrj\""));
  if (id.find(".sync-conflict-") != std::string_view::npos)
    return fail(AppError::vault("reflection id must not contain \".sync-conflict-\""));
  if (id.size() + kExt.size() > kNameMax)
    return fail(AppError::vault("reflection id is too long for a file name"));
  return {};
}

std::string_view entry_id_from_file_name(std::string_view name) {
  std::string_view stem = name;
  while (stem.ends_with(kExt)) stem.remove_suffix(kExt.size());
  auto us = stem.find('_');
  return us == std::string_view::npos ? stem : stem.substr(us + 1);
}

namespace {

// The stored form of an entry entry_problem found sound.
Result<std::string> stored_form(const Json& e) {
  Json o = Json::object();
  o["id"] = e["id"].get<std::string>();
  o["date"] = e["date"].get<std::string>();
  o["text"] = e["text"].get<std::string>();
  o["mood"] = e["mood"].get<std::uint64_t>();
  o["tags"] = Json(e["tags"]);
  auto mit = e.find("metrics");
  if (mit == e.end() || mit->is_null()) {
    o["metrics"] = nullptr;
  } else {
    const Json& m = *mit;
    Json om = Json::object();
    om["wordCount"] = m["wordCount"].get<std::uint64_t>();
    for (const char* key : kMetricNumbers) om[key] = m[key].get<double>();
    auto x = m.find("extra");
    om["extra"] = x == m.end() ? Json(nullptr) : Json(*x);
    o["metrics"] = std::move(om);
  }
  if (auto a = e.find("attachments"); a != e.end() && !a->empty()) o["attachments"] = Json(*a);
  try {
    return o.dump();
  } catch (const Json::exception& ex) {
    return fail(AppError::json(ex.what()));
  }
}

}  // namespace

Result<std::string> entry_plaintext(const Json& e) {
  if (auto why = entry_problem(e)) return fail(AppError::json(*why));
  return stored_form(e);
}

namespace {

// Name check, stored form and sealing shared by the single and the batch save. The fields were
// checked once already, by the command table or the caller (entry_save's contract).
Result<Bytes> seal_entry(const Key32& sub, const Json& entry) {
  assert(!entry_problem(entry));
  const auto& id = entry["id"].get_ref<const std::string&>();
  VEYRA_TRY(check_entry_name(id, entry["date"].get_ref<const std::string&>()));
  auto plain = stored_form(entry);
  if (!plain) return fail(std::move(plain).error());
  auto record = seal(sub, *plain, entry_aad(id));
  wipe(*plain);
  return record;
}

Result<void> write_entry(const VaultSession& s, const Json& entry, const Bytes& record,
                         DirSync dir_sync) {
  return write_file_atomic(
      entry_path(s, entry["id"].get_ref<const std::string&>(),
                 entry["date"].get_ref<const std::string&>()),
      std::string_view(reinterpret_cast<const char*>(record.data()), record.size()), dir_sync);
}

}  // namespace

Result<void> entry_save(const VaultSession& s, const Json& entry) {
  Key32 sub = derive_subkey(s.key, kEntriesLabel);
  auto record = seal_entry(sub, entry);
  if (!record) return fail(std::move(record).error());
  VEYRA_TRY(s.writes->check(s));
  VEYRA_TRY(make_private_dir(s.dir / "entries"));
  return write_entry(s, entry, *record, DirSync::Now);
}

Result<std::size_t> entry_save_batch(const VaultSession& s, const Json& entries,
                                     WorkerPool* helpers) {
  if (!entries.is_array()) return fail(AppError::json("entries must be a list"));
  const std::size_t n = entries.size();
  if (n == 0) return std::size_t{0};
  Key32 sub = derive_subkey(s.key, kEntriesLabel);
  // Every entry is checked and sealed before the first write: a bad one refuses the whole batch.
  std::vector<Bytes> records;
  records.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto record = seal_entry(sub, entries[i]);
    if (!record) {
      AppError e = std::move(record).error();
      e.message = "entry " + std::to_string(i) + ": " + e.message;
      return fail(std::move(e));
    }
    records.push_back(std::move(*record));
  }
  VEYRA_TRY(s.writes->check(s));
  VEYRA_TRY(make_private_dir(s.dir / "entries"));
  // Each file still gets its own fsync before its rename; running those side by side lets the
  // file system commit them together. The directory is synced once for the whole batch.
  // A failed write does not stop the others: what can be saved is.
  std::mutex failed_mutex;
  Result<void> failed;  // the first write that failed
  auto write = [&](std::size_t i) {
    auto written = write_entry(s, entries[i], records[i], DirSync::Deferred);
    if (written) return;
    std::lock_guard guard(failed_mutex);
    if (failed) failed = std::move(written);
  };
  if (helpers != nullptr && n > 1) {
    helpers->for_each_index(n, kBatchWriters - 1, write);
  } else {
    for (std::size_t i = 0; i < n; ++i) write(i);
  }
  // Sync what did land even when some write failed, so that part stays saved.
  auto synced = sync_directory(s.dir / "entries");
  if (!failed) return fail(std::move(failed).error());
  if (!synced) return fail(std::move(synced).error());
  return n;
}

namespace {

// Every entry record made an item by the readers, newest first: `first` reads all of a small
// journal, and the first half of a large one, whose second half `second` reads. The items may
// point into the readers, which the caller keeps.
template <class Reader, class Item = typename Reader::Item>
Result<std::vector<Item>> load_all_entries(const VaultSession& s, Reader& first_reader,
                                           Reader& second_reader) {
  Key32 sub = derive_subkey(s.key, kEntriesLabel);
  const std::filesystem::path dir = s.dir / "entries";
  bool absent = false;
  auto names = list_records(dir, absent);
  if (!names) return fail(std::move(names).error());
  const std::size_t n = names->size();
  if (n == 0) {
    s.unreadable->record(kEntriesStore, {});
    return std::vector<Item>{};
  }
  auto handle = DirHandle::open(dir);
  if (!handle) return fail(std::move(handle).error());
  // Large journals are read by two threads, each over one contiguous half, so the directory
  // order (and with it the stable sort) is kept when the halves are joined.
  constexpr std::size_t kParallelFrom = 512;
  std::vector<UnreadableRecord> first_skipped, second_skipped;
  Result<void> first_r, second_r;
  if (n >= kParallelFrom && std::thread::hardware_concurrency() > 1) {
    const std::size_t mid = n / 2;
    std::exception_ptr helper_failure;
    std::thread helper([&] {
      try {
        second_r = load_entries(*handle, sub, *names, mid, n, second_reader, second_skipped);
      } catch (...) {
        helper_failure = std::current_exception();  // rethrown on the calling thread
      }
    });
    try {
      first_r = load_entries(*handle, sub, *names, 0, mid, first_reader, first_skipped);
    } catch (...) {
      helper.join();
      throw;
    }
    helper.join();
    if (helper_failure) std::rethrow_exception(helper_failure);
  } else {
    first_r = load_entries(*handle, sub, *names, 0, n, first_reader, first_skipped);
  }
  if (!first_r) return fail(std::move(first_r).error());
  if (!second_r) return fail(std::move(second_r).error());
  std::vector<Item> first = std::move(first_reader.items);
  first.reserve(first.size() + second_reader.items.size());
  for (Item& e : second_reader.items) first.push_back(std::move(e));
  second_reader.items = {};
  for (auto& u : second_skipped) first_skipped.push_back(std::move(u));
  s.unreadable->record(kEntriesStore, std::move(first_skipped));
  sort_newest_first(first);
  return first;
}

}  // namespace

namespace {

// What the last listing of a store skipped but opens under the key the last re-seal retired: the
// other device wrote it before it heard of the re-seal. It is sealed again under the current key,
// in place, so it is listed from now on on both devices. Returns how many moved.
std::size_t move_late_records(const VaultSession& s, const std::string& store,
                              const std::filesystem::path& dir, std::string_view label,
                              std::string (*aad_of)(std::string_view name)) {
  if (!s.previous) return 0;
  auto skipped = s.unreadable->last(store);
  if (!skipped || skipped->empty()) return 0;
  if (!s.writes->check(s)) return 0;  // the key is changing again: leave them for the next key
  Key32 old_sub = derive_subkey(*s.previous, label);
  Key32 sub = derive_subkey(s.key, label);
  std::size_t moved = 0;
  for (const UnreadableRecord& u : *skipped) {
    auto bytes = read_whole_file(dir / u.name);
    if (!bytes) continue;
    const std::string aad = aad_of(u.name);
    auto plain = open_sealed(old_sub, *bytes, aad);
    if (!plain) continue;
    auto sealed = seal(sub, *plain, aad);
    wipe(*plain);
    if (!sealed) continue;
    const std::string_view record(reinterpret_cast<const char*>(sealed->data()), sealed->size());
    if (write_file_atomic(dir / u.name, record, DirSync::Deferred)) ++moved;
  }
  if (moved > 0) (void)sync_directory(dir);
  return moved;
}

std::string entry_aad_of(std::string_view name) {
  std::string aad(kEntriesLabel);
  return aad.append("|").append(entry_id_from_file_name(name));
}

std::string reflection_aad_of(std::string_view name) {
  while (name.ends_with(kExt)) name.remove_suffix(kExt.size());
  return reflection_aad(name);
}

bool moved_late_entries(const VaultSession& s) {
  return move_late_records(s, kEntriesStore, s.dir / "entries", kEntriesLabel, entry_aad_of) > 0;
}

}  // namespace

Result<Json> entry_load_all(const VaultSession& s) {
  for (bool again = true;; again = false) {
    ObjectReader first, second;
    auto items = load_all_entries(s, first, second);
    if (!items) return fail(std::move(items).error());
    if (again && moved_late_entries(s)) continue;
    return to_array(std::move(*items));
  }
}

Result<std::string> entry_listing_text(const VaultSession& s) {
  for (bool again = true;; again = false) {
    ListingReader first, second;
    auto items = load_all_entries(s, first, second);
    if (!items) return fail(std::move(items).error());
    if (again && moved_late_entries(s)) continue;
    return join_listing(*items);
  }
}

Result<std::string> entry_listing_open(const VaultSession& s, std::size_t first) {
  s.listing->drop();  // an earlier listing's pages are never mixed with this one's
  for (bool again = true;; again = false) {
    auto parts = std::make_unique<ListingParts>();
    auto items = load_all_entries(s, parts->first, parts->second);
    if (!items) return fail(std::move(items).error());
    if (again && moved_late_entries(s)) continue;
    parts->pieces = std::move(*items);
    return s.listing->open(std::move(parts), first, s.key);
  }
}

Result<std::string> entry_listing_page(const VaultSession& s, std::string_view token,
                                       std::size_t from, std::size_t page_bytes) {
  return s.listing->page(token, from, page_bytes);
}

Result<void> entry_delete(const VaultSession& s, std::string_view id, std::string_view date) {
  VEYRA_TRY(check_entry_name(id, date));
  auto p = entry_path(s, id, date);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return fail(AppError::from_errno(errno));
  }
  if (::unlink(p.c_str()) != 0) return fail(AppError::from_errno(errno));
  return {};
}

Result<void> reflection_save(const VaultSession& s, const Json& r) {
  if (auto why = reflection_problem(r)) return fail(AppError::json(*why));
  const auto& id = r["id"].get_ref<const std::string&>();
  VEYRA_TRY(check_reflection_name(id));
  Json o = Json::object();
  o["id"] = id;
  o["date"] = r["date"].get<std::string>();
  o["entryText"] = r["entryText"].get<std::string>();
  o["reflection"] = Json(r["reflection"]);
  std::string plain;
  try {
    plain = o.dump();
  } catch (const Json::exception& ex) {
    return fail(AppError::json(ex.what()));
  }
  Key32 sub = derive_subkey(s.key, kReflectionsLabel);
  auto record = seal(sub, plain, reflection_aad(id));
  wipe(plain);
  if (!record) return fail(std::move(record).error());
  VEYRA_TRY(s.writes->check(s));
  VEYRA_TRY(make_private_dir(s.dir / "reflections"));
  return write_file_atomic(
      s.dir / "reflections" / (id + std::string(kExt)),
      std::string_view(reinterpret_cast<const char*>(record->data()), record->size()));
}

namespace {

Result<Json> list_reflections(const VaultSession& s) {
  Key32 sub = derive_subkey(s.key, kReflectionsLabel);
  const std::filesystem::path dir = s.dir / "reflections";
  bool absent = false;
  auto names = list_records(dir, absent);
  if (!names) return fail(std::move(names).error());
  std::vector<Json> out;
  std::vector<UnreadableRecord> skipped;
  if (!names->empty()) {
    auto handle = DirHandle::open(dir);
    if (!handle) return fail(std::move(handle).error());
    std::vector<std::uint8_t> bytes;
    std::string stray;
    // Skipped records leave no standard-error line here, only their note in `skipped`.
    for (const std::string& name : *names) {
      VEYRA_TRY(handle->read(name.c_str(), bytes, stray));
      if (!stray.empty()) {
        skipped.push_back({name, std::move(stray)});
        continue;
      }
      std::string_view stem = name;
      while (stem.ends_with(kExt)) stem.remove_suffix(kExt.size());
      auto plain = open_sealed(sub, bytes, reflection_aad(stem));
      if (!plain) {
        skipped.push_back({name, plain.error().text()});
        continue;
      }
      auto r = reflection_from_plaintext(*plain);
      wipe(*plain);
      if (!r) {
        skipped.push_back({name, std::move(r).error()});
        continue;
      }
      out.push_back(std::move(*r));
    }
  }
  s.unreadable->record(kReflectionsStore, std::move(skipped));
  sort_newest_first(out);
  return to_array(std::move(out));
}

}  // namespace

Result<Json> reflection_load_all(const VaultSession& s) {
  auto listed = list_reflections(s);
  if (listed && move_late_records(s, kReflectionsStore, s.dir / "reflections", kReflectionsLabel,
                                  reflection_aad_of) > 0)
    return list_reflections(s);
  return listed;
}

Result<Json, std::string> entry_from_plaintext(std::string_view plain) {
  Json e;
  if (auto fast = parse_json_fast(plain)) {
    e = std::move(*fast);
  } else {
    try {
      e = Json::parse(plain);
    } catch (const Json::parse_error& ex) {
      return Unexpected<std::string>{parse_failure(ex)};
    } catch (const Json::exception&) {
      // A number too large for a double, for one: a damaged record, not a reason to stop a listing.
      return Unexpected<std::string>{"not valid JSON (a value out of range)"};
    }
  }
  if (auto why = entry_problem(e)) return Unexpected<std::string>{std::move(*why)};
  normalize_entry(e);
  return e;
}

Result<Json, std::string> reflection_from_plaintext(std::string_view plain) {
  auto fast = parse_json_fast(plain);
  Json r = fast ? std::move(*fast) : Json::parse(plain, nullptr, false);
  if (r.is_discarded()) return Unexpected<std::string>{"not valid JSON"};
  if (auto why = reflection_problem(r)) return Unexpected<std::string>{std::move(*why)};
  Json nr = Json::object();
  nr["id"] = std::move(r["id"]);
  nr["date"] = std::move(r["date"]);
  nr["entryText"] = std::move(r["entryText"]);
  nr["reflection"] = std::move(r["reflection"]);
  return nr;
}

Result<Json> unreadable_records(const VaultSession& s) {
  Json out = Json::array();
  struct Store {
    const std::string& name;
    Result<Json> (*list)(const VaultSession&);
  };
  for (const Store& store :
       {Store{kEntriesStore, entry_load_all}, Store{kReflectionsStore, reflection_load_all}}) {
    auto skipped = s.unreadable->last(store.name);
    if (!skipped) {
      auto listed = store.list(s);
      if (!listed) return fail(std::move(listed).error());
      skipped = s.unreadable->last(store.name);
    }
    for (auto& u : skipped.value_or(std::vector<UnreadableRecord>{}))
      out.push_back(
          {{"name", std::move(u.name)}, {"reason", std::move(u.reason)}, {"store", store.name}});
  }
  return out;
}

}  // namespace veyra
