// bench_photos: what photos cost the journal. The listing of 10,000 entries of which 2,000 name
// photos against the same listing without them (ratio at most 1.1); an entry's ten thumbnails
// opened (at most 150 ms) against reading their files bare; adding a 4 MB photo against the
// platform decoder's own read of it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "attachments/image.hpp"
#include "attachments/store.hpp"
#include "crypto/crypto.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "vault/files.hpp"
#include "vault/vault.hpp"

using namespace veyra;
namespace fs = std::filesystem;

namespace {

// The steady clock is monotonic, so a change to the system time during a run cannot bend a result.
// The body is run once, in place, so a lambda can leave its result in a captured local.
double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its own copy because sorting would otherwise reorder the caller's samples. The list must
// not be empty. For 15 rounds it picks index 7, the true middle; for ten samples it picks index 5,
// the upper of the two middle ones.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// A photo-like JPEG of about `target` bytes: noise keeps JPEG from making it small.
std::string noisy_jpeg(int w, int h, unsigned seed) {
  // Without an alpha channel a pixel is three bytes, hence w * 3 below. Rows may be padded, so
  // each one starts at y * stride and not at y * w * 3.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  std::mt19937 rng(seed);
  guchar* px = gdk_pixbuf_get_pixels(p);
  const int stride = gdk_pixbuf_get_rowstride(p);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) px[y * stride + x] = static_cast<guchar>(rng());
  gchar* buf = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(p, &buf, &size, "jpeg", nullptr, "quality", "90", nullptr);
  // The size is passed because JPEG data contains zero bytes. The copy is made before g_free, as
  // the encoder's buffer belongs to this function.
  std::string out(buf, size);
  g_free(buf);
  g_object_unref(p);
  return out;
}

Json entry(int i, const std::vector<std::string>& photos) {
  char date[11];
  // Months advance every 250 entries and years every 3,000, which is twelve such months. Entry
  // 3251 gives year 11, month 1 + 13 % 12 = 2 and day 1 + 3 = 4, so 2011-02-04. Days stop at 28 so
  // that every month has them.
  std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 10 + i / 3000 % 15, 1 + i / 250 % 12,
                1 + i % 28);
  Json e = {{"id", "e" + std::to_string(i)},
            {"date", date},
            {"text", "a day like the others, with a walk and a long talk " + std::to_string(i)},
            {"mood", 3},
            {"tags", Json::array()}};
  // The key is left out when there are no photos, so the two listings differ by this field alone.
  if (!photos.empty()) e["attachments"] = photos;
  return e;
}

bool ok(const Answer& a, const char* what) {
  if (!a.ok) std::fprintf(stderr, "%s failed: %s\n", what, a.error.c_str());
  return a.ok;
}

