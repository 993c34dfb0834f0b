/*
 * Tells a photo's kind from its leading bytes and decodes it with GdkPixbuf. decode_photo feeds
 * the bytes to a loader, turns the image upright, measures it, and encodes a scaled-down copy as
 * JPEG, plus the whole image when asked. It takes whatever the platform's decoder accepts, so a
 * caller that wants certain kinds only must sniff first. Objects the code owns sit in GPtr, while
 * the pixbuf got from the loader is borrowed and must not outlive it.
 */
#include "attachments/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace veyra {

namespace {

struct Unref {
  void operator()(gpointer p) const noexcept {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

// The quality is text because GdkPixbuf takes save options as pairs of strings, ended by the
// nullptr.
Result<std::string> to_jpeg(GdkPixbuf* pixbuf, const char* quality) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", quality,
                                 nullptr)) {
    std::string why = error ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return fail(AppError::import("the photo could not be written as JPEG (" + why + ")"));
  }
  // The buffer is raw bytes with zeros among them, so it is copied by size; GLib allocated it, so
  // g_free releases it.
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

}  // namespace

PhotoKind sniff_photo(std::string_view b) noexcept {
  auto at = [&](std::size_t off, std::string_view sig) {
    // The length test comes first: input too short for a signature just does not match, whereas
    // substr past the end would throw and end the program inside this noexcept function.
    return b.size() >= off + sig.size() && b.substr(off, sig.size()) == sig;
  };
  if (at(0, "\xFF\xD8\xFF")) return PhotoKind::Jpeg;
  if (at(0, "\x89PNG\r\n\x1A\n")) return PhotoKind::Png;
  // The four bytes between the two marks hold the RIFF length, which differs from file to file.
  if (at(0, "RIFF") && at(8, "WEBP")) return PhotoKind::Webp;
  // A box size fills the first four bytes, then come "ftyp" and the main brand at offset 8. Only
  // that main brand is compared; a file listing "heic" merely among its compatible brands is
  // Other.
  if (at(4, "ftyp")) {
    for (std::string_view brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
      if (at(8, brand)) return PhotoKind::Heic;
  }
  return PhotoKind::Other;
}

std::string_view photo_mime(PhotoKind kind) noexcept {
  switch (kind) {
    case PhotoKind::Jpeg: return "image/jpeg";
    case PhotoKind::Png: return "image/png";
    case PhotoKind::Webp: return "image/webp";
    case PhotoKind::Heic: return "image/heic";
    case PhotoKind::Other: break;
  }
  return "application/octet-stream";
}

std::string_view photo_extension(PhotoKind kind) noexcept {
  switch (kind) {
    case PhotoKind::Jpeg: return "jpg";
    case PhotoKind::Png: return "png";
    case PhotoKind::Webp: return "webp";
    case PhotoKind::Heic: return "heic";
    case PhotoKind::Other: break;
  }
  return "bin";
}

Result<DecodedPhoto> decode_photo(std::string_view bytes, bool want_jpeg) {
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  // Write and close share this slot. Close gets it only after a good write, since GLib wants an
  // error slot to be empty when it is passed in.
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                    bytes.size(), &error);
  // close() must run even after a failed write, or the loader complains when it goes.
  ok = gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr) && ok;
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!ok || !decoded) {
    if (error) g_error_free(error);
    return fail(
        AppError::import("this photo could not be read: its image is damaged or of a kind "
                         "this machine cannot open"));
  }
  // Yields a reference of its own, perhaps to the same pixbuf, so releasing it leaves the loader's
  // intact. The size is taken afterwards: 4000x3000 with a quarter turn is reported as 3000x4000.
  GPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(decoded));
  GdkPixbuf* photo = upright ? upright.get() : decoded;
  DecodedPhoto out;
  out.width = gdk_pixbuf_get_width(photo);
  out.height = gdk_pixbuf_get_height(photo);
  if (out.width <= 0 || out.height <= 0)
    return fail(AppError::import("this photo could not be read: it has no pixels"));
  // The cap at 1.0 keeps small photos from being enlarged. 4000x3000 gives 0.128 and so 512x384;
  // 10000x5 gives 0.0512, whose height rounds to 0 and is lifted to 1, as a pixbuf needs at least
  // one pixel each way.
  const double scale =
      std::min(1.0, static_cast<double>(kThumbnailEdge) / std::max(out.width, out.height));
  const int tw = std::max(1, static_cast<int>(out.width * scale + 0.5));
  const int th = std::max(1, static_cast<int>(out.height * scale + 0.5));
  GPtr<GdkPixbuf> small(gdk_pixbuf_scale_simple(photo, tw, th, GDK_INTERP_BILINEAR));
  if (!small) return fail(AppError::import("this photo is too large to make a thumbnail of"));
  // JPEG has no alpha: a transparent PNG's thumbnail lies on white, as paper.
  GPtr<GdkPixbuf> flat;
  GdkPixbuf* thumb = small.get();
  if (gdk_pixbuf_get_has_alpha(thumb)) {
    // Input and output have the same size, so nothing is resampled, and with both check colours
    // white the 8-pixel squares do not show.
    flat.reset(gdk_pixbuf_composite_color_simple(thumb, tw, th, GDK_INTERP_NEAREST, 255, 8,
                                                 0xFFFFFF, 0xFFFFFF));
    if (flat) thumb = flat.get();
  }
  auto jpeg = to_jpeg(thumb, "82");
  if (!jpeg) return fail(std::move(jpeg).error());
  out.thumbnail_jpeg = std::move(*jpeg);
  if (want_jpeg) {
    // Encoded from the upright pixbuf, so the turn is already in the pixels.
    auto whole = to_jpeg(photo, "92");
    if (!whole) return fail(std::move(whole).error());
    out.as_jpeg = std::move(*whole);
  }
  return out;
}

}  // namespace veyra
