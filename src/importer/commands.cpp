/*
 * Puts the importer's functions into the command table, each behind a handler that unpacks JSON
 * arguments and wraps the result as JSON. Two commands import a whole file in one call, from a
 * path or from base64 text. The others form a sequence tied together by a token: import_begin
 * hands it out, import_append adds data, import_run does the reading, and import_progress,
 * import_entries and import_cancel refer to the same job. None of them needs the vault, and the
 * handlers keep no state of their own.
 */
#include "importer/commands.hpp"

#include "importer/import.hpp"
#include "importer/jobs.hpp"

namespace veyra {

namespace {

// An error is passed on as it is; a result is moved out, since it may hold the text of a whole
// import.
Result<Json> to_answer(Result<importer::ImportResult> r) {
  if (!r) return fail(std::move(r).error());
  return std::move(*r);
}

// Returning nullopt accepts the argument; a string is the reason it is refused. The value must
// already be a string, because it is taken by reference as one.
std::optional<std::string> token_problem(const Json& v) {
  if (importer::is_import_token(v.get_ref<const std::string&>())) return std::nullopt;
  return "must be a token from import_begin";
}

// The reference points into args, so it must not be kept after the handler's args are gone.
const std::string& token_of(const Json& args) {
  return args.at("token").get_ref<const std::string&>();
}

}  // namespace

void register_importer_commands(CommandTable& table) {
  table.add({.name = "import_file",
             .args = {{"path", ArgType::Text, {}}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               return to_answer(importer::import_path(args.at("path").get<std::string>()));
             }});
  table.add({.name = "import_file_bytes",
             .args = {{"filename", ArgType::Text, {}}, {"bytesB64", ArgType::Text, {}}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               // Both strings are passed by reference, so the base64 text of a large file is not
               // copied here.
               return to_answer(
                   importer::import_file_bytes(args.at("filename").get_ref<const std::string&>(),
                                               args.at("bytesB64").get_ref<const std::string&>()));
             }});

  // The window's import, in steps that each keep its thread for a moment only: the file in
  // pieces, the reading on a worker (its progress asked meanwhile), the entries in pages.
  table.add(
      {.name = "import_begin",
       .args = {{"filename", ArgType::Text, {}}},
       .mode = Mode::Sync,
       .needs_vault = false,
       .handler = [](AppState&, const Json& args) -> Result<Json> {
         // The key is "token", the same one the later commands read through token_of, so a caller
         // can hand the value straight back.
         return Json{{"token", importer::import_begin(args.at("filename").get<std::string>())}};
       }});
  table.add({.name = "import_append",
             .args = {{"token", ArgType::Text, token_problem}, {"bytesB64", ArgType::Text, {}}},
             .mode = Mode::Sync,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               auto r = importer::import_append(token_of(args),
                                                args.at("bytesB64").get_ref<const std::string&>());
               // There is nothing to report on success, so the answer is a JSON null; only a
               // failure carries content.
               if (!r) return fail(std::move(r).error());
               return Json(nullptr);
             }});
  table.add({.name = "import_run",
             .args = {{"token", ArgType::Text, token_problem}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               return importer::import_run(token_of(args));
             }});
  table.add({.name = "import_progress",
             .args = {{"token", ArgType::Text, token_problem}},
             .mode = Mode::Sync,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               return importer::import_progress(token_of(args));
             }});
  table.add({.name = "import_entries",
             .args = {{"token", ArgType::Text, token_problem}, {"from", ArgType::Count, {}}},
             .mode = Mode::Sync,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               return importer::import_entries(token_of(args), args.at("from").get<std::size_t>());
             }});
  table.add({.name = "import_cancel",
             .args = {{"token", ArgType::Text, token_problem}},
             .mode = Mode::Sync,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               // The answer is null whatever state the job was in, so a caller learns nothing here
               // about whether it was still running.
               importer::import_cancel(token_of(args));
               return Json(nullptr);
             }});
}

}  // namespace veyra
