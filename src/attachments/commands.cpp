/*
 * Registers the page's photo commands: three ways to add a photo (bytes sent as base64, a chosen
 * file, an image out of an import), one to remove one and one to sweep. Each handler works inside
 * with_open_vault, which hands it the session, and passes a failure on as the command's error. The
 * adders differ in where the bytes come from and how early they can refuse them; they meet in
 * attachment_add, wipe their own copy of the bytes whether or not it succeeded, and answer with
 * added_json.
 */
#include "attachments/commands.hpp"

#include "attachments/store.hpp"
#include "crypto/crypto.hpp"
#include "importer/jobs.hpp"
#include "lib/secret.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/side_stores.hpp"
#include "vault/trash.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

// The type and byte count describe what was stored, not what was given: a HEIC photo is answered
// as image/jpeg with the size of the JPEG made from it.
Json added_json(const AddedPhoto& a) {
  return Json{
      {"id", a.id}, {"type", a.mime}, {"width", a.width}, {"height", a.height}, {"bytes", a.bytes}};
}

// An argument check: nullopt accepts the value, a string is the reason for refusing it. get_ref
// throws on anything but a string, so the type has to be settled before this runs.
std::optional<std::string> photo_id(const Json& v) {
  if (is_attachment_id(v.get_ref<const std::string&>())) return std::nullopt;
  return "must be a photo id";
}

}  // namespace

void register_attachments_commands(CommandTable& t) {
  // The page's own bytes (a drop or a paste), as standard base64 without padding.
  t.add({.name = "attachment_add",
         .args = {{"data_b64", ArgType::Text, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           auto added = with_open_vault(st, [&](const VaultSession& s) -> Result<AddedPhoto> {
             const auto& text = a.at("data_b64").get_ref<const std::string&>();
             // Refuses by length before decoding, so an oversized text costs no second buffer.
             // Three bytes take four characters: 33554432 / 3 + 1 is 11184811, times 4 gives
             // 44739244 characters, one more than exactly 32 MiB needs. attachment_add then
             // measures the decoded bytes exactly.
             if (text.size() > (kMaxPhotoBytes / 3 + 1) * 4)
               return fail(AppError::import(
                   "this photo is larger than 32 MiB; make it smaller and add it again"));
             auto bytes = base64_decode_nopad(text);
             if (!bytes) return fail(AppError::args("attachment_add: data_b64 is not base64"));
             auto r = attachment_add(
                 s, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
             wipe(bytes->data(), bytes->size());
             return r;
           });
           if (!added) return fail(std::move(added).error());
           return added_json(*added);
         }});

  // A file the user chose: read here, so a large photo never crosses the bridge.
  t.add({.name = "attachment_add_file",
         .args = {{"path", ArgType::Text, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           // The chosen file is read only once a vault is open to take it.
           auto added = with_open_vault(st, [&](const VaultSession& s) -> Result<AddedPhoto> {
             std::filesystem::path p(a.at("path").get<std::string>());
             if (!p.is_absolute())
               return fail(AppError::args("attachment_add_file: path must be absolute"));
             std::error_code ec;
             auto size = std::filesystem::file_size(p, ec);
             // When the size cannot be asked for, the file goes on to the read, whose failure is
             // answered below. attachment_add measures the bytes really read, so a file that grew
             // in between is still held to the limit.
             if (!ec && size > kMaxPhotoBytes)
               return fail(AppError::import(
                   "this photo is larger than 32 MiB; make it smaller and add it again"));
             auto bytes = read_whole_file(p, Links::Follow);
             if (!bytes)
               return fail(AppError::io("the photo could not be read: " + p.filename().string()));
             auto r = attachment_add(
                 s, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
             wipe(bytes->data(), bytes->size());
             return r;
           });
           if (!added) return fail(std::move(added).error());
           return added_json(*added);
         }});

  // A photo an import's entry shows, taken from the import's archive into the vault.
  t.add({.name = "attachment_add_import",
         .args = {{"token", ArgType::Text, nullptr}, {"name", ArgType::Text, nullptr}},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           auto added = with_open_vault(st, [&](const VaultSession& s) -> Result<AddedPhoto> {
             // An error from import_photo reaches the page unchanged. There is no size check here
             // because attachment_add makes its own before it decodes anything.
             auto bytes = importer::import_photo(a.at("token").get_ref<const std::string&>(),
                                                 a.at("name").get_ref<const std::string&>());
             if (!bytes) return fail(std::move(bytes).error());
             auto r = attachment_add(s, *bytes);
             wipe(*bytes);
             return r;
           });
           if (!added) return fail(std::move(added).error());
           return added_json(*added);
         }});

  // attachment_remove hands the id on without looking at its form; photo_id on the argument does
  // that here.
  t.add({.name = "attachment_remove",
         .args = {{"id", ArgType::Text, photo_id}},
         .mode = Mode::Sync,
         .needs_vault = true,
         .handler = [](AppState& st, const Json& a) -> Result<Json> {
           auto r = with_open_vault(st, [&](const VaultSession& s) {
             return attachment_remove(s, a.at("id").get_ref<const std::string&>());
           });
           if (!r) return fail(std::move(r).error());
           return Json(nullptr);
         }});

  // Asked once per unlock, after the journal is on screen: photos nothing names any more go.
  t.add({.name = "attachment_sweep",
         .args = {},
         .mode = Mode::Async,
         .needs_vault = true,
         .handler = [](AppState& st, const Json&) -> Result<Json> {
           auto removed = with_open_vault(st, [](const VaultSession& s) -> Result<std::size_t> {
             // Sweeping with an incomplete list would delete photos that an unread record still
             // names, so both a failure and an empty optional end the command before anything is
             // removed.
             auto holders = photo_holders(s);
             if (!holders) return fail(std::move(holders).error());
             if (!*holders) return std::size_t{0};  // a record that does not open keeps them all
             auto n = attachment_sweep(s, **holders);
             // The holders are opened texts, and the sweep's result is only a count, so they can
             // be wiped before it is returned, after a failed sweep too.
             for (auto& h : **holders) wipe(h);
             return n;
           });
           if (!removed) return fail(std::move(removed).error());
           // Counts photos only; stray thumbnails cleared by the same sweep are not in the number.
           return Json{{"removed", *removed}};
         }});
}

}  // namespace veyra
