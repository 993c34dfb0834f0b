/*
 * Turns inotify events in a vault folder into change flags that other threads can wait for and
 * collect. FolderWatcher::start opens the descriptors, adds the watches and starts a thread in
 * run, which filters the events, maps file names to flags through classify and gathers them until
 * the Debouncer says they are due. The flags then move to published_ under mu_, where wait sees
 * them and take empties them. publish adds to the same set directly, without the debounce. The
 * destructor signals the eventfd and joins the thread before it closes the descriptors.
 */
#include "sync/watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sync/names.hpp"

namespace veyra::sync {

namespace fs = std::filesystem;

void Debouncer::note(SteadyClock::time_point now) {
  if (!first_) first_ = now;
  last_ = now;
}

std::optional<SteadyClock::time_point> Debouncer::due() const {
  if (!first_) return std::nullopt;
  // With quiet 120 ms and longest 600 ms, a lone change at 0 is due at 120. Changes every 100 ms
  // from 0 to 500 would give 620 by the quiet rule, so the cap makes them due at 600.
  return std::min(*last_ + quiet_, *first_ + longest_);
}

bool Debouncer::take(SteadyClock::time_point now) {
  auto when = due();
  if (!when || now < *when) return false;
  first_.reset();
  last_.reset();
  return true;
}

void ChangeSet::add(const ChangeSet& o) {
  entries |= o.entries;
  reflections |= o.reflections;
  todos |= o.todos;
  goals |= o.goals;
  legacy |= o.legacy;
  manifest |= o.manifest;
  conflicts |= o.conflicts;
}

bool is_own_temporary(std::string_view name) {
  // ".NAME.tmp-XXXXXX" as write_file_atomic names them.
  auto at = name.rfind(".tmp-");
  return name.starts_with('.') && at != std::string_view::npos && at > 0 && name.size() - at == 11;
}

std::optional<ChangeSet> classify(std::string_view sub, std::string_view name) {
  if (is_sync_temporary(name) || is_own_temporary(name)) return std::nullopt;
  ChangeSet c;
  std::string original(name);
  if (auto copy = parse_conflict_name(name)) {
    c.conflicts = true;
    original = copy->original;
  }
  if (sub == "entries") {
    if (original == ".sentinel")
      c.manifest = true;
    else if (original.ends_with(".vrj"))
      c.entries = true;
    else
      return std::nullopt;
  } else if (sub == "reflections") {
    if (!original.ends_with(".vrj")) return std::nullopt;
    c.reflections = true;
  } else if (original == "todos.vrj") {
    c.todos = true;
  } else if (original == "goals.vrj") {
    c.goals = true;
  } else if (original == "legacy.vrj") {
    c.legacy = true;
  } else if (original == "vault.json") {
    c.manifest = true;
  } else if (original == "api_key.vrj" || original == "pending_floats.vrj" ||
             original == "intelligence.vrj") {
    // Carried along but nothing on screen shows them; a copy still needs merging.
    if (!c.conflicts) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return c;
}

struct FolderWatcher::Watches {
  std::unordered_map<int, std::string> sub_of;  // watch descriptor -> "", "entries", "reflections"
  std::unordered_set<std::uint32_t> own_cookies;  // renames that started at one of our temporaries
};

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::start(fs::path dir, Timing timing) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(AppError::from_errno(errno));
  int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop < 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    ::close(fd);
    return fail(AppError::from_errno(err));
  }
  // From here the object owns both descriptors, and an early return closes them through the
  // destructor.
  std::unique_ptr<FolderWatcher> w(new FolderWatcher(std::move(dir), timing, fd, stop));
  w->add_watch(w->dir_, "");
  // Only the vault folder itself must be watchable. The two record directories may not exist yet;
  // run adds their watches when they appear.
  if (w->watches_->sub_of.empty()) return fail(AppError::from_errno(errno));
  w->add_watch(w->dir_ / "entries", "entries");
  w->add_watch(w->dir_ / "reflections", "reflections");
  // Started last, so the add_watch calls above cannot race with the thread.
  w->thread_ = std::thread([p = w.get()] { p->run(); });
  return w;
}

FolderWatcher::FolderWatcher(fs::path dir, Timing timing, int inotify_fd, int stop_fd)
    : dir_(std::move(dir)),
      timing_(timing),
      fd_(inotify_fd),
      stop_fd_(stop_fd),
      watches_(std::make_unique<Watches>()) {}

