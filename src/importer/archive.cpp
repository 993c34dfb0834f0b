/*
 * Reads members out of a ZIP archive held in memory, each under a size limit the caller sets.
 * ZipArchive::open wraps the bytes, find or names yields a member's index, and read expands that
 * member into a string. libzip does the expanding except for Zstandard members, whose raw bytes
 * are decoded and verified here. The archive borrows the caller's bytes, so they have to outlive
 * it.
 */
#include "importer/archive.hpp"

#include <zlib.h>
#include <zstd.h>

#include "lib/utf8.hpp"

#ifndef ZIP_CM_ZSTD
// For libzip headers that lack this constant; read compares it with a member's method.
#define ZIP_CM_ZSTD 93
#endif

namespace veyra::importer {

namespace {

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ZstdCloser {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

std::string too_large(std::string_view name, std::uint64_t limit) {
  // The shift rounds down to whole MiB: a limit of 52428800 prints as 50.
  return std::string(name) + " expands beyond " + std::to_string(limit >> 20) + " MiB";
}

}  // namespace

Result<ZipArchive> ZipArchive::open(std::string_view bytes, std::string_view what) {
  zip_error_t err;
  auto refuse = [&]() -> Unexpected<AppError> {
    std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    return fail(AppError::import(std::string(what) + " zip: " + why));
  };
  // libzip reads an empty file as an empty archive; it is no ZIP archive at all.
  if (bytes.empty()) {
    zip_error_init_with_code(&err, ZIP_ER_NOZIP);
    return refuse();
  }
  zip_error_init(&err);
  // The 0 leaves the buffer with the caller: libzip neither copies nor frees it.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src == nullptr) return refuse();
  ZipArchive a;
  a.what_ = what;
  a.za_.reset(zip_open_from_source(src, ZIP_RDONLY, &err));
  if (!a.za_) {
    // Only a successful open takes over the source; after a failure it is still ours to free.
    zip_source_free(src);
    return refuse();
  }
  zip_error_fini(&err);
  return a;
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
  // The copy supplies the closing NUL that a string_view need not have.
  zip_int64_t idx = zip_name_locate(za_.get(), std::string(name).c_str(), 0);
  if (idx < 0) return std::nullopt;
  return static_cast<std::uint64_t>(idx);
}

std::vector<std::string> ZipArchive::names() const {
  std::vector<std::string> out;
  zip_int64_t n = zip_get_num_entries(za_.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(za_.get(), static_cast<zip_uint64_t>(i), 0);
    // A missing name still takes a place, so a position in the list stays the index that read
    // expects.
    out.emplace_back(name != nullptr ? name : "");
  }
  return out;
}

std::string ZipArchive::last_error() const { return zip_strerror(za_.get()); }

Result<std::string> ZipArchive::read(std::uint64_t index, std::uint64_t limit) const {
  auto bad = [&](std::string m) {
    return fail(AppError::import(what_ + " read: " + std::move(m)));
  };
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_.get(), index, 0, &st) != 0) return bad(last_error());
  std::string name = (st.valid & ZIP_STAT_NAME) && st.name != nullptr ? st.name : "member";
  // The recorded size allows an early refusal, but it may be absent or false, so the loops below
  // count the real output too. Exactly limit bytes are accepted.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return bad(too_large(name, limit));
  bool zstd = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_ZSTD;

  // libzip cannot inflate Zstandard members: read the raw bytes and decode them here, streaming,
  // since a frame need not record its decoded size.
  std::unique_ptr<zip_file_t, ZipFileCloser> f(
      zip_fopen_index(za_.get(), index, zstd ? ZIP_FL_COMPRESSED : 0));
  if (!f) return bad(last_error());
  std::string out;
  if (!zstd) {
    char buf[1 << 16];
    for (;;) {
      zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
      if (n < 0) return bad(zip_file_strerror(f.get()));
      if (n == 0) break;
      if (out.size() + static_cast<std::uint64_t>(n) > limit) return bad(too_large(name, limit));
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  std::unique_ptr<ZSTD_DCtx, ZstdCloser> dctx(ZSTD_createDCtx());
  if (!dctx) return bad("out of memory");
  std::string in_buf(ZSTD_DStreamInSize(), '\0');
  std::string out_buf(ZSTD_DStreamOutSize(), '\0');
  std::size_t pending = 0;  // 0 once the last frame is complete
  bool saw_input = false;
  for (;;) {
    zip_int64_t n = zip_fread(f.get(), in_buf.data(), in_buf.size());
    if (n < 0) return bad(zip_file_strerror(f.get()));
    if (n == 0) break;
    saw_input = true;
    ZSTD_inBuffer in{in_buf.data(), static_cast<std::size_t>(n), 0};
    // One chunk of input can expand into many buffers of output, so the decoder runs until the
    // chunk is used up, with the limit tested before each append.
    while (in.pos < in.size) {
      ZSTD_outBuffer o{out_buf.data(), out_buf.size(), 0};
      pending = ZSTD_decompressStream(dctx.get(), &o, &in);
      if (ZSTD_isError(pending)) return bad(ZSTD_getErrorName(pending));
      if (out.size() + o.pos > limit) return bad(too_large(name, limit));
      out.append(out_buf.data(), o.pos);
    }
  }
  // Flush what the decoder still holds once the input is exhausted.
  while (pending != 0 && saw_input) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    ZSTD_outBuffer o{out_buf.data(), out_buf.size(), 0};
    std::size_t r = ZSTD_decompressStream(dctx.get(), &o, &in);
    if (ZSTD_isError(r)) return bad(ZSTD_getErrorName(r));
    if (out.size() + o.pos > limit) return bad(too_large(name, limit));
    out.append(out_buf.data(), o.pos);
    // No output means the decoder waits for input that will not come; pending stays non-zero and
    // the member is refused below.
    if (o.pos == 0) break;
    pending = r;
  }
  // Even empty content takes a Zstandard frame, so a member without raw bytes counts as truncated.
  if (!saw_input || pending != 0) return bad("truncated Zstandard data");
  if ((st.valid & ZIP_STAT_SIZE) && st.size != out.size())
    return bad("Zstandard data does not match the member's size");
  // libzip checks the CRC only when it expands a member itself, so the raw path has to do it here.
  if (st.valid & ZIP_STAT_CRC) {
    uLong crc = crc32_z(0L, reinterpret_cast<const Bytef*>(out.data()), out.size());
    if (crc != st.crc) return bad("CRC error");
  }
  return out;
}

}  // namespace veyra::importer
