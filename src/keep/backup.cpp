#include "keep/backup.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <tuple>

#include "crypto/crypto.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"  // the photos folder
#include "vault/keywrap.hpp"
#include "vault/lock.hpp"
#include "vault/manifest.hpp"
#include "vault/progress.hpp"
#include "vault/rekey.hpp"
#include "vault/side_stores.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

namespace fs = std::filesystem;

// An archive is this line, then for each file a 4-byte name length, the name, an 8-byte size and
// the bytes. A name length of zero ends the list, and a hash of everything before it closes the
// archive.
constexpr std::string_view kMagic = "VEYRA-BACKUP 1\n";
constexpr std::string_view kPrefix = "veyra-";
constexpr std::string_view kExt = ".vbak";
constexpr std::string_view kBeforeRestore = "before-restore";
constexpr std::size_t kHashBytes = crypto_generichash_BYTES;  // 32

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
std::uint64_t get_le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// What an archive may hold, and nothing else: vault.json and every file a store owns (the
// top-level sealed stores, the records and the sentinel).
bool is_archive_path(std::string_view p) { return p == "vault.json" || sealing_of(p).has_value(); }

struct Stamp {
  std::string date;  // YYYY-MM-DD
  std::string time;  // HHMMSS
  std::string suffix;
};

// Splits "veyra-2024-03-05-142530-before-restore.vbak" into "2024-03-05", "142530" and
// "before-restore". Digits and dashes are checked by position, but not whether the date exists in
// the calendar.
std::optional<Stamp> parse_name(std::string_view n) {
  if (!n.starts_with(kPrefix) || !n.ends_with(kExt)) return std::nullopt;
  std::string_view body = n.substr(kPrefix.size(), n.size() - kPrefix.size() - kExt.size());
  // 17 is ten characters of date, a dash and six of time. A shorter body ends here, before the
  // loop indexes into it.
  if (body.size() < 17 || body[10] != '-') return std::nullopt;
  for (std::size_t i = 0; i < 17; ++i) {
    if (i == 4 || i == 7 || i == 10) continue;
    if (body[i] < '0' || body[i] > '9') return std::nullopt;
  }
  if (body[4] != '-' || body[7] != '-') return std::nullopt;
  Stamp s{std::string(body.substr(0, 10)), std::string(body.substr(11, 6)), {}};
  if (body.size() > 17) {
    if (body[17] != '-') return std::nullopt;
    s.suffix = body.substr(18);
  }
  return s;
}

