/*
 * Turns the stored entries, and on request the reflections, into Markdown files or one JSON
 * document, with photos as files of their own. export_journal loads and filters the records,
 * builds a list of OutFile, refuses if a name is already present in the folder, then writes the
 * list into a staging folder and renames each file into place. The rendering helpers share one set
 * of taken names, so links and files agree. A note in the config folder points at the staging
 * folder from before the first file is written until the cleanup; after a kill,
 * sweep_cut_short_export follows that note to remove what was left.
 */
#include "keep/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "attachments/store.hpp"
#include "lib/json.hpp"
#include "lib/secret.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/manifest.hpp"
#include "vault/paths.hpp"
#include "vault/progress.hpp"

namespace veyra {

namespace {

namespace fs = std::filesystem;

// One file to write, named relative to the export folder. Either `body` holds the content, or
// `photo` holds an attachment id and `body` stays empty; export_journal chooses by whether `photo`
// is empty.
struct OutFile {
  std::string name;
  std::string body;
  // A photo is opened only when its file is written: a journal's photos never sit in memory at
  // once.
  std::string photo;
};

// Day keys compare correctly as plain text, since they have a fixed width with the largest unit
// first: "2024-09-30" sorts before "2024-10-01". A bound that is not set leaves its side open.
bool in_range(const std::string& date, const ExportOptions& o) {
  if (o.from && date < *o.from) return false;
  if (o.to && date > *o.to) return false;
  return true;
}

// A file-name part that names the same thing on every file system: letters, digits, ".", "_"
// and "-" stay, anything else becomes "-".
std::string name_part(std::string_view s) {
  std::string out;
  // The cut at 96 counts bytes, and each byte outside the set gives its own "-", so a two-byte
  // UTF-8 letter becomes "--".
  for (char c : s.substr(0, 96)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    out += plain ? c : '-';
  }
  while (!out.empty() && out.front() == '.') out.front() = '-';
  // A leading dot was turned into "-" above, so no part is hidden or reads as "..": "..a" becomes
  // "-.a". Empty input gives "-", so a stem never lacks a part.
  return out.empty() ? std::string("-") : out;
}

// A name not yet taken in this export.
std::string unique_name(std::set<std::string>& taken, const std::string& stem,
                        const std::string& ext) {
  std::string name = stem + ext;
  // insert both tests and claims the name, so the loop ends with it reserved. A second "a.md"
  // becomes "a-2.md", a third "a-3.md".
  for (int n = 2; !taken.insert(name).second; ++n) name = stem + "-" + std::to_string(n) + ext;
  return name;
}

// The files an entry's photos are written to, `<entry>.photo-N.<ext>`, in the order it lists them.
// A photo that no longer opens is passed over, so its link is never written.
std::vector<OutFile> photo_files(const VaultSession& s, const Json& e, const std::string& stem,
                                 std::set<std::string>& taken) {
  std::vector<OutFile> out;
  auto list = e.find("attachments");
  if (list == e.end()) return out;
  int n = 0;
  for (const auto& idv : *list) {
    const std::string& id = idv.get_ref<const std::string&>();
    // Only the extension is asked for here; the bytes are read when export_journal writes the
    // file. `n` grows only past this check, so with the second of three photos gone the names end
    // in photo-1 and photo-2, without a gap.
    auto kind = attachment_extension(s, id);
    if (!kind) continue;
    out.push_back(
        {unique_name(taken, stem + ".photo-" + std::to_string(++n), "." + *kind), "", id});
  }
  return out;
}

// A JSON string literal is also a valid double-quoted YAML value, so quotes, colons and line
// breaks cannot break the front matter. Invalid UTF-8 is replaced; the default handler would
// throw.
std::string quoted(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string entry_markdown(const Json& e) {
  std::string out = "---\n";
  out += "date: " + quoted(e["date"]) + "\n";
  out += "mood: " + std::to_string(e["mood"].get<std::uint64_t>()) + "\n";
  // The compact JSON array reads as a YAML list as well.
  out += "tags: " + e["tags"].dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  out += "id: " + quoted(e["id"]) + "\n";
  out += "---\n\n";
  out += e["text"].get_ref<const std::string&>();
  // `out` already holds the front matter, so back() is defined even for an empty text.
  if (out.back() != '\n') out += '\n';
  return out;
}

// The passage becomes a block quote and the reflection is printed as JSON below it, so its inner
// shape does not matter here.
std::string reflection_markdown(const Json& r) {
  std::string out = "---\n";
  out += "date: " + quoted(r["date"]) + "\n";
  out += "reflection: " + quoted(r["id"]) + "\n";
  out += "---\n\n";
  const std::string& passage = r["entryText"].get_ref<const std::string&>();
  std::size_t start = 0;
  // The test is <= so that a final line break still yields its empty quote line: "a\n" has size 2
  // and gives "> a", then "> " with start at 2, and start at 3 ends the loop. An empty passage
  // writes no quote.
  while (start <= passage.size() && !passage.empty()) {
    std::size_t end = passage.find('\n', start);
    if (end == std::string::npos) end = passage.size();
    out += "> " + passage.substr(start, end - start) + "\n";
    start = end + 1;
  }
  // The leading line break leaves a blank line that separates the quote from the fenced block.
  out += "\n```json\n" + r["reflection"].dump(2, ' ', false, Json::error_handler_t::replace) +
         "\n```\n";
  return out;
}

// Returns a view into the caller's string, which must outlive it. Whitespace around a stored
// passage would otherwise keep markdown_files from finding it inside the entry's text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Entries are named first, because photos and reflections take their names from the stem the entry
// ended up with. `stems` and `per_entry` run parallel to `entries`.
Result<std::vector<OutFile>> markdown_files(const VaultSession& s, const std::vector<Json>& entries,
                                            const std::vector<Json>& reflections) {
  std::vector<OutFile> out;
  std::set<std::string> taken;
  std::vector<std::string> stems;
  for (const Json& e : entries) {
    std::string stem =
        name_part(e["date"].get<std::string>()) + "_" + name_part(e["id"].get<std::string>());
    std::string name = unique_name(taken, stem, ".md");
    // Dropping the three characters of ".md" keeps any number unique_name added:
    // "2024-05-01_x-2.md" leaves "2024-05-01_x-2", and the entry's photos follow that stem.
    stems.push_back(name.substr(0, name.size() - 3));
    std::string body = entry_markdown(e);
    // The photos are named before the entry's file is stored, since its body ends with links to
    // those names.
    auto photos = photo_files(s, e, stems.back(), taken);
    if (!photos.empty()) body += "\n";
    for (std::size_t i = 0; i < photos.size(); ++i)
      body += "![photo " + std::to_string(i + 1) + "](" + photos[i].name + ")\n";
    out.push_back({std::move(name), std::move(body), {}});
    for (auto& p : photos) out.push_back(std::move(p));
  }
  // A reflection lies beside the entry of its day whose text holds the passage it read.
  std::vector<int> per_entry(entries.size(), 0);
  for (const Json& r : reflections) {
    const std::string& date = r["date"].get_ref<const std::string&>();
    std::string_view passage = trimmed(r["entryText"].get_ref<const std::string&>());
    // entries.size() stands for "no owner". The search stops at the first match, so when two
    // entries of a day hold the passage, the earlier one in the list gets the reflection.
    std::size_t owner = entries.size();
    for (std::size_t i = 0; i < entries.size() && owner == entries.size(); ++i)
      if (entries[i]["date"] == date && !passage.empty() &&
          entries[i]["text"].get_ref<const std::string&>().find(passage) != std::string::npos)
        owner = i;
    // With an owner the count runs per entry, so the second reflection of "2024-05-01_x" goes to
    // "2024-05-01_x.reflection-2.md". Without one, as when the entry's text no longer holds the
    // passage, the date and the reflection's own id make the name.
    std::string stem =
        owner < entries.size()
            ? stems[owner] + ".reflection-" + std::to_string(++per_entry[owner])
            : name_part(date) + "_reflection_" + name_part(r["id"].get<std::string>());
    out.push_back({unique_name(taken, stem, ".md"), reflection_markdown(r), {}});
  }
  return out;
}

// Appends `v` as the library prints it with an indent of 2, its later lines shifted right by `pad`
// spaces, so the document reads as one indented whole.
void put(std::string& out, const Json& v, std::size_t pad) {
  const std::string s = v.dump(2, ' ', false, Json::error_handler_t::replace);
  if (s.find('\n') == std::string::npos) {
    out += s;
    return;
  }
  // The dump escapes line breaks inside strings, so each one seen here is layout, and the padding
  // never changes a text.
  for (char c : s) {
    out += c;
    if (c == '\n') out.append(pad, ' ');
  }
}

// Members in the order given, each written by `put`, as an item of a list indented by 4.
template <std::size_t N>
void put_item(std::string& out, const Json& from, const std::array<const char*, N>& keys,
              bool first) {
  out += first ? "\n    {" : ",\n    {";
  for (std::size_t i = 0; i < N; ++i) {
    out += i == 0 ? "\n      \"" : ",\n      \"";
    out += keys[i];
    out += "\": ";
    // `from` is const, so [] cannot add a missing member: each key must be present. The 6 matches
    // the indent of the member names.
    put(out, from[keys[i]], 6);
  }
  out += "\n    }";
}

// Written directly rather than through a document tree: a journal's worth of texts is copied once.
// Keys the import reader looks for come first; mood, tags and id ride along.
std::string json_document(const std::vector<Json>& entries, const std::vector<Json>* reflections,
                          const std::vector<std::vector<std::string>>& photos) {
  // Only an estimate, to avoid repeated regrowth: one entry of 1000 bytes gives 64 + 1160 = 1224,
  // and with a sixteenth on top 1300 bytes are reserved. A longer result still fits, as the string
  // grows.
  std::size_t size = 64;
  for (const Json& e : entries) size += e["text"].get_ref<const std::string&>().size() + 160;
  std::string out;
  out.reserve(size + size / 16);
  out += "{\n  \"exported_at\": ";
  put(out, Json(format_rfc3339_utc(std::chrono::system_clock::now())), 2);
  out += ",\n  \"entries\": [";
  static constexpr std::array<const char*, 5> kEntry{"date", "text", "mood", "tags", "id"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put_item(out, entries[i], kEntry, i == 0);
    // `photos[i]` belongs to `entries[i]`; a shorter list just means the later entries have none.
    if (i < photos.size() && !photos[i].empty()) {
      // The photos' files beside the document, inside the entry's braces.
      out.resize(out.size() - 6);  // "\n    }"
      out += ",\n      \"photos\": ";
      put(out, Json(photos[i]), 6);
      out += "\n    }";
    }
  }
  out += entries.empty() ? "]" : "\n  ]";
  // A null pointer leaves the member out, while an empty list writes "reflections": [], so a
  // reader can tell "not asked for" from "none found".
  if (reflections) {
    out += ",\n  \"reflections\": [";
    static constexpr std::array<const char*, 4> kReflection{"id", "date", "entryText",
                                                            "reflection"};
    for (std::size_t i = 0; i < reflections->size(); ++i)
      put_item(out, (*reflections)[i], kReflection, i == 0);
    out += reflections->empty() ? "]" : "\n  ]";
  }
  out += "\n}\n";
  return out;
}

Result<void> write_new_file(const fs::path& path, const std::string& body) {
  // O_EXCL makes the call fail if the name exists, even as a symbolic link, so nothing is
  // overwritten. Mode 0600 keeps the unencrypted text readable by its owner alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(AppError::from_errno(errno));
  const char* p = body.data();
  std::size_t n = body.size();
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int err = errno;
      ::close(fd);
      return fail(AppError::from_errno(err));
    }
    // write may take fewer bytes than offered, so the rest goes round again until none is left.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return fail(AppError::from_errno(errno));
  return {};
}

Result<void> make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(AppError::from_errno(ec.value()));
  struct stat st {};
  // Confirms that the path really leads to a folder. stat follows links, so a link to a folder is
  // accepted.
  if (::stat(dir.c_str(), &st) != 0) return fail(AppError::from_errno(errno));
  if (!S_ISDIR(st.st_mode)) return fail(AppError::from_errno(ENOTDIR));
  return {};
}

}  // namespace

