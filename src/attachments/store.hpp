#pragma once
// Photos kept with entries: each one sealed record `attachments/<id>.vrj` and a sealed thumbnail
// `attachments/<id>.thumb.vrj`, under their own subkey. Nothing plain touches the disk.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "lib/json.hpp"
#include "vault/journal.hpp"  // kAttachmentsLabel, attachment_aad
#include "vault/session.hpp"

namespace veyra {

inline constexpr std::size_t kMaxPhotoBytes = std::size_t{32} << 20;

// The id is a keyed hash of the stored bytes (subkey "attachment-id/v1"): the same photo is one
// record, and two devices adding it name it alike, while the names tell nothing of the photo to
// whoever sees only the folder.
bool is_attachment_id(std::string_view id) noexcept;

struct AddedPhoto {
  std::string id;
  std::string mime;
  int width = 0;
  int height = 0;
  std::size_t bytes = 0;
};

// Checks, converts (HEIC to JPEG), makes the thumbnail and seals both records (thumbnail first,
// so a photo is never listed without one). The caller holds the vault's shared lock.
[[nodiscard]] Result<AddedPhoto> attachment_add(const VaultSession& s, std::string_view bytes);

// The photo or its thumbnail, opened; the kind read from its bytes.
struct OpenedPhoto {
  std::string bytes;
  std::string mime;
};
[[nodiscard]] Result<OpenedPhoto> attachment_open(const VaultSession& s, std::string_view id,
                                                  bool thumbnail);

// The file name extension of a photo's kind ("jpg", "png", "webp").
[[nodiscard]] Result<std::string> attachment_extension(const VaultSession& s, std::string_view id);

// Ids of every photo the folder holds.
[[nodiscard]] Result<std::vector<std::string>> attachment_ids(const VaultSession& s);

// Removes a photo and its thumbnail; an id that is not there is no failure.
[[nodiscard]] Result<void> attachment_remove(const VaultSession& s, std::string_view id);

// Removes every photo that none of `holders` names (the opened texts of entries, trash, draft):
// an id is kept when it appears anywhere in them. Answers how many went.
[[nodiscard]] Result<std::size_t> attachment_sweep(const VaultSession& s,
                                                   const std::vector<std::string>& holders);

namespace detail {
// How long a photo nothing names is kept after it arrived here (a day); tests shorten it.
void set_sweep_grace(std::chrono::seconds grace);
}  // namespace detail

}  // namespace veyra
