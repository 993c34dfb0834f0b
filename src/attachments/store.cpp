/*
 * Keeps photos in the vault's attachments folder as sealed records, named by ids made from their
 * bytes. Adding runs from the kind check through decoding, conversion and sealing to two file
 * writes; opening goes from id to path, record and plain bytes. Both derive the same subkey and
 * build the associated data from the id and the thumbnail flag, so the two sides must agree on
 * these for a record to open. Listing works from file names alone, and the sweep compares that
 * list with the ids found in the holders' texts.
 */
#include "attachments/store.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <array>
#include <atomic>

#include "attachments/image.hpp"
#include "crypto/crypto.hpp"
#include "lib/secret.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/keygate.hpp"

namespace veyra {

namespace {

constexpr std::size_t kIdBytes = 16;
constexpr std::string_view kThumbSuffix = ".thumb.vrj";
constexpr std::string_view kPhotoSuffix = ".vrj";

// Joins the id into a path unchecked. Callers pass ids that keyed_id made or that is_attachment_id
// has accepted.
std::filesystem::path photo_path(const VaultSession& s, std::string_view id, bool thumbnail) {
  std::string name(id);
  name += thumbnail ? kThumbSuffix : kPhotoSuffix;
  return s.dir / kAttachmentsDir / name;
}

// A 16-byte BLAKE2b hash keyed with a subkey of the vault, written as 32 lowercase hex digits,
// high half of each byte first: 0x4f becomes "4f". Changing the label, the length or the alphabet
// would give the same photo a new name beside its old record.
std::string keyed_id(const VaultSession& s, std::string_view bytes) {
  Key32 idkey = derive_subkey(s.key, "attachment-id/v1");
  std::array<unsigned char, kIdBytes> h{};
  crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), idkey.data(), idkey.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char c : h) {
    id += kHex[c >> 4];
    id += kHex[c & 15];
  }
  return id;
}

// A photo that came in from the other device within the day may be ahead of the entry naming it:
// the synchronizer delivers files in its own order. The change time is this machine's own.
std::atomic<long> sweep_grace_seconds{24 * 60 * 60};

// With the default grace, a file changed 3600 seconds ago is recent and one changed 90000 seconds
// ago is not. A change time ahead of the clock gives a negative age and counts as recent. A file
// that cannot be examined does not, so the sweep goes on to remove it.
bool arrived_lately(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  return std::time(nullptr) - st.st_ctime < sweep_grace_seconds.load();
}

