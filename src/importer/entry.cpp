/*
 * Builds the JSON entry for one imported piece of text, with a random id, a date, fixed starting
 * values and two measured figures: the word count and the share of distinct words.
 * build_imported_entry drives the rest: word_stats scans the text once and feeds each word to a
 * DistinctWords table, and new_id draws from a pool of random bytes. The pool, the table and the
 * pointer to the running counter are thread_local, so threads can build entries side by side
 * without locks. CountEntriesFound sets that pointer for its own lifetime.
 */
#include "importer/entry.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "crypto/crypto.hpp"
#include "importer/text.hpp"

namespace veyra::importer {

namespace {

// Entry ids need 4 random bytes each; drawing them in batches keeps a large import from making a
// system call per entry.
void pooled_random(std::uint8_t* out, std::size_t n) {
  thread_local std::array<std::uint8_t, 4096> pool{};
  thread_local std::size_t left = 0;
  while (n > 0) {
    if (left == 0) {
      random_bytes(pool.data(), pool.size());
      left = pool.size();
    }
    std::size_t take = n < left ? n : left;
    // The unused bytes are the last left bytes of the pool, so each byte is handed out once before
    // the next refill.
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
  pooled_random(b, sizeof b);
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

// Distinct words are counted in a flat open-addressing table reused by the thread: a large import
// builds tens of thousands of entries, and a node-based set spent most of its time allocating.
class DistinctWords {
 public:
  void reset(std::size_t expected) {
    // The size stays a power of two because insert masks the hash with size - 1. For 1000 expected
    // words it becomes 2048, at least twice the need.
    std::size_t want = 64;
    while (want < expected * 2) want <<= 1;
    // A table that is big enough is reused, but one over eight times too large is cut back, or
    // short texts after a long one would each pay to clear it.
    if (slots_.size() < want || slots_.size() > want * 8)
      slots_.assign(want, Slot{});
    else
      std::fill(slots_.begin(), slots_.end(), Slot{});
    distinct_ = 0;
  }
  void add(std::string_view w, std::uint64_t h) {
    // At least half the slots stay free, which is what ends the probe loop in insert. A table of
    // 64 grows when a word arrives after 32 distinct ones.
    if ((distinct_ + 1) * 2 > slots_.size()) grow();
    insert(w, h);
  }
  std::size_t distinct() const { return distinct_; }

 private:
  // A slot points into the scanned text and owns nothing, so the text must stay in place until
  // counting is done. A null data marks a free slot.
  struct Slot {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t hash = 0;
  };
  void insert(std::string_view w, std::uint64_t h) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.data == nullptr) {
        s = {w.data(), w.size(), h};
        ++distinct_;
        return;
      }
      // The hash is compared first because it is cheap; the text comparison then keeps two
      // different words with equal hashes apart.
      if (s.hash == h && std::string_view(s.data, s.size) == w) return;
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    // insert counts each word again as it is put back.
    distinct_ = 0;
    for (const Slot& s : old)
      if (s.data != nullptr) insert(std::string_view(s.data, s.size), s.hash);
  }
  std::vector<Slot> slots_;
  std::size_t distinct_ = 0;
};

WordStats word_stats(std::string_view text) {
  thread_local DistinctWords distinct;
  distinct.reset(text.size() / 6);
  WordStats st;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<std::int32_t>(text.size());
  constexpr std::uint64_t kOffset = 1469598103934665603ull, kPrime = 1099511628211ull;
  std::int32_t i = 0;
  std::int32_t word_start = -1;
  std::uint64_t h = kOffset;
  auto close_word = [&](std::int32_t end) {
    distinct.add(text.substr(static_cast<std::size_t>(word_start),
                             static_cast<std::size_t>(end - word_start)),
                 h);
    ++st.count;
    word_start = -1;
    h = kOffset;
  };
  while (i < len) {
    std::int32_t at = i;
    bool space;
    if (p[i] < 0x80) {
      space = is_unicode_space(p[i]);
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(p, i, len, c);
      // Malformed UTF-8 counts as part of a word, not as a break.
      space = c >= 0 && is_unicode_space(static_cast<char32_t>(c));
    }
    if (space) {
      if (word_start >= 0) close_word(at);
      continue;
    }
    if (word_start < 0) word_start = at;
    for (std::int32_t k = at; k < i; ++k) h = (h ^ p[k]) * kPrime;
  }
  if (word_start >= 0) close_word(len);
  // "the cat the dog" has 4 words, 3 of them distinct, so 0.75. Words are compared byte by byte,
  // so "The" and "the" differ. An empty text keeps 0 and avoids dividing by zero.
  if (st.count > 0) st.richness = static_cast<double>(distinct.distinct()) / st.count;
  return st;
}

thread_local std::atomic<std::size_t>* tl_found = nullptr;

}  // namespace

// The earlier pointer is kept and put back by the destructor, so counters can nest. Each must be
// destroyed on the thread that made it, and found must outlive it.
CountEntriesFound::CountEntriesFound(std::atomic<std::size_t>& found) : previous_(tl_found) {
  tl_found = &found;
}

CountEntriesFound::~CountEntriesFound() { tl_found = previous_; }

std::string today_utc() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

Json build_imported_entry(const std::optional<std::string>& date, std::string text,
                          const TodayFn& today) {
  // This has to run before text is moved into the entry, since the table points into its
  // characters.
  WordStats st = word_stats(text);
  Json metrics = Json::object();
  metrics["wordCount"] = st.count;
  metrics["valence"] = 0.0;
  metrics["selfFocus"] = 0.0;
  metrics["intensity"] = 0.0;
  metrics["futureRatio"] = 0.5;
  metrics["richness"] = st.richness;
  metrics["extra"] = nullptr;

  Json e = Json::object();
  e["id"] = new_id();
  e["date"] = date ? *date : today();
  e["text"] = std::move(text);
  e["mood"] = 3;
  e["tags"] = Json::array({"imported"});
  e["metrics"] = std::move(metrics);
  // Relaxed order is enough because the number stands alone: no other data is handed to the
  // reading thread through it.
  if (tl_found != nullptr) tl_found->fetch_add(1, std::memory_order_relaxed);
  return e;
}

}  // namespace veyra::importer
