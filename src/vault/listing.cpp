/*
 * Builds the entry listing as JSON text while parsing as few records as possible.
 * ListingReader::open decrypts a record straight into the TextArena, and add keeps a view of those
 * bytes when stored_form_entry finds them written just as the store writes them; other records are
 * parsed and written out anew. The resulting pieces are joined whole by join_listing or handed out
 * in pages by ListingHold, whose mutex guards the held listing and its token. Pieces only point at
 * their text, so the arena and the rewritten strings must outlive them.
 */
#include "vault/listing.hpp"

#include <sodium.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "crypto/crypto.hpp"
#include "lib/json.hpp"
#include "lib/utf8.hpp"
#include "vault/journal.hpp"

namespace veyra {

namespace {

// A cursor over one record; every step either advances or reports that the text is not in the
// stored form.
class Scan {
 public:
  explicit Scan(std::string_view s) : s_(s) {}

  bool literal(std::string_view lit) {
    // Near the end substr gives a shorter piece, which simply does not match. A mismatch leaves
    // the cursor where it was, so callers can try one literal and then another.
    if (s_.substr(pos_, lit.size()) != lit) return false;
    pos_ += lit.size();
    return true;
  }

  // A string as the writer escapes it: only \" \\ \b \f \n \r \t and \u00xx (lower-case hex)
  // for the other control characters. `escapes` is set when it held any.
  bool string(bool& escapes) {
    escapes = false;
    if (!literal("\"")) return false;
    while (pos_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      escapes = true;
      if (pos_ >= s_.size()) return false;
      const char e = s_[pos_++];
      if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't')
        continue;
      if (e != 'u' || !control_escape()) return false;
    }
    return false;
  }

  // Digits without a leading zero, at most `max`.
  bool unsigned_number(std::uint64_t max) {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    const std::size_t n = pos_ - start;
    // Ten digits at most keep the sum below far from overflowing 64 bits, and still leave room for
    // the largest 32-bit count, 4294967295.
    if (n == 0 || n > 10 || (n > 1 && s_[start] == '0')) return false;
    std::uint64_t v = 0;
    for (std::size_t i = start; i < pos_; ++i) v = v * 10 + static_cast<std::uint64_t>(s_[i] - '0');
    return v <= max;
  }