FolderWatcher::~FolderWatcher() {
  if (thread_.joinable()) {
    // Wakes the thread even while poll waits without a time limit.
    std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  ::close(fd_);
  ::close(stop_fd_);
}

void FolderWatcher::add_watch(const fs::path& p, std::string_view sub) {
  constexpr std::uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                 IN_CREATE | IN_DELETE_SELF | IN_ONLYDIR;
  int wd = ::inotify_add_watch(fd_, p.c_str(), mask);
  if (wd >= 0) watches_->sub_of[wd] = std::string(sub);
}

ChangeSet FolderWatcher::take() {
  std::lock_guard lock(mu_);
  ChangeSet out = published_;
  published_ = {};
  return out;
}

// Returns at once if flags are already waiting, and leaves them for take.
bool FolderWatcher::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return published_.any(); });
}

std::optional<std::chrono::system_clock::time_point> FolderWatcher::last_change() const {
  std::lock_guard lock(mu_);
  return last_;
}

std::uint64_t FolderWatcher::sequence() const {
  std::lock_guard lock(mu_);
  return seq_;
}

// Leaves last_ alone, so last_change tells only of changes the thread saw.
void FolderWatcher::publish(const ChangeSet& c) {
  if (!c.any()) return;
  {
    std::lock_guard lock(mu_);
    published_.add(c);
    ++seq_;
  }
  cv_.notify_all();
}

void FolderWatcher::run() {
  Debouncer debounce(timing_.quiet, timing_.longest);
  ChangeSet pending;
  alignas(inotify_event) std::array<char, 16384> buf{};
  for (;;) {
    int timeout = -1;
    if (auto due = debounce.due()) {
      // Rounded up: with 0.4 ms left, a timeout of 0 would make the loop spin until the time is
      // due.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - SteadyClock::now()).count();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, timeout);
    // An interrupted poll is no failure: the reads are skipped and the debounce is still checked.
    if (n < 0 && errno != EINTR) return;
    if (n > 0 && (fds[1].revents & POLLIN) != 0) return;
    if (n > 0 && (fds[0].revents & POLLIN) != 0) {
      for (;;) {
        // The descriptor does not block, so the inner loop ends with -1 once the queue is drained.
        ssize_t len = ::read(fd_, buf.data(), buf.size());
        if (len <= 0) break;
        for (ssize_t off = 0; off < len;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buf.data() + off);
          // Events vary in length; `off` moves on before any `continue` below, so a skipped event
          // is not read again.
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
          auto sub_it = watches_->sub_of.find(ev->wd);
          if (sub_it == watches_->sub_of.end()) continue;
          // The kernel has dropped this watch, as it does when the directory is deleted, so its
          // descriptor no longer stands for a directory.
          if ((ev->mask & IN_IGNORED) != 0) {
            watches_->sub_of.erase(sub_it);
            continue;
          }
          if (ev->len == 0) continue;
          const std::string sub = sub_it->second;
          const std::string_view name(ev->name);
          // A record directory made (or moved in) after the watch began, by a first sync.
          if ((ev->mask & IN_ISDIR) != 0) {
            if (sub.empty() && (name == "entries" || name == "reflections") &&
                (ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
              add_watch(dir_ / name, name);
              // Files may have landed before the watch was in place and give no event, so the
              // whole kind is marked as changed.
              ChangeSet c;
              (name == "entries" ? c.entries : c.reflections) = true;
              pending.add(c);
              debounce.note(SteadyClock::now());
            }
            continue;
          }
          const bool gone = (ev->mask & (IN_MOVED_FROM | IN_DELETE)) != 0;
          // Both halves of a rename carry the same cookie. Remembering it here lets the
          // IN_MOVED_TO half be known as our own save, though it shows only the final name.
          if ((ev->mask & IN_MOVED_FROM) != 0 && is_own_temporary(name))
            watches_->own_cookies.insert(ev->cookie);
          // A copy that goes away was merged (or removed by hand): nothing is left to merge.
          if (gone && parse_conflict_name(name)) continue;
          if ((ev->mask & IN_MOVED_TO) != 0 && watches_->own_cookies.erase(ev->cookie) > 0)
            continue;                                 // this process saved it
          if ((ev->mask & IN_CREATE) != 0) continue;  // its IN_CLOSE_WRITE follows
          if (auto c = classify(sub, name)) {
            pending.add(*c);
            debounce.note(SteadyClock::now());
          }
        }
      }
      // A temporary moved out of the watched directories leaves a cookie that no second half
      // removes; this bounds the set.
      if (watches_->own_cookies.size() > 4096) watches_->own_cookies.clear();
    }
    if (debounce.take(SteadyClock::now()) && pending.any()) {
      {
        std::lock_guard lock(mu_);
        published_.add(pending);
        ++seq_;
        last_ = std::chrono::system_clock::now();
      }
      pending = {};
      cv_.notify_all();
    }
  }
}

}  // namespace veyra::sync