std::tm local_tm(Clock::time_point t) {
  std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

std::string local_day(Clock::time_point t) {
  std::tm tm = local_tm(t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

long days_of(const std::string& day) {
  using namespace std::chrono;
  year_month_day ymd{year(std::stoi(day.substr(0, 4))),
                     month(static_cast<unsigned>(std::stoi(day.substr(5, 2)))),
                     std::chrono::day(static_cast<unsigned>(std::stoi(day.substr(8, 2))))};
  return sys_days(ymd).time_since_epoch().count();
}

// Weeks run Monday to Sunday; 1970-01-01 was a Thursday.
long week_of(const std::string& day) {
  // Adding 3 moves the week boundary to Monday: Sunday 1970-01-04 is day 3 and gives 6 / 7 = 0,
  // and Monday is day 4 and gives 7 / 7 = 1. Division truncates towards zero, so negative days
  // need the second form to round down: -1 gives -7 / 7 = -1.
  long d = days_of(day) + 3;
  return d >= 0 ? d / 7 : (d - 6) / 7;
}

// The archive, written as it is made: magic, each member (u32 path length, path, u64 size, bytes),
// a u32 zero, then BLAKE2b-256 of everything before. Only one member is held at a time, so an
// archive may be far larger than any one file of the vault.
class ArchiveOut {
 public:
  static Result<ArchiveOut> create(const fs::path& target) {
    auto file = StreamedFile::create(target);
    if (!file) return fail(std::move(file).error());
    ArchiveOut out(std::move(*file));
    VEYRA_TRY(out.put(kMagic));
    return out;
  }
  Result<void> member(std::string_view path, std::string_view bytes) {
    std::string head;
    put_u32(head, static_cast<std::uint32_t>(path.size()));
    head += path;
    put_u64(head, bytes.size());
    VEYRA_TRY(put(head));
    return put(bytes);
  }
  Result<void> commit() {
    std::string end;
    put_u32(end, 0);
    VEYRA_TRY(put(end));
    unsigned char hash[kHashBytes];
    crypto_generichash_final(&state_, hash, sizeof hash);
    VEYRA_TRY(file_.append({reinterpret_cast<const char*>(hash), sizeof hash}));
    return file_.commit();
  }

 private:
  explicit ArchiveOut(StreamedFile f) : file_(std::move(f)) {
    crypto_generichash_init(&state_, nullptr, 0, kHashBytes);
  }
  Result<void> put(std::string_view b) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(b.data()), b.size());
    return file_.append(b);
  }
  StreamedFile file_;
  crypto_generichash_state state_{};
};

// What a backup holds, in order. vault.json first, the sentinel next: what tells an archive's
// passphrase and key is read from its first members alone.
Result<std::vector<std::string>> archive_paths(const fs::path& dir) {
  std::vector<std::string> paths;
  if (path_exists(dir / "vault.json")) paths.push_back("vault.json");
  const std::string sentinel = std::string("entries/") + kSentinelName;
  if (path_exists(dir / sentinel)) paths.push_back(sentinel);
  auto top = list_names(dir);
  if (!top) return fail(std::move(top).error());
  for (auto& n : *top)
    if (n != "vault.json" && is_archive_path(n)) paths.push_back(n);
  for (const RecordFolder& f : record_folders()) {
    auto names = list_names(dir / f.folder);
    if (!names) return fail(std::move(names).error());
    for (auto& n : *names) {
      std::string p = std::string(f.folder) + "/" + n;
      if (p != sentinel && is_archive_path(p)) paths.push_back(std::move(p));
    }
  }
  if (paths.empty() || paths.front() != "vault.json")
    return fail(AppError::vault("backup: the vault has no vault.json"));
  return paths;
}

// Reads an archive once from its start, member by member, hashing as it goes. Every check a
// restore relies on is made here: the magic, each header, paths an archive may hold (each once),
// no member larger than a vault file, vault.json first, the seal of integrity at the end. With
// `each`, every member's bytes are handed over as they are read (before the seal is known: what
// they are written to must wait for the walk to succeed); without it, only vault.json is kept.
using MemberFn = std::function<Result<void>(const std::string& path, const std::string& bytes)>;
struct ArchiveSummary {
  std::string manifest;  // vault.json's bytes
  std::size_t members = 0;
  std::string seal;  // the hash the archive ends with
};

Result<ArchiveSummary> walk_archive(const fs::path& archive, const MemberFn* each) {
  int raw = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (raw < 0) return fail(AppError::from_errno(errno));
  UniqueFd fd(raw);
  auto damaged = [] { return fail(AppError::vault("backup: the archive is damaged")); };
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return damaged();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < kMagic.size() + 4 + kHashBytes) return damaged();
  const std::uint64_t body_end = size - kHashBytes;
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, kHashBytes);
  std::uint64_t at = 0;
  std::optional<AppError> read_error;
  // Reads the next n bytes into out, hashing those of the body.
  auto next = [&](char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd.fd, out + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) read_error = AppError::from_errno(errno);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    const std::uint64_t body = at < body_end ? std::min<std::uint64_t>(n, body_end - at) : 0;
    crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(out), body);
    at += n;
    return true;
  };
  auto failed = [&] { return read_error ? fail(std::move(*read_error)) : damaged(); };
  std::string head(kMagic.size(), '\0');
  if (!next(head.data(), head.size())) return failed();
  if (head != kMagic) return damaged();

  ArchiveSummary out;
  std::set<std::string> seen;
  std::optional<std::string> doubled;
  std::string first, path, bytes;
  char lens[8];
  for (;;) {
    if (at + 4 > body_end) return damaged();
    if (!next(lens, 4)) return failed();
    const std::uint64_t name_len = get_le({lens, 4}, 0, 4);
    if (name_len == 0) break;
    if (name_len > 4096 || at + name_len + 8 > body_end) return damaged();
    path.assign(name_len, '\0');
    if (!next(path.data(), path.size()) || !next(lens, 8)) return failed();
    const std::uint64_t member_size = get_le({lens, 8}, 0, 8);
    if (member_size > body_end - at || !is_archive_path(path)) return damaged();
    // No vault file is larger, so no archive a backup wrote holds one; it bounds what is held.
    if (member_size > kMaxRecordBytes)
      return fail(AppError::vault("backup: the archive is damaged (" + path +
                                  " is larger than any file of a vault)"));
    if (out.members++ == 0) first = path;
    // Two members of one path: which one a restore wrote last would decide what the vault holds.
    // Reported once the seal is known, as a damaged archive is reported as such first.
    const bool again = !seen.insert(path).second;
    if (again && !doubled) doubled = path;
    const bool keep = !doubled && (each != nullptr || path == "vault.json");
    if (keep) {
      bytes.resize(member_size);
      if (!next(bytes.data(), bytes.size())) return failed();
      if (path == "vault.json") out.manifest = bytes;
      if (each) VEYRA_TRY((*each)(path, bytes));
    } else {
      char chunk[65536];
      for (std::uint64_t left = member_size; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof chunk));
        if (!next(chunk, n)) return failed();
        left -= n;
      }
    }
  }
  if (at != body_end) return damaged();
  unsigned char computed[kHashBytes];
  crypto_generichash_final(&hash, computed, sizeof computed);
  out.seal.assign(kHashBytes, '\0');
  if (!next(out.seal.data(), out.seal.size())) return failed();
  char past;
  if (::read(fd.fd, &past, 1) != 0) return damaged();  // grew while it was read
  if (sodium_memcmp(computed, out.seal.data(), kHashBytes) != 0) return damaged();
  if (doubled) return fail(AppError::vault("backup: the archive holds " + *doubled + " twice"));
  if (out.members == 0 || first != "vault.json") return damaged();
  return out;
}

