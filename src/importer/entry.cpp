#include "importer/entry.hpp"

#include <sys/random.h>

#include <unicode/utf8.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "importer/text.hpp"

namespace veyra::importer {

namespace {

// Entry ids need 4 random bytes each; drawing them in batches keeps a large import from making a
// system call per entry.
void os_random(std::uint8_t* out, std::size_t n) {
  thread_local std::array<std::uint8_t, 4096> pool{};
  thread_local std::size_t left = 0;
  while (n > 0) {
    if (left == 0) {
      std::size_t got = 0;
      while (got < pool.size()) {
        ssize_t r = getrandom(pool.data() + got, pool.size() - got, 0);
        if (r < 0) {
          if (errno == EINTR) continue;
          throw std::runtime_error("the system random source failed");
        }
        got += static_cast<std::size_t>(r);
      }
      left = pool.size();
    }
    std::size_t take = n < left ? n : left;
    const std::uint8_t* src = pool.data() + (pool.size() - left);
    for (std::size_t i = 0; i < take; ++i) out[i] = src[i];
    out += take;
    n -= take;
    left -= take;
  }
}

std::string new_id() {
  // A version-4 UUID's canonical text starts with its first four bytes in hex; the version and
  // variant bits live further on, so only these bytes are needed.
  std::uint8_t b[4];
  os_random(b, sizeof b);
  static constexpr char hex[] = "0123456789abcdef";
  std::string id = "imp-";
  for (std::uint8_t v : b) {
    id.push_back(hex[v >> 4]);
    id.push_back(hex[v & 0x0F]);
  }
  return id;
}

struct WordStats {
  std::uint32_t count = 0;
  double richness = 0.0;
};

WordStats word_stats(std::string_view text) {
  std::unordered_set<std::string_view> distinct;
  WordStats st;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t word_start = -1;
  auto close_word = [&](std::int32_t end) {
    distinct.insert(text.substr(static_cast<std::size_t>(word_start),
                                static_cast<std::size_t>(end - word_start)));
    ++st.count;
    word_start = -1;
  };
  while (i < len) {
    std::int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    bool space = c >= 0 && is_unicode_space(static_cast<char32_t>(c));
    if (space) {
      if (word_start >= 0) close_word(at);
    } else if (word_start < 0) {
      word_start = at;
    }
  }
  if (word_start >= 0) close_word(len);
  if (st.count > 0) st.richness = static_cast<double>(distinct.size()) / st.count;
  return st;
}

}  // namespace

std::string today_utc() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

OrderedJson build_imported_entry(const std::optional<std::string>& date, std::string text,
                                 const TodayFn& today) {
  WordStats st = word_stats(text);
  OrderedJson metrics = OrderedJson::object();
  metrics["wordCount"] = st.count;
  metrics["valence"] = 0.0;
  metrics["selfFocus"] = 0.0;
  metrics["intensity"] = 0.0;
  metrics["futureRatio"] = 0.5;
  metrics["richness"] = st.richness;
  metrics["extra"] = nullptr;

  OrderedJson e = OrderedJson::object();
  e["id"] = new_id();
  e["date"] = date ? *date : today();
  e["text"] = std::move(text);
  e["mood"] = 3;
  e["tags"] = OrderedJson::array({"imported"});
  e["metrics"] = std::move(metrics);
  return e;
}

}  // namespace veyra::importer