// HOME must already point at this vault's folder. The ids are an output: they are made only when
// photos are wanted and the list is still empty. The first failed command ends the filling, so a
// short journal is never timed.
bool fill(AppState& st, bool with_photos, std::vector<std::string>& ids) {
  const auto& t = command_table();
  if (!ok(dispatch(st, t, "vault_unlock", {{"passphrase", "bench passphrase"}}), "unlock"))
    return false;
  if (with_photos && ids.empty()) {
    // The seed k makes every picture different. They can be tiny, since the listing test only
    // names them in entries and never opens them.
    for (int k = 0; k < 40; ++k) {
      std::string small = noisy_jpeg(64, 48, static_cast<unsigned>(k));
      Answer a = dispatch(
          st, t, "attachment_add",
          {{"data_b64", base64_encode_nopad(reinterpret_cast<const std::uint8_t*>(small.data()),
                                            small.size())}});
      if (!ok(a, "attachment_add")) return false;
      ids.push_back(a.value["id"]);
    }
  }
  for (int from = 0; from < 10000; from += 1000) {
    Json batch = Json::array();
    for (int i = from; i < from + 1000; ++i) {
      std::vector<std::string> photos;
      // One entry in five gets two photos, 2,000 in all. Entry 35 takes ids[35] and ids[42 % 40] =
      // ids[2]; the step of 7 is no multiple of 40, so the two always differ.
      if (with_photos && i % 5 == 0) photos = {ids[i % ids.size()], ids[(i + 7) % ids.size()]};
      batch.push_back(entry(i, photos));
    }
    if (!ok(dispatch(st, t, "entry_save_batch", {{"entries", batch}}), "save")) return false;
  }
  return true;
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "veyra-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in the string itself, so root may be taken from
  // tmpl only after this call.
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  // This comes before the first unlock because unlocking a new folder is what creates its vault.
  detail::set_creation_costs({64, 1, 2});
  bool pass = true;

  // The listing, with and without photos named, timed in turn.
  {
    // HOME is set before the settings are read, so that each AppState works in a folder of its own
    // under root.
    setenv("HOME", (root / "plain").c_str(), 1);
    AppState plain(read_server_settings());
    std::vector<std::string> none;
    if (!fill(plain, false, none)) return 1;
    setenv("HOME", (root / "photos").c_str(), 1);
    AppState photos(read_server_settings());
    std::vector<std::string> ids;
    if (!fill(photos, true, ids)) return 1;
    std::vector<double> a, b;
    // Taking turns spreads any drift in the machine's speed over both sides. HOME is switched
    // outside the timed lambdas, and each discarded answer is freed inside them, for both sides
    // alike.
    for (int round = 0; round < 15; ++round) {
      setenv("HOME", (root / "plain").c_str(), 1);
      a.push_back(seconds_of([&] {
        (void)dispatch(plain, command_table(), "entry_list_open", {{"first", 100000}});
      }));
      setenv("HOME", (root / "photos").c_str(), 1);
      b.push_back(seconds_of([&] {
        (void)dispatch(photos, command_table(), "entry_list_open", {{"first", 100000}});
      }));
    }
    const double ratio = median(b) / median(a);
    std::printf(
        "listing 10,000 entries, 2,000 with photos: %.1f ms, without: %.1f ms, ratio %.2f "
        "(<= 1.10) %s\n",
        median(b) * 1e3, median(a) * 1e3, ratio, verdict(ratio <= 1.10));
    pass &= ratio <= 1.10;
  }

  // One entry's ten 4 MB photos: their thumbnails as the entry view asks for them.
  {
    setenv("HOME", (root / "ten").c_str(), 1);
    AppState st(read_server_settings());
    if (!ok(dispatch(st, command_table(), "vault_unlock", {{"passphrase", "bench passphrase"}}),
            "unlock"))
      return 1;
    std::vector<std::string> ids;
    std::vector<double> add_t, decode_t;
    for (int k = 0; k < 10; ++k) {
      // The photo is made outside both timings, and the decoder and the add then work on the same
      // bytes.
      std::string photo = noisy_jpeg(2400, 1800, 100u + static_cast<unsigned>(k));
      decode_t.push_back(seconds_of([&] { (void)decode_photo(photo, false); }));
      // A placeholder that lets the result outlive the timed lambda. If the lambda did not replace
      // it, the check below would fail.
      Result<AddedPhoto> added = fail(AppError::io("not run"));
      add_t.push_back(seconds_of([&] {
        added =
            with_open_vault(st, [&](const VaultSession& s) { return attachment_add(s, photo); });
      }));
      if (!added) return 1;
      ids.push_back(added->id);
      if (k == 0) std::printf("photo size: %.1f MB\n", static_cast<double>(photo.size()) / 1e6);
    }
    std::vector<double> open_t, bare_t;
    for (int round = 0; round < 7; ++round) {
      // One sample covers all ten thumbnails, so the 150 ms limit is for the whole entry and not
      // for one picture. Each thumbnail goes through with_open_vault separately, and that cost is
      // counted.
      open_t.push_back(seconds_of([&] {
        for (const auto& id : ids)
          (void)with_open_vault(
              st, [&](const VaultSession& s) { return attachment_open(s, id, true); });
      }));
      // This path must follow the store's folder layout and thumbnail suffix, because the result
      // of the read is discarded here.
      bare_t.push_back(seconds_of([&] {
        for (const auto& id : ids)
          (void)read_whole_file(root / "ten" / "Veyra" / "attachments" / (id + ".thumb.vrj"));
      }));
    }
    const double open_ms = median(open_t) * 1e3;
    // The floor of 1e-9 seconds keeps the ratio from dividing by zero.
    std::printf(
        "ten thumbnails opened: %.2f ms (<= 150 ms) %s; bare file reads %.2f ms, ratio %.1f\n",
        open_ms, verdict(open_ms <= 150), median(bare_t) * 1e3,
        median(open_t) / std::max(median(bare_t), 1e-9));
    pass &= open_ms <= 150;
    // The cost of adding is only reported; it has no limit and does not touch pass.
    std::printf("adding a photo: %.0f ms against the decoder's own read %.0f ms, ratio %.2f\n",
                median(add_t) * 1e3, median(decode_t) * 1e3, median(add_t) / median(decode_t));
  }
  // With an error code, a failed cleanup neither throws nor changes the exit status.
  std::error_code ec;
  fs::remove_all(root, ec);
  return pass ? 0 : 1;
}
