#pragma once
// The journal's listing as JSON text. A record the store wrote is already the exact text the
// listing answers for it, so such records go out as they were opened, never parsed into objects
// and written out again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "lib/secret.hpp"

namespace veyra {

// Where an entry's date lies inside its record, and its id (as written, escapes included).
struct DateSpan {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::size_t id_offset = 0;
  std::size_t id_size = 0;
};

// If `plain` is byte for byte what the listing answers for it (the stored form: members in their
// order, strings escaped as written, numbers as written, valid UTF-8), the span of its date's
// characters (a date with escapes does not count); otherwise nothing, and the caller parses it.
std::optional<DateSpan> stored_form_entry(std::string_view plain);

// Plaintexts side by side in a few large blocks: a long journal costs a handful of allocations
// and page faults instead of one buffer per record. Everything taken is wiped when the arena goes.
class TextArena {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{16} << 20;

  explicit TextArena(std::size_t block_bytes = kBlockBytes) : block_bytes_(block_bytes) {}
  ~TextArena();
  TextArena(TextArena&& o) noexcept;
  TextArena& operator=(TextArena&&) = delete;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // Room for `n` bytes, left where it is until the arena goes.
  char* take(std::size_t n);
  // Wipes the last `n` bytes taken and makes them room again.
  void give_back(std::size_t n) noexcept;

 private:
  struct Block {
    char* data;
    std::size_t size;
    std::size_t used;
  };
  std::size_t block_bytes_;
  std::vector<Block> blocks_;
};

inline constexpr std::size_t kPieceHashBytes = 16;

// One entry of the listing: its JSON text, the date it sorts by, and a hash of the text, taken
// while the text is fresh from decryption, from which the listing's digest is made.
struct ListedPiece {
  std::string_view date;
  std::string_view id;
  std::string_view text;
  std::array<std::uint8_t, kPieceHashBytes> hash{};
};

// What one reading thread makes of the listing's records: each opens straight into the arena and
// stays there when it is in the stored form; any other is parsed and written out as the listing
// of objects would write it. The pieces point into this reader, which outlives the joined text.
class ListingReader {
 public:
  using Item = ListedPiece;

  // Opens a record into the arena: its plaintext, or why it does not open.
  [[nodiscard]] Result<std::string_view> open(const Key32& subkey, const std::uint8_t* record,
                                              std::size_t record_len, std::string_view aad);
  // Takes the plaintext `open` just gave into `items`, or says why it holds no entry.
  std::optional<std::string> add(std::string_view plain);

  std::vector<ListedPiece> items;

 private:
  struct Rewritten {
    std::string date;
    std::string id;
    std::string text;
  };
  TextArena arena_;
  std::deque<Rewritten> rewritten_;  // stable addresses for the pieces
};

// "[" pieces joined by "," "]", in one allocation, with one byte to spare: a reader that needs
// the text closed by a NUL adds it without a new copy.
std::string join_listing(const std::vector<ListedPiece>& pieces);

// The listing's digest as `open` answers it: 32 hex characters.
std::string listing_digest(const std::vector<ListedPiece>& pieces, const Key32& key);

// A listing the window takes in pages: the sorted pieces and the readers they point into.
struct ListingParts {
  ListingReader first, second;
  std::vector<ListedPiece> pieces;
};

// The one listing a session holds between its pages. The window sees the newest entries and the
// exact count at once and takes the rest in pieces small enough to parse between two frames.
// A new listing replaces it; the last page, a lock (the session goes) and `drop` free it.
class ListingHold {
 public:
  static constexpr std::size_t kPageBytes = std::size_t{1} << 20;

  // Holds `parts` under a fresh token and answers
  // {"total":N,"token":T,"digest":D,"next":K|null,"entries":[the first `first` pieces]}.
  // D (hex) is a hash, keyed by `key`, of every piece in order: equal digests mean the whole
  // listing is the same text, so what the window derived from it before still holds.
  std::string open(std::unique_ptr<ListingParts> parts, std::size_t first, const Key32& key);
  // {"next":K|null,"entries":[...]}: the pieces from `from` on, about `page_bytes` of them (at
  // least one). `next` is where the following page starts, null once the last is taken.
  [[nodiscard]] Result<std::string> page(std::string_view token, std::size_t from,
                                         std::size_t page_bytes = kPageBytes);
  void drop();

 private:
  std::mutex mu_;
  std::unique_ptr<ListingParts> parts_;
  std::string token_;
};

}  // namespace veyra
