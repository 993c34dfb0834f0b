#pragma once
// How far the one long vault task of the moment has come (re-seal, export, restore). Read
// without the vault lock so a window can show it while the task holds that lock.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

namespace veyra {

class TaskProgress {
 public:
  void start(std::string task, std::size_t total) {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
    done_ = 0;
    total_ = total;
  }
  void set_total(std::size_t total) {
    std::lock_guard lock(mutex_);
    total_ = total;
  }
  void advance(std::size_t n = 1) {
    std::lock_guard lock(mutex_);
    done_ += n;
  }
  void finish() {
    std::lock_guard lock(mutex_);
    task_.clear();
    done_ = total_ = 0;
  }
  struct Snapshot {
    std::string task;  // empty when nothing runs
    std::size_t done = 0;
    std::size_t total = 0;
  };
  Snapshot snapshot() const {
    std::lock_guard lock(mutex_);
    return {task_, done_, total_};
  }

 private:
  mutable std::mutex mutex_;
  std::string task_;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
};

// The process's one progress slot: there is one window and one vault.
TaskProgress& task_progress();

// Marks a task as running for the lifetime of the object.
class ProgressScope {
 public:
  ProgressScope(std::string task, std::size_t total) {
    task_progress().start(std::move(task), total);
  }
  ~ProgressScope() { task_progress().finish(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

}  // namespace veyra
