#include "lib/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "lib/secret.hpp"

namespace veyra {

WorkerPool::WorkerPool(unsigned threads) {
  // Network work mostly waits on sockets, so more threads than cores is right.
  if (threads == 0) threads = std::max(32u, 4 * std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void WorkerPool::for_each_index(std::size_t n, unsigned helpers,
                                const std::function<void(std::size_t)>& body) {
  // Shared with the helper tasks, which may start after this call returned: once `closed`, a
  // late one leaves without touching `body`.
  struct Run {
    std::mutex mu;
    std::condition_variable done;
    std::atomic<std::size_t> next{0};
    unsigned active = 0;
    bool closed = false;
    std::exception_ptr thrown;
  };
  auto run = std::make_shared<Run>();
  auto drain = [n](Run& r, const std::function<void(std::size_t)>& f) {
    for (std::size_t i; (i = r.next.fetch_add(1)) < n;) {
      try {
        f(i);
      } catch (...) {
        std::lock_guard lk(r.mu);
        if (!r.thrown) r.thrown = std::current_exception();
        r.next.store(n);
      }
    }
  };
  const std::function<void(std::size_t)>* f = &body;
  for (unsigned h = 0; h < helpers && h + 1 < n; ++h)
    submit([run, drain, f] {
      {
        std::lock_guard lk(run->mu);
        if (run->closed) return;
        ++run->active;
      }
      drain(*run, *f);
      {
        std::lock_guard lk(run->mu);
        --run->active;
      }
      run->done.notify_all();
    });
  drain(*run, body);
  std::unique_lock lk(run->mu);
  run->closed = true;
  run->done.wait(lk, [&] { return run->active == 0; });
  if (run->thrown) std::rethrow_exception(run->thrown);
}

void WorkerPool::wait_idle() {
  std::unique_lock lk(mu_);
  idle_cv_.wait(lk, [this] { return queue_.empty() && busy_ == 0; });
}

void WorkerPool::wipe_idle_stacks(std::chrono::milliseconds patience) {
  // One task per thread, each held until all have started, so that every idle thread takes one
  // and wipes its stack after it; a thread still busy past `patience` is left to its own wipe.
  struct Meeting {
    std::mutex mu;
    std::condition_variable all_in;
    std::size_t in = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  const std::size_t threads = threads_.size();
  const auto until = std::chrono::steady_clock::now() + patience;
  for (std::size_t i = 0; i < threads; ++i)
    submit([meeting, threads, until] {
      std::unique_lock lk(meeting->mu);
      if (++meeting->in == threads) meeting->all_in.notify_all();
      meeting->all_in.wait_until(lk, until, [&] { return meeting->in == threads; });
    });
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      task = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    try {
      task();
    } catch (...) {
      // Tasks report their own failures; nothing may take a worker down.
    }
    // A command's passphrase or words may stay behind in what its calls left on this stack.
    task = nullptr;
    wipe_stack_below();
    {
      std::lock_guard lk(mu_);
      --busy_;
      if (queue_.empty() && busy_ == 0) idle_cv_.notify_all();
    }
  }
}

}  // namespace veyra
