#pragma once
// Watches the open vault's folder for records that arrive from another device, and gathers a
// burst of them (a synchronizer delivers many files at once) into one change.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "lib/error.hpp"

namespace veyra::sync {

using SteadyClock = std::chrono::steady_clock;

// Changes are due once `quiet` has passed without a new one, or `longest` after the first, so a
// steady trickle still shows up.
class Debouncer {
 public:
  Debouncer(SteadyClock::duration quiet, SteadyClock::duration longest)
      : quiet_(quiet), longest_(longest) {}
  void note(SteadyClock::time_point now);
  std::optional<SteadyClock::time_point> due() const;
  // True, and starts afresh, when gathered changes are due at `now`.
  bool take(SteadyClock::time_point now);

 private:
  SteadyClock::duration quiet_, longest_;
  std::optional<SteadyClock::time_point> first_, last_;
};

// What changed, as far as the window needs to know.
struct ChangeSet {
  bool entries = false;
  bool reflections = false;
  bool todos = false;
  bool goals = false;
  bool legacy = false;
  bool manifest = false;   // vault.json or the sentinel
  bool conflicts = false;  // a conflict copy arrived or is waiting
  bool any() const {
    return entries || reflections || todos || goals || legacy || manifest || conflicts;
  }
  void add(const ChangeSet& o);
};

// What a file name in the vault folder (`sub` is "", "entries" or "reflections") means for the
// window; nothing for names that are not the vault's (temporaries, unknown files).
std::optional<ChangeSet> classify(std::string_view sub, std::string_view name);

// Our own temporaries (".NAME.tmp-XXXXXX"): a rename from one of them is this process saving.
bool is_own_temporary(std::string_view name);

// An inotify watch on the folder and its two record directories, on a thread of its own.
// Renames from our own temporaries are this process's saves and are not reported.
class FolderWatcher {
 public:
  struct Timing {
    SteadyClock::duration quiet = std::chrono::milliseconds(120);
    SteadyClock::duration longest = std::chrono::milliseconds(600);
  };
  [[nodiscard]] static Result<std::unique_ptr<FolderWatcher>> start(std::filesystem::path dir,
                                                                    Timing timing);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // The changes published since the last take, and clears them.
  ChangeSet take();
  // Waits until a change is published or the time runs out; true when one is waiting.
  bool wait(std::chrono::milliseconds limit);
  // When the last outside change was published (wall clock), if any.
  std::optional<std::chrono::system_clock::time_point> last_change() const;
  // Counts publications; grows by one per debounced burst.
  std::uint64_t sequence() const;
  // Marks conflicts as waiting without an event (copies found when the watch starts).
  void publish(const ChangeSet& c);

 private:
  FolderWatcher(std::filesystem::path dir, Timing timing, int inotify_fd, int stop_fd);
  void run();
  void add_watch(const std::filesystem::path& p, std::string_view sub);

  std::filesystem::path dir_;
  Timing timing_;
  int fd_ = -1;       // inotify
  int stop_fd_ = -1;  // eventfd
  struct Watches;
  std::unique_ptr<Watches> watches_;  // only the thread touches it after start
  mutable std::mutex mu_;
  std::condition_variable cv_;
  ChangeSet published_;
  std::uint64_t seq_ = 0;
  std::optional<std::chrono::system_clock::time_point> last_;
  std::thread thread_;
};

}  // namespace veyra::sync
