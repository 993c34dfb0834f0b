#pragma once
// A fixed pool of worker threads for async commands.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veyra {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);  // 0: a sensible default for this machine
  ~WorkerPool();                              // finishes queued work, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  // Runs body(i) once for every i below n, on the calling thread and on up to `helpers` of this
  // pool's threads, and returns when all are done. The caller takes indices too and never waits
  // for a helper that has not started, so a task running on this pool may call it. After a body
  // throws, the indices not yet taken are skipped and the first exception is rethrown here.
  void for_each_index(std::size_t n, unsigned helpers,
                      const std::function<void(std::size_t)>& body);
  // Has every idle thread wipe its stack (each does after every task), without waiting for it.
  void wipe_idle_stacks(std::chrono::milliseconds patience = std::chrono::milliseconds(250));
  // Blocks until the queue is empty and no task is running.
  void wait_idle();

 private:
  void run();
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  unsigned busy_ = 0;
  bool stopping_ = false;
};

}  // namespace veyra
