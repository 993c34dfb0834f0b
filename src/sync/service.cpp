/*
 * Keeps one process-wide watcher behind a mutex and replaces it when another folder is asked for.
 * Callers share ownership, so a replaced watcher lives on until its last holder lets go.
 */
#include "sync/service.hpp"

#include <mutex>

#include "sync/conflicts.hpp"

namespace veyra::sync {

namespace {
std::mutex g_mu;
std::shared_ptr<FolderWatcher> g_watcher;
}  // namespace

Result<std::shared_ptr<FolderWatcher>> watcher_for(const std::filesystem::path& dir) {
  std::lock_guard lock(g_mu);
  if (g_watcher && g_watcher->dir() == dir) return g_watcher;
  g_watcher.reset();
  auto started = FolderWatcher::start(dir, FolderWatcher::Timing{});
  if (!started) return fail(std::move(started).error());
  g_watcher = std::move(*started);
  if (count_conflict_copies(dir) > 0) {
    ChangeSet waiting;
    waiting.conflicts = true;
    g_watcher->publish(waiting);
  }
  return g_watcher;
}

std::shared_ptr<FolderWatcher> current_watcher() {
  std::lock_guard lock(g_mu);
  return g_watcher;
}

void stop_watching() {
  // Declared outside the locked block so that a final release, which joins the watcher's thread,
  // happens after the mutex is free.
  std::shared_ptr<FolderWatcher> w;
  {
    std::lock_guard lock(g_mu);
    w = std::move(g_watcher);
  }
}

}  // namespace veyra::sync
