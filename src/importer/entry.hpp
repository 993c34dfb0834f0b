#pragma once
// Candidate journal entries made by the importer, in the journal's storage key order.
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "lib/json.hpp"

namespace veyra::importer {

// Today's date as "%Y-%m-%d"; tests inject a fixed day.
using TodayFn = std::function<std::string()>;
std::string today_utc();

// An Entry with a fresh "imp-" id, the given date (or today), mood 3, the tag "imported" and
// placeholder metrics that the interface replaces when the journal is next loaded.
Json build_imported_entry(const std::optional<std::string>& date, std::string text,
                          const TodayFn& today = today_utc);

// While one lives, every entry this thread builds is counted into `found`, so a window can say how
// many entries a long import has found so far.
class CountEntriesFound {
 public:
  explicit CountEntriesFound(std::atomic<std::size_t>& found);
  ~CountEntriesFound();
  CountEntriesFound(const CountEntriesFound&) = delete;
  CountEntriesFound& operator=(const CountEntriesFound&) = delete;

 private:
  std::atomic<std::size_t>* previous_;
};

}  // namespace veyra::importer