// An archive's vault.json and one sealed member that tells its key (the sentinel, else its first
// record), read by walking the members' headers without reading the rest.
struct ArchiveProbe {
  std::string manifest;
  std::string member;  // empty when the archive holds no record
  std::string sealed;
};

Result<ArchiveProbe> probe_archive(const fs::path& archive) {
  int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(AppError::from_errno(errno));
  UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return fail(AppError::vault("backup: the archive is damaged"));
  const auto end = static_cast<std::uint64_t>(st.st_size);
  auto read_at = [&](std::uint64_t at, std::size_t n, std::string& out) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  auto damaged = [] { return fail(AppError::vault("backup: the archive is damaged")); };
  std::string head;
  if (end < kMagic.size() + 4 + kHashBytes || !read_at(0, kMagic.size(), head) || head != kMagic)
    return damaged();
  ArchiveProbe out;
  std::uint64_t at = kMagic.size();
  const std::uint64_t body_end = end - kHashBytes;
  std::string lens, path;
  for (;;) {
    if (at + 4 > body_end || !read_at(at, 4, lens)) return damaged();
    const std::uint64_t name_len = get_le(lens, 0, 4);
    at += 4;
    if (name_len == 0) break;
    if (name_len > 4096 || at + name_len + 8 > body_end || !read_at(at, name_len, path) ||
        !read_at(at + name_len, 8, lens))
      return damaged();
    at += name_len + 8;
    const std::uint64_t size = get_le(lens, 0, 8);
    if (size > body_end - at) return damaged();
    const bool is_sentinel = path == std::string("entries/") + kSentinelName;
    if (path == "vault.json") {
      if (size > 65536 || !read_at(at, size, out.manifest)) return damaged();
    } else if (size <= kMaxRecordBytes && (is_sentinel || out.member.empty()) && sealing_of(path)) {
      if (!read_at(at, size, out.sealed)) return damaged();
      out.member = path;
    }
    at += size;
    if (!out.manifest.empty() && out.member == std::string("entries/") + kSentinelName) break;
  }
  if (out.manifest.empty()) return damaged();
  return out;
}

bool probe_opens(const ArchiveProbe& p, const Key32& key) {
  if (p.member.empty()) return false;
  auto sealing = sealing_of(p.member);
  if (!sealing) return false;
  Key32 sub = derive_subkey(key, sealing->first);
  auto plain = open_sealed(sub, reinterpret_cast<const std::uint8_t*>(p.sealed.data()),
                           p.sealed.size(), sealing->second);
  if (!plain) return false;
  wipe(*plain);
  return true;
}

Key32 copy_of(const Key32& k) {
  Key32 out;
  std::memcpy(out.data(), k.data(), out.size());
  return out;
}

bool same_kdf(const KdfParams& a, const KdfParams& b) {
  return a.algo == b.algo && a.version == b.version && a.m_cost == b.m_cost &&
         a.t_cost == b.t_cost && a.p_cost == b.p_cost && a.salt_b64 == b.salt_b64;
}

// Whether the archive's vault.json already opens with the passphrase in force, to this vault's
// data key.
bool follows_passphrase(const VaultManifest& a, const VaultSession& s) {
  if (!same_kdf(a.kdf, s.manifest.kdf) || !a.next_wrapped_key_b64.empty()) return false;
  if (a.format_version != s.manifest.format_version) return false;
  if (a.format_version == kFormatDirectKey) return true;  // the same derivation gives the same key
  auto k = unwrap_data_key(s.wrap, a.wrapped_key_b64, kWrappedAad);
  return k && k->equals(s.key);
}