  // A number the writer would write the same way as a double.
  bool floating_number() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '}') ++pos_;
    const std::string_view text = s_.substr(start, pos_ - start);
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // Writing the value back settles whether the text is the writer's own: "0.5" passes, while
    // "0.50" and "1" come back as "0.5" and "1.0" and are refused. So is "nan", which from_chars
    // accepts but JSON writes as null.
    return Json(d).dump() == text;
  }

  std::size_t pos() const { return pos_; }
  std::string_view rest() const { return s_.substr(pos_); }

 private:
  bool control_escape() {
    if (pos_ + 4 > s_.size() || s_[pos_] != '0' || s_[pos_ + 1] != '0') return false;
    auto hex = [](char h) {
      return (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : -1;
    };
    const int hi = hex(s_[pos_ + 2]);
    const int lo = hex(s_[pos_ + 3]);
    pos_ += 4;
    if (hi < 0 || lo < 0) return false;
    const int v = hi * 16 + lo;
    // These have short forms, which the writer uses.
    return v < 0x20 && v != '\b' && v != '\f' && v != '\n' && v != '\r' && v != '\t';
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// The metrics object, then the entry's closing brace.
bool stored_form_metrics(Scan& scan) {
  // Keys are matched in one fixed order without spaces. The brace matched at the end closes the
  // metrics object; the entry's own is left to stored_form_tail.
  if (!scan.literal("{\"wordCount\":") || !scan.unsigned_number(UINT32_MAX)) return false;
  for (std::string_view key : {",\"valence\":", ",\"selfFocus\":", ",\"intensity\":",
                               ",\"futureRatio\":", ",\"richness\":"}) {
    if (!scan.literal(key) || !scan.floating_number()) return false;
  }
  // What the interface writes. Any other `extra` takes the parsing path, with its checks.
  return scan.literal(",\"extra\":null}");
}

// After the metrics: the photos' ids when the entry has any, then the entry's closing brace.
bool stored_form_tail(Scan& scan) {
  if (scan.literal(",\"attachments\":[")) {
    bool escapes = false;
    // At least one id is required, so an empty attachments list is not the stored form and takes
    // the parsing path.
    do {
      if (!scan.string(escapes) || escapes) return false;
    } while (scan.literal(","));
    if (!scan.literal("]")) return false;
  }
  return scan.literal("}") && scan.rest().empty();
}

}  // namespace

// Answers where the date and id lie within `plain`, or nothing when the text must be parsed
// instead. Nothing does not mean the record is bad. The offsets skip the opening quote: in
// {"id":"e-1" the cursor stands at 6, the id starts at 7, and the string ends at 11, which gives a
// size of 11 - 1 - 7 = 3.
std::optional<DateSpan> stored_form_entry(std::string_view plain) {
  // Scan lets bytes from 0x80 up through unexamined, so their encoding has to be checked here.
  if (!is_valid_utf8(plain)) return std::nullopt;
  Scan scan(plain);
  bool escapes = false;
  if (!scan.literal("{\"id\":")) return std::nullopt;
  const std::size_t id_start = scan.pos() + 1;
  if (!scan.string(escapes)) return std::nullopt;
  const std::size_t id_size = scan.pos() - 1 - id_start;
  if (!scan.literal(",\"date\":")) return std::nullopt;
  const std::size_t date_start = scan.pos() + 1;
  // The date is later used as the raw bytes of this span, which equal its value only when it holds
  // no escapes.
  if (!scan.string(escapes) || escapes) return std::nullopt;
  const DateSpan date{date_start, scan.pos() - 1 - date_start, id_start, id_size};
  if (!scan.literal(",\"text\":") || !scan.string(escapes) || !scan.literal(",\"mood\":") ||
      !scan.unsigned_number(255) || !scan.literal(",\"tags\":["))
    return std::nullopt;
  if (!scan.literal("]")) {
    do {
      if (!scan.string(escapes)) return std::nullopt;
    } while (scan.literal(","));
    if (!scan.literal("]")) return std::nullopt;
  }
  if (!scan.literal(",\"metrics\":")) return std::nullopt;
  if (!scan.literal("null") && !stored_form_metrics(scan)) return std::nullopt;
  if (!stored_form_tail(scan)) return std::nullopt;
  return date;
}

namespace {

// Large buffers filled once, front to back: huge pages spare the many small page faults, which
// cost more than the copying itself in a virtual machine. Only advice; the kernel may decline.
void advise_huge_pages(void* data, std::size_t size) noexcept {
  const auto page = static_cast<std::uintptr_t>(4096);
  // Rounds inward to whole pages, as madvise needs an aligned start and memory beside the buffer
  // must stay out of it. For 10000 bytes at address 5000, begin is 8192 and end 12288, so one page
  // is advised; a buffer holding no whole page is skipped.
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

TextArena::~TextArena() {
  for (Block& b : blocks_) {
    // Only the used part can hold plaintext: what give_back returned was wiped at that moment.
    wipe(b.data, b.used);
    ::munmap(b.data, b.size);
  }
}

TextArena::TextArena(TextArena&& o) noexcept
    : block_bytes_(o.block_bytes_), blocks_(std::move(o.blocks_)) {
  // Leaves the source without blocks, so that each mapping is wiped and unmapped by one owner
  // only.
  o.blocks_.clear();
}

// Hands out `n` bytes that stay at their address for the arena's life, because a full block is
// never grown or moved: a new one is mapped and the old one's tail stays unused. A request larger
// than block_bytes_ gets a block of its own size.
char* TextArena::take(std::size_t n) {
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < n) {
    const std::size_t size = std::max(block_bytes_, n);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    advise_huge_pages(data, size);
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back({static_cast<char*>(data), size, 0});
  }
  Block& b = blocks_.back();
  char* at = b.data + b.used;
  b.used += n;
  return at;
}

// Undoes the latest take only: the bytes are cut from the end of the last block, so `n` must be
// what that take was given.
void TextArena::give_back(std::size_t n) noexcept {
  Block& b = blocks_.back();
  wipe(b.data + b.used - n, n);
  b.used -= n;
}

Result<std::string_view> ListingReader::open(const Key32& subkey, const std::uint8_t* record,
                                             std::size_t record_len, std::string_view aad) {
  const auto size = sealed_plain_size(record_len);
  if (!size) return fail(AppError::crypto(std::string(kMsgTooShort)));
  char* at = arena_.take(*size);
  // Decryption writes directly into the arena, so the space is taken first and returned, wiped,
  // when the record does not open.
  if (auto opened = open_sealed_to(subkey, record, record_len, aad, at); !opened) {
    arena_.give_back(*size);
    return fail(std::move(opened).error());
  }
  return std::string_view(at, *size);
}

namespace {

// Hashing each text here lets listing_digest cover the listing from the short hashes alone.
ListedPiece piece(std::string_view date, std::string_view id, std::string_view text) {
  ListedPiece p{date, id, text, {}};
  crypto_generichash(p.hash.data(), p.hash.size(),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  return p;
}

}  // namespace

// Takes the view that open has just returned, before any further open, because the parsing path
// gives back the arena's latest bytes. Answers nothing when the entry was listed, otherwise the
// reason it was skipped.
std::optional<std::string> ListingReader::add(std::string_view plain) {
  if (auto date = stored_form_entry(plain)) {
    items.push_back(piece(plain.substr(date->offset, date->size),
                          plain.substr(date->id_offset, date->id_size), plain));
    return std::nullopt;
  }
  // Rare: written by something other than this store. The arena's copy goes at once.
  auto e = entry_from_plaintext(plain);
  // From here on `plain` points at wiped bytes and must not be read; the parsed result owns its
  // own strings.
  arena_.give_back(plain.size());
  if (!e) return std::move(e).error();
  // The piece points into these strings, so the elements of rewritten_ must not move as more are
  // added. Invalid UTF-8 is replaced in the dump instead of making it throw.
  Rewritten& r = rewritten_.emplace_back(
      Rewritten{(*e)["date"].get<std::string>(), (*e)["id"].get<std::string>(),
                e->dump(-1, ' ', false, Json::error_handler_t::replace)});
  items.push_back(piece(r.date, r.id, r.text));
  return std::nullopt;
}

namespace {

// "[" pieces [from, to) joined by "," "]" at the end of `out`.
void append_pieces(std::string& out, const std::vector<ListedPiece>& pieces, std::size_t from,
                   std::size_t to) {
  // Two brackets and the commas between pieces: three pieces of 10 bytes need 2 + 2 + 30 = 34. The
  // extra reserved bytes leave room for the caller's closing brace.
  std::size_t size = 2 + (to > from ? to - from - 1 : 0);
  for (std::size_t i = from; i < to; ++i) size += pieces[i].text.size();
  out.reserve(out.size() + size + 2);
  out += '[';
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ',';
    out.append(pieces[i].text);
  }
  out += ']';
}

void append_next(std::string& out, std::size_t next, std::size_t total) {
  out += "\"next\":";
  // `next` is the index of the first piece not yet sent; null tells the reader that the listing is
  // complete.
  out += next < total ? std::to_string(next) : "null";
}

}  // namespace

std::shared_ptr<ListingHold> make_listing_hold() { return std::make_shared<ListingHold>(); }

// A keyed fingerprint of the whole listing: under one key it stays the same as long as the number,
// order and texts of the pieces do.
std::string listing_digest(const std::vector<ListedPiece>& pieces, const Key32& key) {
  const Key32 sub = derive_subkey(key, "listing-digest/v1");
  crypto_generichash_state st;
  crypto_generichash_init(&st, sub.data(), sub.size(), 16);
  std::uint8_t count[8];
  // The count goes in as eight bytes, lowest first, whatever the machine's byte order: 300 begins
  // 0x2c, 0x01.
  for (int i = 0; i < 8; ++i)
    count[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(pieces.size()) >> (8 * i));
  crypto_generichash_update(&st, count, sizeof count);
  for (const ListedPiece& p : pieces) crypto_generichash_update(&st, p.hash.data(), p.hash.size());
  std::uint8_t out[16];
  crypto_generichash_final(&st, out, sizeof out);
  sodium_memzero(&st, sizeof st);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : out) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

std::string ListingHold::open(std::unique_ptr<ListingParts> parts, std::size_t first,
                              const Key32& key) {
  std::uint8_t raw[16];
  random_bytes(raw, sizeof raw);
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::uint8_t b : raw) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  const std::size_t total = parts->pieces.size();
  // A `first` beyond the end takes everything, and 0 sends no entries yet but still holds the
  // listing for paging.
  const std::size_t end = std::min(first, total);
  std::string out = "{\"total\":" + std::to_string(total) + ",\"token\":\"" + token +
                    "\",\"digest\":\"" + listing_digest(parts->pieces, key) + "\",";
  append_next(out, end, total);
  out += ",\"entries\":";
  append_pieces(out, parts->pieces, 0, end);
  out += '}';
  // The answer is built before locking, while `parts` still belongs to this call alone. A listing
  // that fits in the first answer is not held, and it also ends any earlier one.
  std::lock_guard lk(mu_);
  if (end < total) {
    parts_ = std::move(parts);
    token_ = std::move(token);
  } else {
    parts_.reset();
    token_.clear();
  }
  return out;
}

Result<std::string> ListingHold::page(std::string_view token, std::size_t from,
                                      std::size_t page_bytes) {
  std::unique_ptr<ListingParts> done;  // freed outside the lock
  std::lock_guard lk(mu_);
  if (!parts_ || token != token_)
    return fail(AppError::vault("this listing is no longer held; list the entries again"));
  const std::vector<ListedPiece>& pieces = parts_->pieces;
  const std::size_t total = pieces.size();
  if (from >= total) return fail(AppError::args("entry_list_page: `from` lies past the listing"));
  // The first piece is taken whatever its size, so every page moves forward even when one entry
  // exceeds `page_bytes`. With pieces of 400 bytes and a limit of 1000, the sum is 800 before the
  // third, which is still taken, and the page ends at 1200.
  std::size_t to = from, bytes = 0;
  while (to < total && (to == from || bytes < page_bytes)) bytes += pieces[to++].text.size();
  std::string out = "{";
  append_next(out, to, total);
  out += ",\"entries\":";
  append_pieces(out, pieces, from, to);
  out += '}';
  // The page that reaches the end releases the listing, so its token stops working and that page
  // cannot be fetched twice.
  if (to == total) {
    done = std::move(parts_);
    token_.clear();
  }
  return out;
}

void ListingHold::drop() {
  // Declared before the lock so that it is destroyed after it: freeing a large listing does not
  // keep other callers waiting.
  std::unique_ptr<ListingParts> done;
  std::lock_guard lk(mu_);
  done = std::move(parts_);
  token_.clear();
}

std::string join_listing(const std::vector<ListedPiece>& pieces) {
  std::size_t size = 2 + (pieces.empty() ? 0 : pieces.size() - 1);
  for (const ListedPiece& p : pieces) size += p.text.size();
  std::string out;
  // The exact size is reserved up front, so the appends never reallocate, and the huge-page advice
  // is given before the buffer is first filled.
  out.reserve(size + 1);
  advise_huge_pages(out.data(), out.capacity());
  out += '[';
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += ',';
    out.append(pieces[i].text);
  }
  out += ']';
  return out;
}

}  // namespace veyra
