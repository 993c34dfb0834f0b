#pragma once
// Records a listing had to skip, kept per open vault so the window can tell the user which ones.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veyra {

struct UnreadableRecord {
  std::string name;    // the file's name in its store's folder
  std::string reason;  // why it did not open; never any of its content
};

class UnreadableLog {
 public:
  // What the last listing of `store` skipped, replacing the earlier answer.
  void record(const std::string& store, std::vector<UnreadableRecord> items) {
    std::lock_guard lk(mu_);
    by_store_[store] = std::move(items);
  }
  // Nothing until `store` has been listed in this session.
  std::optional<std::vector<UnreadableRecord>> last(const std::string& store) const {
    std::lock_guard lk(mu_);
    auto it = by_store_.find(store);
    if (it == by_store_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<UnreadableRecord>> by_store_;
};

}  // namespace veyra