// Flushes the whole file system that holds `dir`, which covers a folder full of new files in one
// call. errno is saved before close can change it.
Result<void> sync_fs_of(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(AppError::from_errno(errno));
  int rc = ::syncfs(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(AppError::from_errno(err));
  return {};
}

// Creates the file and fails if the name is already there, even as a symbolic link. It does not
// flush to disk; restore_backup does that once for all files through sync_fs_of.
Result<void> write_plain(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(AppError::from_errno(errno));
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(AppError::from_errno(err));
    }
    // A write may take only part of the bytes, so the loop goes on with what is left.
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  if (::close(fd) != 0) return fail(AppError::from_errno(errno));
  return {};
}

// Leftovers of a restore that was cut short: staging folders beside the vault.
void sweep_staging(const fs::path& vault) {
  // A relative vault path without a folder part has an empty parent, which stands for the current
  // directory. Removal errors are dropped: a leftover does not block the next restore, since
  // mkdtemp picks an unused name.
  fs::path parent = vault.parent_path().empty() ? fs::path(".") : vault.parent_path();
  std::string lead = "." + vault.filename().string() + ".restore-";
  auto names = list_names(parent);
  if (!names) return;
  std::error_code ec;
  for (const std::string& n : *names)
    if (n.starts_with(lead)) fs::remove_all(parent / n, ec);
}

// Every write in the backups folder of this process, one at a time: a backup, a rotation, the
// archives following a new passphrase or key, a restore.
std::recursive_mutex g_backups;

bool is_backup_temp(std::string_view n) {
  return n.starts_with(".veyra-") && n.find(".vbak.tmp-") != std::string_view::npos &&
         is_own_temp_name(n);
}

}  // namespace