bool is_day_key(std::string_view s) noexcept {
  // The length is tested first, which keeps the fixed indexes below inside the view.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  int y = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  unsigned m = static_cast<unsigned>((s[5] - '0') * 10 + (s[6] - '0'));
  unsigned d = static_cast<unsigned>((s[8] - '0') * 10 + (s[9] - '0'));
  // ok() knows month lengths and leap years: "2024-02-29" passes, "2023-02-29" does not.
  return std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(m),
                                     std::chrono::day(d))
      .ok();
}

// Reading and rendering come before the target folder is touched, so a failure there leaves no
// trace on disk. Photo contents are the exception: they are opened during staging.
Result<std::size_t> export_journal(const VaultSession& s, const ExportOptions& o) {
  if (o.from && o.to && *o.from > *o.to)
    return fail(AppError::vault("export: the range ends before it starts"));
  ProgressScope progress("export", 0);  // no total while the records are read
  auto listed = entry_load_all(s);
  if (!listed) return fail(std::move(listed).error());
  std::vector<Json> entries;
  for (Json& e : listed->get_ref<Json::array_t&>())
    if (in_range(e["date"].get_ref<const std::string&>(), o)) entries.push_back(std::move(e));
  std::reverse(entries.begin(), entries.end());  // oldest first, as a journal reads
  std::vector<Json> reflections;
  if (o.reflections) {
    auto rs = reflection_load_all(s);
    if (!rs) return fail(std::move(rs).error());
    for (Json& r : rs->get_ref<Json::array_t&>())
      if (in_range(r["date"].get_ref<const std::string&>(), o)) reflections.push_back(std::move(r));
    std::reverse(reflections.begin(), reflections.end());
  }

  std::vector<OutFile> files;
  if (o.format == ExportFormat::JsonDocument) {
    // The document's own name is claimed before any photo is named.
    std::set<std::string> taken{kJsonExportName};
    // One list of photo names per entry, in the same order, as json_document pairs them by index.
    std::vector<std::vector<std::string>> names(entries.size());
    std::vector<OutFile> photos;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Json& e = entries[i];
      std::string stem =
          name_part(e["date"].get<std::string>()) + "_" + name_part(e["id"].get<std::string>());
      for (auto& p : photo_files(s, e, stem, taken)) {
        names[i].push_back(p.name);
        photos.push_back(std::move(p));
      }
    }
    files.push_back({kJsonExportName,
                     json_document(entries, o.reflections ? &reflections : nullptr, names), ""});
    for (auto& p : photos) files.push_back(std::move(p));
  } else {
    auto md = markdown_files(s, entries, reflections);
    if (!md) return fail(std::move(md).error());
    files = std::move(*md);
  }

  if (!o.dir.is_absolute())
    return fail(AppError::args("vault_export: dir: must be an absolute folder"));
  // A missing folder is made as a private one; make_dirs then checks the path, whether or not it
  // existed before.
  if (!path_exists(o.dir)) VEYRA_TRY(make_private_dir(o.dir));
  VEYRA_TRY(make_dirs(o.dir));
  std::size_t clashes = 0;
  std::string first;
  // Every clash is counted before refusing, so the message can give the total along with the first
  // name.
  for (const OutFile& f : files)
    if (path_exists(o.dir / f.name)) {
      if (clashes++ == 0) first = f.name;
    }
  if (clashes > 0)
    return fail(AppError::io("export: the folder already holds " + std::to_string(clashes) +
                             (clashes == 1 ? " file" : " files") + " this export would write (" +
                             first + "); nothing was written"));

  // Everything is written into a hidden folder first and moved into place only once it is all
  // there: a kill leaves no half export among the user's files, and the next unlock removes the
  // folder and says the export did not finish.
  std::string tmpl = (o.dir / (std::string(kExportStagingLead) + "XXXXXX")).string();
  // mkdtemp fills in the six X in place, so the path is taken from `tmpl` only afterwards. The
  // folder lies inside the target so that the later renames stay on one file system; a rename
  // cannot cross to another.
  if (::mkdtemp(tmpl.data()) == nullptr) return fail(AppError::from_errno(errno));
  const fs::path staging = tmpl;
  std::error_code ec;
  // Noted before any content is written. If the note cannot be kept, the still empty folder goes
  // at once, since after a kill nothing would point to it.
  if (auto noted = note_export_staging(staging); !noted) {
    fs::remove_all(staging, ec);
    return fail(std::move(noted).error());
  }
  // From here on each return, success included, removes the staging folder and then the note. In
  // that order a kill between the two still leaves the note for the sweep. `dir` is a reference,
  // so `staging` must be declared before `cleanup`.
  struct Cleanup {
    const fs::path& dir;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(dir, e);
      clear_export_note();
    }
  } cleanup{staging};

  task_progress().set_total(files.size());
  std::size_t written = 0;
  for (const OutFile& f : files) {
    Result<void> w;
    if (f.photo.empty()) {
      w = write_new_file(staging / f.name, f.body);
    } else if (auto photo = attachment_open(s, f.photo, false)) {
      w = write_new_file(staging / f.name, photo->bytes);
      // Wiped before `w` is looked at, so a failed write does not leave the opened photo in
      // memory.
      wipe(photo->bytes);
    } else {
      w = fail(std::move(photo).error());
    }
    if (!w) {
      AppError e = std::move(w).error();
      e.message = "export: " + f.name + ": " + e.message + "; nothing was written";
      return fail(std::move(e));
    }
    ++written;
    task_progress().advance();
  }
  // The contents go to disk before the first rename, so a power cut should not leave a file in
  // place whose data was never stored.
  VEYRA_TRY(sync_filesystem(staging));
  std::size_t placed = 0;
  for (const OutFile& f : files) {
    // RENAME_NOREPLACE covers a file that appeared after the clash check: the rename fails instead
    // of replacing it. Files already moved stay where they are, and the message says how many.
    if (::renameat2(AT_FDCWD, (staging / f.name).c_str(), AT_FDCWD, (o.dir / f.name).c_str(),
                    RENAME_NOREPLACE) != 0) {
      AppError e = AppError::from_errno(errno);
      e.message = "export: " + f.name + ": " + e.message + " (" + std::to_string(placed) + " of " +
                  std::to_string(files.size()) + " files were put in place)";
      return fail(std::move(e));
    }
    ++placed;
  }
  (void)sync_directory(o.dir);
  // Each failure has returned by now, so this equals files.size(), photos included.
  return written;
}