// Only a view: the bytes must outlive it.
std::string_view as_text(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

namespace detail {
// Applies to the whole process from the next check on. With zero, even a file changed this very
// second is not spared, since 0 < 0 is false.
void set_sweep_grace(std::chrono::seconds grace) {
  sweep_grace_seconds = static_cast<long>(grace.count());
}
}  // namespace detail

// The rule itself is is_photo_id's. The assertion stops the build when kIdBytes changes, so the
// ids keyed_id makes cannot drift from it unnoticed.
bool is_attachment_id(std::string_view id) noexcept {
  static_assert(kIdBytes * 2 == 32, "ids are what an entry's attachments may list");
  return is_photo_id(id);
}

Result<AddedPhoto> attachment_add(const VaultSession& s, std::string_view given) {
  if (given.size() > kMaxPhotoBytes)
    return fail(
        AppError::import("this photo is larger than 32 MiB; make it smaller and add it again"));
  // The kind is settled before decoding, because GdkPixbuf may open other formats that are not to
  // be stored.
  const PhotoKind kind = sniff_photo(given);
  if (kind == PhotoKind::Other)
    return fail(AppError::import("this file is not a photo (JPEG, PNG, WebP or HEIC)"));
  // JPEG, PNG and WebP are decoded too, though their own bytes are kept: this proves them readable
  // and yields the size and thumbnail.
  auto decoded = decode_photo(given, kind == PhotoKind::Heic);
  if (!decoded) {
    if (kind == PhotoKind::Heic)
      return fail(AppError::import(
          "this HEIC photo cannot be read on this machine; save it as JPEG and add it again"));
    return fail(std::move(decoded).error());
  }
  // A view, not a copy. For HEIC it points into as_jpeg, so that string must stay untouched until
  // the second seal has read it; hence the wipes come after both.
  std::string_view stored = kind == PhotoKind::Heic ? std::string_view(decoded->as_jpeg) : given;
  // The first check saw the given bytes; the JPEG made from a HEIC photo can be larger than its
  // source.
  if (stored.size() > kMaxPhotoBytes)
    return fail(
        AppError::import("this photo is larger than 32 MiB; make it smaller and add it again"));
  AddedPhoto added;
  added.id = keyed_id(s, stored);
  added.mime = std::string(photo_mime(kind == PhotoKind::Heic ? PhotoKind::Jpeg : kind));
  added.width = decoded->width;
  added.height = decoded->height;
  added.bytes = stored.size();
  Key32 sub = derive_subkey(s.key, kAttachmentsLabel);
  // Both records are sealed before either is written, so a sealing failure leaves the folder as it
  // was.
  auto thumb = seal(sub, decoded->thumbnail_jpeg, attachment_aad(added.id, true));
  if (!thumb) return fail(std::move(thumb).error());
  auto photo = seal(sub, stored, attachment_aad(added.id, false));
  if (!photo) return fail(std::move(photo).error());
  wipe(decoded->thumbnail_jpeg);
  wipe(decoded->as_jpeg);
  VEYRA_TRY(s.writes->check(s));
  VEYRA_TRY(make_private_dir(s.dir / kAttachmentsDir));
  // If the second write fails, only a thumbnail is left, which attachment_ids does not list and a
  // later sweep clears.
  VEYRA_TRY(write_file_atomic(photo_path(s, added.id, true), as_text(*thumb)));
  VEYRA_TRY(write_file_atomic(photo_path(s, added.id, false), as_text(*photo)));
  return added;
}

Result<OpenedPhoto> attachment_open(const VaultSession& s, std::string_view id, bool thumbnail) {
  // The id becomes part of a path, so its form is checked first. A malformed id and a missing
  // record get the same answer.
  if (!is_attachment_id(id)) return fail(AppError::vault("no such photo"));
  auto record = read_whole_file(photo_path(s, id, thumbnail));
  if (!record) return fail(AppError::vault("no such photo"));
  Key32 sub = derive_subkey(s.key, kAttachmentsLabel);
  auto plain = open_sealed(sub, *record, attachment_aad(id, thumbnail));
  if (!plain) return fail(AppError::vault("this photo's record does not open"));
  OpenedPhoto out;
  // Read before the bytes are moved out. A thumbnail is reported as image/jpeg even when its photo
  // is a PNG.
  out.mime = std::string(photo_mime(sniff_photo(*plain)));
  out.bytes = std::move(*plain);
  return out;
}

// Neither the id nor the file name tells the kind, so the whole photo has to be opened to learn
// it.
Result<std::string> attachment_extension(const VaultSession& s, std::string_view id) {
  auto opened = attachment_open(s, id, false);
  if (!opened) return fail(std::move(opened).error());
  std::string ext(photo_extension(sniff_photo(opened->bytes)));
  wipe(opened->bytes);
  return ext;
}

// A thumbnail's name also ends in ".vrj", so it has to be ruled out by its longer suffix. The
// result is sorted, which the binary search in attachment_sweep depends on.
Result<std::vector<std::string>> attachment_ids(const VaultSession& s) {
  auto names = list_names(s.dir / kAttachmentsDir);
  if (!names) return fail(std::move(names).error());
  std::vector<std::string> ids;
  for (const auto& n : *names) {
    std::string_view v(n);
    if (!v.ends_with(kPhotoSuffix) || v.ends_with(kThumbSuffix)) continue;
    v.remove_suffix(kPhotoSuffix.size());
    if (is_attachment_id(v)) ids.emplace_back(v);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

Result<void> attachment_remove(const VaultSession& s, std::string_view id) {
  return photo_files_remove(s, id);
}

Result<std::size_t> attachment_sweep(const VaultSession& s,
                                     const std::vector<std::string>& holders) {
  auto ids = attachment_ids(s);
  if (!ids) return fail(std::move(ids).error());
  const auto named = photo_ids_within(holders);
  std::size_t removed = 0;
  for (const auto& id : *ids) {
    if (named.contains(id) || arrived_lately(photo_path(s, id, false))) continue;
    // A removal that fails ends the sweep with its error; photos already removed stay removed, and
    // the rest wait for another run.
    VEYRA_TRY(attachment_remove(s, id));
    ++removed;
  }
  // Thumbnails whose photo is gone (a removal cut short).
  auto names = list_names(s.dir / kAttachmentsDir);
  if (!names) return fail(std::move(names).error());
  for (const auto& n : *names) {
    std::string_view v(n);
    if (!v.ends_with(kThumbSuffix)) continue;
    v.remove_suffix(kThumbSuffix.size());
    // The list dates from before the removals, so thumbnails of photos just swept are passed over
    // here; attachment_remove has dealt with them. Names that are not ids are left alone.
    if (!is_attachment_id(v) || std::binary_search(ids->begin(), ids->end(), std::string(v)))
      continue;
    std::error_code ec;
    // The error is dropped: a thumbnail that will not go does not fail the sweep.
    std::filesystem::remove(s.dir / kAttachmentsDir / n, ec);
  }
  return removed;
}

}  // namespace veyra
