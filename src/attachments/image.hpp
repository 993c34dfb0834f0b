#pragma once
// What a photo is, read with the platform's image decoder (GdkPixbuf): its kind, its size, and a
// small JPEG of it for lists. Everything stays in memory.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace veyra {

// The kinds a photo may be stored as; HEIC is turned into JPEG on the way in.
enum class PhotoKind { Jpeg, Png, Webp, Heic, Other };

// From the first bytes: the photo's own signature, never its file name.
PhotoKind sniff_photo(std::string_view bytes) noexcept;
std::string_view photo_mime(PhotoKind kind) noexcept;
std::string_view photo_extension(PhotoKind kind) noexcept;

struct DecodedPhoto {
  int width = 0;
  int height = 0;
  std::string thumbnail_jpeg;  // at most kThumbnailEdge on its longer side
  std::string as_jpeg;         // only when asked for (HEIC): the whole photo as JPEG
};

inline constexpr int kThumbnailEdge = 512;

// Decodes the photo (its EXIF orientation applied) and makes its thumbnail. A photo the decoder
// cannot read is an `import` error that says so plainly.
[[nodiscard]] Result<DecodedPhoto> decode_photo(std::string_view bytes, bool want_jpeg);

}  // namespace veyra