fs::path export_note_file() { return config_dir() / "export-pending.json"; }

Result<void> note_export_staging(const fs::path& staging) {
  VEYRA_TRY(make_private_dir(config_dir()));
  return write_file_atomic(export_note_file(), Json{{"staging", staging.string()}}.dump() + "\n");
}

void clear_export_note() noexcept { ::unlink(export_note_file().c_str()); }

// Answers true whenever a note could be read, even a malformed one; the folder is removed only if
// the path in it passes the checks below.
bool sweep_cut_short_export() {
  auto bytes = read_whole_file(export_note_file());
  if (!bytes) return false;
  const std::string text(bytes->begin(), bytes->end());
  // Nesting is limited before parsing. Text nested too deep becomes null and invalid JSON a
  // discarded value, without an exception; is_object refuses both.
  Json j = json_depth_within(text, 4) ? Json::parse(text, nullptr, false) : Json();
  if (j.is_object() && j.contains("staging") && j["staging"].is_string()) {
    const fs::path staging = j["staging"].get<std::string>();
    // Only a folder this export made: its name says so.
    if (staging.is_absolute() && staging.filename().string().starts_with(kExportStagingLead)) {
      std::error_code ec;
      fs::remove_all(staging, ec);
    }
  }
  // The note goes whatever it held, so one interrupted export is reported once.
  clear_export_note();
  return true;
}

}  // namespace veyra