void sweep_backup_temps(const fs::path& vault_dir) {
  std::lock_guard hold(g_backups);
  const fs::path into = backups_dir(vault_dir);
  auto names = list_names(into);
  if (!names) return;
  for (const std::string& n : *names) {
    struct stat st {};
    if (is_backup_temp(n) && ::lstat((into / n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      ::unlink((into / n).c_str());
  }
}

Result<void> ready_backups_dir(const fs::path& vault_dir) {
  if (auto chosen = chosen_backups_dir()) {
    // Another disk that is not mounted now: making the folder would put the archives on the disk
    // underneath, where the user does not look for them.
    struct stat st {};
    if (::stat(chosen->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return fail(AppError::io("backup: the backups folder " + chosen->string() +
                               " is not there (is its drive connected?); no backup was written"));
    return {};
  }
  return make_private_dir(default_backups_dir(vault_dir));
}

Result<std::string> backup_now(const fs::path& vault_dir, Clock::time_point now,
                               std::string_view suffix) {
  std::lock_guard hold(g_backups);
  sweep_backup_temps(vault_dir);
  auto paths = archive_paths(vault_dir);
  if (!paths) return fail(std::move(paths).error());
  const fs::path into = backups_dir(vault_dir);
  VEYRA_TRY(ready_backups_dir(vault_dir));
  std::tm tm = local_tm(now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &tm);
  std::string base = std::string(kPrefix) + stamp;
  if (!suffix.empty()) base += "-" + std::string(suffix);
  std::string name = base + std::string(kExt);
  // Two archives in one second keep apart; the suffix stays last so the name still parses.
  for (int n = 2; path_exists(into / name); ++n)
    name = std::string(kPrefix) + stamp + "-" + std::to_string(n) +
           (suffix.empty() ? "" : "-" + std::string(suffix)) + std::string(kExt);
  auto out = ArchiveOut::create(into / name);
  if (!out) return fail(std::move(out).error());
  for (const std::string& p : *paths) {
    auto bytes = read_whole_file(vault_dir / p);
    if (!bytes) {
      if (!path_exists(vault_dir / p)) continue;  // deleted since the listing
      return fail(std::move(bytes).error());
    }
    VEYRA_TRY(out->member(p, {reinterpret_cast<const char*>(bytes->data()), bytes->size()}));
  }
  VEYRA_TRY(out->commit());
  return name;
}

Result<std::vector<std::string>> list_backups(const fs::path& vault_dir) {
  const fs::path into = backups_dir(vault_dir);
  auto names = list_names(into);
  if (!names) return fail(std::move(names).error());
  // Newest first by the time in the name; archives of one second by when they were written.
  struct Item {
    std::string name, stamp;
    std::int64_t written;
  };
  std::vector<Item> items;
  for (auto& n : *names) {
    auto s = parse_name(n);
    if (!s) continue;
    struct stat st {};
    std::int64_t written =
        ::stat((into / n).c_str(), &st) == 0
            ? static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
            : 0;
    items.push_back({std::move(n), s->date + s->time, written});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::tie(a.stamp, a.written, a.name) > std::tie(b.stamp, b.written, b.name);
  });
  std::vector<std::string> out;
  for (auto& i : items) out.push_back(std::move(i.name));
  return out;
}

std::vector<std::string> backups_to_remove(const std::vector<std::string>& names,
                                           Clock::time_point now) {
  std::vector<std::pair<std::string, Stamp>> all;
  for (const auto& n : names)
    if (auto s = parse_name(n)) all.emplace_back(n, *s);
  // Newest first: the date and time lead every name.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second.date, a.second.time, a.first) >
           std::tie(b.second.date, b.second.time, b.first);
  });
  std::set<std::string> keep;
  const long today = days_of(local_day(now));
  for (const auto& [n, s] : all)
    if (s.suffix.find(kBeforeRestore) != std::string::npos && today - days_of(s.date) < 28)
      keep.insert(n);
  std::set<std::string> days;
  std::vector<const std::pair<std::string, Stamp>*> rest;
  for (const auto& item : all) {
    if (keep.count(item.first)) continue;
    if (days.size() < 7 && !days.count(item.second.date)) {
      days.insert(item.second.date);
      keep.insert(item.first);
    } else if (!days.count(item.second.date)) {
      rest.push_back(&item);
    }
  }
  std::set<long> weeks;
  for (const auto* item : rest) {
    long w = week_of(item->second.date);
    if (weeks.size() < 4 && !weeks.count(w)) {
      weeks.insert(w);
      keep.insert(item->first);
    }
  }
  std::vector<std::string> out;
  for (const auto& [n, s] : all)
    if (!keep.count(n)) out.push_back(n);
  return out;
}

Result<void> rotate_backups(const fs::path& vault_dir, Clock::time_point now) {
  std::lock_guard hold(g_backups);
  auto names = list_backups(vault_dir);
  if (!names) return fail(std::move(names).error());
  for (const std::string& n : backups_to_remove(*names, now))
    if (::unlink((backups_dir(vault_dir) / n).c_str()) != 0 && errno != ENOENT)
      return fail(AppError::io("backup: could not remove the old archive " + n + ": " +
                               AppError::from_errno(errno).message));
  return {};
}

Result<std::optional<std::string>> backup_daily(const fs::path& vault_dir, Clock::time_point now) {
  std::lock_guard hold(g_backups);
  auto names = list_backups(vault_dir);
  if (!names) return fail(std::move(names).error());
  const std::string today = local_day(now);
  for (const std::string& n : *names) {
    auto s = parse_name(n);
    if (s && s->date == today && s->suffix.find(kBeforeRestore) == std::string::npos)
      return std::optional<std::string>();
  }
  auto made = backup_now(vault_dir, now);
  if (!made) return fail(std::move(made).error());
  VEYRA_TRY(rotate_backups(vault_dir, now));
  return std::optional<std::string>(std::move(*made));
}

Result<std::vector<std::pair<std::string, std::string>>> read_backup(const fs::path& archive) {
  std::vector<std::pair<std::string, std::string>> files;
  const MemberFn keep = [&](const std::string& path, const std::string& bytes) -> Result<void> {
    files.emplace_back(path, bytes);
    return {};
  };
  VEYRA_TRY(walk_archive(archive, &keep));
  return files;
}

Result<FollowReport> follow_backups(const VaultSession& s, Clock::time_point now,
                                    std::optional<std::string_view> old_passphrase, bool fresh) {
  std::lock_guard hold(g_backups);
  FollowReport report;
  const fs::path into = backups_dir(s.dir);
  auto names = list_backups(s.dir);
  if (!names) return fail(std::move(names).error());
  // The old passphrase's key for each set of costs and salt met, derived once.
  std::map<std::string, std::optional<Key32>> derived;
  std::vector<std::string> retired;
  for (const std::string& name : *names) {
    const fs::path path = into / name;
    auto probe = probe_archive(path);
    if (!probe) continue;  // damaged: nothing here opens it, and a restore refuses it
    auto a = parse_manifest(probe->manifest);
    if (!a || a->created_at != s.manifest.created_at) continue;  // another vault's
    if (follows_passphrase(*a, s)) continue;
    std::optional<Key32> key;
    if (probe->member.empty() || probe_opens(*probe, s.key)) {
      key = copy_of(s.key);
    } else if (s.previous && probe_opens(*probe, *s.previous)) {
      retired.push_back(name);  // sealed under the key the last re-seal retired
      continue;
    } else if (old_passphrase) {
      const std::string costs = a->kdf.salt_b64 + "/" + std::to_string(a->kdf.m_cost) + "/" +
                                std::to_string(a->kdf.t_cost) + "/" + std::to_string(a->kdf.p_cost);
      auto it = derived.find(costs);
      if (it == derived.end()) {
        auto k = derive_vault_key(*old_passphrase, a->kdf);
        it = derived.emplace(costs, k ? std::optional<Key32>(std::move(*k)) : std::nullopt).first;
      }
      if (it->second) {
        Result<Key32> k =
            a->format_version == kFormatDirectKey
                ? Result<Key32>(copy_of(*it->second))
                : unwrap_data_key(wrap_key_of(*it->second), a->wrapped_key_b64, kWrappedAad);
        if (k && probe_opens(*probe, *k)) key = std::move(*k);
      }
    }
    if (!key) continue;  // no passphrase this process knows opens it
    VaultManifest m = s.manifest;
    m.created_at = a->created_at;
    m.format_version = kFormatWrappedKey;
    auto wrapped = wrap_data_key(s.wrap, *key, kWrappedAad);
    if (!wrapped) return fail(std::move(wrapped).error());
    m.wrapped_key_b64 = std::move(*wrapped);
    m.next_wrapped_key_b64.clear();
    if (!key->equals(s.key)) m.previous_wrapped_key_b64.clear();
    // The same members after the new vault.json, copied one at a time into the replacement.
    auto out = ArchiveOut::create(path);
    if (!out) return fail(std::move(out).error());
    VEYRA_TRY(out->member("vault.json", manifest_to_text(m)));
    std::optional<AppError> write_error;
    const MemberFn copy = [&](const std::string& p, const std::string& bytes) -> Result<void> {
      if (p == "vault.json") return {};
      auto w = out->member(p, bytes);
      if (!w) write_error = w.error();
      return w;
    };
    auto walked = walk_archive(path, &copy);
    if (write_error) return fail(std::move(*write_error));
    if (!walked) continue;  // damaged after all: it stays as it is, and its replacement goes
    struct stat st {};
    const bool had_times = ::stat(path.c_str(), &st) == 0;
    VEYRA_TRY(out->commit());
    // Archives of one second are listed by when they were written; a rewrite keeps that.
    if (had_times) {
      const timespec times[2] = {st.st_atim, st.st_mtim};
      (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    ++report.rewrapped;
  }
  if (fresh || !retired.empty()) {
    auto made = backup_now(s.dir, now);
    if (!made) return fail(std::move(made).error());
    report.fresh = std::move(*made);
    for (const std::string& name : retired) {
      if (::unlink((into / name).c_str()) != 0 && errno != ENOENT)
        return fail(AppError::io("backup: could not remove the old archive " + name + ": " +
                                 AppError::from_errno(errno).message));
      ++report.replaced;
    }
  }
  return report;
}

Result<void> change_passphrase_following(AppState& state, std::string_view current,
                                         std::string_view next, Clock::time_point now) {
  VEYRA_TRY(change_passphrase(state, current, next));
  auto followed = with_open_vault(
      state, [&](const VaultSession& s) { return follow_backups(s, now, current, false); });
  if (!followed) {
    AppError e = std::move(followed).error();
    e.message = "the passphrase was changed, but the backups could not all follow it (" +
                e.message + "); the next unlock finishes them";
    return fail(std::move(e));
  }
  return {};
}

Result<void> reseal_following(AppState& state, Clock::time_point now) {
  // The re-seal ends with a fresh archive; a folder that cannot take one stops it before it starts.
  auto ready =
      with_open_vault(state, [](const VaultSession& s) { return ready_backups_dir(s.dir); });
  if (!ready) {
    AppError e = std::move(ready).error();
    if (e.kind == ErrorKind::Locked) return fail(std::move(e));
    e.message = "re-seal: " + e.message + "; nothing was changed";
    return fail(std::move(e));
  }
  VEYRA_TRY(reseal_vault(state));
  auto followed = with_open_vault(
      state, [&](const VaultSession& s) { return follow_backups(s, now, std::nullopt, true); });
  if (!followed) {
    AppError e = std::move(followed).error();
    e.message = "the re-seal is done, but the older backups could not be replaced (" + e.message +
                "); the next unlock replaces them";
    return fail(std::move(e));
  }
  return {};
}

namespace {

// The checks every archive passes before anything is written for its restore: its seal of
// integrity, its paths (each once), a vault.json that reads and costs a derivation can pay.
Result<std::pair<ArchiveSummary, VaultManifest>> checked_archive(const fs::path& archive) {
  auto summary = walk_archive(archive, nullptr);
  if (!summary) return fail(std::move(summary).error());
  auto manifest = parse_manifest(summary->manifest);
  if (!manifest) return fail(AppError::vault("backup: the archive's vault.json is unreadable"));
  if (manifest->format_version != kFormatDirectKey && manifest->format_version != kFormatWrappedKey)
    return fail(
        AppError::vault("backup: the archive's vault.json has a format this version does "
                        "not read"));
  if (auto why = kdf_cost_problem(manifest->kdf))
    return fail(AppError::vault("backup: the archive's vault.json asks for costs out of range (" +
                                *why + ")"));
  return std::make_pair(std::move(*summary), std::move(*manifest));
}

// Whether a top-level name of the vault folder is the vault's own: what an archive holds or a
// restore replaces. Everything else (the synchronizer's markers, a plain outbox of an earlier
// version, the user's own files) stays with the folder.
bool vaults_own(const std::string& n) {
  if (n == "vault.json" || is_archive_path(n) || is_own_temp_name(n)) return true;
  for (const RecordFolder& f : record_folders())
    if (n == f.folder) return true;
  return false;
}

// Puts `from` at `to` by links: folders are made again, files linked (copied where links are
// refused), symbolic links made again. The original stays whole until it is removed.
Result<void> link_tree(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return fail(AppError::from_errno(errno));
  std::error_code ec;
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) return fail(AppError::from_errno(errno));
    auto names = list_names(from);
    if (!names) return fail(std::move(names).error());
    for (const std::string& n : *names) VEYRA_TRY(link_tree(from / n, to / n));
    return {};
  }
  if (S_ISLNK(st.st_mode)) {
    fs::copy_symlink(from, to, ec);
    if (ec) return fail(AppError::from_errno(ec.value()));
    return {};
  }
  if (!S_ISREG(st.st_mode)) return {};  // a socket or a pipe is nothing to keep
  if (::link(from.c_str(), to.c_str()) != 0) {
    fs::copy_file(from, to, ec);
    if (ec) return fail(AppError::from_errno(ec.value()));
  }
  return {};
}

// Builds the archive's files beside `dir` with the folder's own files carried over, then swaps
// the two folders at once. The folder stays locked throughout: the lock answered is on the
// restored folder, which has `dir`'s name by then.
Result<std::shared_ptr<const VaultDirLock>> swap_in(const fs::path& dir, const fs::path& archive,
                                                    const ArchiveSummary& checked) {
  sweep_staging(dir);
  fs::path parent = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
  std::string tmpl = (parent / ("." + dir.filename().string() + ".restore-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return fail(AppError::from_errno(errno));
  const fs::path staging = tmpl;
  std::error_code ec;
  auto abandon = [&](AppError e) {
    fs::remove_all(staging, ec);
    return fail(std::move(e));
  };
  for (const RecordFolder& f : record_folders())
    if (::mkdir((staging / f.folder).c_str(), 0700) != 0)
      return abandon(AppError::from_errno(errno));
  // The archive is read again, a member at a time, into the staging folder; it is the one checked
  // before only if it ends with the same seal, and until that is known nothing leaves the staging.
  const MemberFn put = [&](const std::string& path, const std::string& bytes) -> Result<void> {
    VEYRA_TRY(write_plain(staging / path, bytes));
    task_progress().advance();
    return {};
  };
  auto walked = walk_archive(archive, &put);
  if (!walked) return abandon(std::move(walked).error());
  if (walked->seal != checked.seal)
    return abandon(AppError::vault("backup: the archive changed while it was restored"));
  // What the archive does not hold stays with the folder: the synchronizer's markers (without
  // them it stops sharing the folder), plain files beside the records, the user's own.
  bool absent = false;
  auto top = list_names(dir, &absent);
  if (!top) return abandon(std::move(top).error());
  for (const std::string& n : *top)
    if (!vaults_own(n))
      if (auto l = link_tree(dir / n, staging / n); !l) return abandon(std::move(l).error());
  if (auto s = sync_fs_of(staging); !s) return abandon(std::move(s).error());
  // The restored folder is locked before it takes the vault's name, so no other process can
  // open it between the swap and this process's next unlock. The lock follows the renames.
  auto restored_lock = VaultDirLock::acquire(staging);
  if (!restored_lock) return abandon(std::move(restored_lock).error());

  if (absent) {
    if (::rename(staging.c_str(), dir.c_str()) != 0) return abandon(AppError::from_errno(errno));
    (void)sync_fs_of(dir);
    return restored_lock;
  }
  // One atomic swap: the vault folder is either all old or all restored.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return abandon(AppError::from_errno(errno));
    // Without an exchange on this file system, two renames; between them no vault folder exists.
    std::string aside = (parent / ("." + dir.filename().string() + ".restore-old")).string();
    fs::remove_all(aside, ec);
    if (::rename(dir.c_str(), aside.c_str()) != 0) return abandon(AppError::from_errno(errno));
    if (::rename(staging.c_str(), dir.c_str()) != 0) {
      int err = errno;
      (void)::rename(aside.c_str(), dir.c_str());
      return abandon(AppError::from_errno(err));
    }
    fs::remove_all(aside, ec);
  }
  (void)sync_fs_of(dir);
  fs::remove_all(staging, ec);  // the vault as it was; its archive was written before
  return restored_lock;
}

// Whether the folder holds anything of a vault.
bool holds_vault(const fs::path& dir) {
  auto top = list_names(dir);
  if (!top) return path_exists(dir);  // unreadable: treated as holding one, so it is kept first
  for (const std::string& n : *top)
    if (vaults_own(n) && !is_own_temp_name(n)) {
      if (n == "vault.json" || is_archive_path(n)) return true;
      auto inside = list_names(dir / n);
      if (!inside || !inside->empty()) return true;
    }
  return false;
}

}  // namespace

Result<void> restore_backup(AppState& state, const std::string& name, Clock::time_point now) {
  // The vault's lock first, then the backups': every other path (a backup, the follow-up after an
  // unlock) takes them in that order.
  std::shared_ptr<VaultSlot> slot = state.vault;
  std::unique_lock lock(slot->mutex);
  std::lock_guard hold(g_backups);
  if (!slot->session) return fail(AppError::locked());
  const fs::path dir = slot->session->dir;
  auto names = list_backups(dir);
  if (!names) return fail(std::move(names).error());
  if (std::find(names->begin(), names->end(), name) == names->end())
    return fail(AppError::vault("backup: no backup named " + name));
  auto checked = checked_archive(backups_dir(dir) / name);
  if (!checked) return fail(std::move(checked).error());
  // Another vault's archive would replace this vault with one this machine refuses to open.
  if (checked->second.created_at != slot->session->manifest.created_at)
    return fail(AppError::vault("backup: " + name + " is another vault's archive (created " +
                                checked->second.created_at + ", this vault " +
                                slot->session->manifest.created_at + "); nothing was restored"));

  ProgressScope progress("restore", checked->first.members);
  auto kept = backup_now(dir, now, kBeforeRestore);
  if (!kept) {
    AppError e = std::move(kept).error();
    e.message = "backup: the current vault could not be kept first (" + e.message +
                "); nothing was restored";
    return fail(std::move(e));
  }
  auto restored_lock = swap_in(dir, backups_dir(dir) / name, checked->first);
  if (!restored_lock) return fail(std::move(restored_lock).error());

  slot->session.reset();
  slot->kept_lock = std::move(*restored_lock);
  slot->kept_dir = dir;
  lock.unlock();
  state.set_api_key(std::nullopt);
  return {};
}

Result<std::optional<std::string>> restore_backup_file(AppState& state, const fs::path& archive,
                                                       Clock::time_point now) {
  if (!archive.is_absolute())
    return fail(
        AppError::args("vault_backup_restore_file: argument `path`: must be an absolute path"));
  std::shared_ptr<VaultSlot> slot = state.vault;
  std::unique_lock lock(slot->mutex);  // then the backups', as everywhere
  std::lock_guard hold(g_backups);
  if (slot->session)
    return fail(
        AppError::vault("backup: lock the vault first; an open vault restores from "
                        "Settings"));
  auto checked = checked_archive(archive);
  if (!checked) return fail(std::move(checked).error());
  const fs::path dir = vault_dir();
  // The folder is held from here on, as an unlock holds it.
  std::shared_ptr<const VaultDirLock> held;
  if (slot->kept_lock && slot->kept_dir == dir) {
    held = slot->kept_lock;
  } else if (path_exists(dir)) {
    auto l = VaultDirLock::acquire(dir);
    if (!l) return fail(std::move(l).error());
    held = std::move(*l);
  }
  ProgressScope progress("restore", checked->first.members);
  std::optional<std::string> kept;
  if (holds_vault(dir)) {
    auto made = backup_now(dir, now, kBeforeRestore);
    if (!made) {
      AppError e = std::move(made).error();
      e.message = "backup: the vault in the folder could not be kept first (" + e.message +
                  "); nothing was restored";
      return fail(std::move(e));
    }
    kept = std::move(*made);
  }
  auto restored_lock = swap_in(dir, archive, checked->first);
  if (!restored_lock) return fail(std::move(restored_lock).error());
  // The folder holds this vault now by the user's choice: this machine opens it.
  (void)remember_vault(dir, checked->second.created_at);
  slot->kept_lock = std::move(*restored_lock);
  slot->kept_dir = dir;
  return kept;
}

}  // namespace veyra
