#pragma once
// A compiled PCRE2 pattern (UTF + UCP), shared read-only between threads once built.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string_view>

namespace veyra::importer {

class Regex {
 public:
  // Throws std::logic_error when the pattern does not compile: the patterns are ours.
  explicit Regex(std::string_view pattern, std::uint32_t extra_options = 0);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  int group_number(const char* name) const;

  // Per-call scratch space; one per thread of use.
  class Match {
   public:
    explicit Match(const Regex& re);
    ~Match();
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;
    // Searches subject (valid UTF-8) from its start; true on a match.
    bool run(std::string_view subject);
    // Text of a group of the last successful match; false when the group took no part.
    bool group(int n, std::string_view& out) const;

   private:
    const Regex& re_;
    pcre2_match_data* data_;
    std::string_view subject_;
  };

 private:
  pcre2_code* code_ = nullptr;
};

}  // namespace veyra::importer
