// A request as either front door receives it: parsed under the nesting bound, prepared against a
// table with every kind of argument, run, and its answer written out. Copying and writing out
// the accepted arguments is what recursed off the stack before the bound.
#include <cstdint>
#include <string>

#include "lib/front_door.hpp"
#include "lib/secret.hpp"

namespace {

using namespace veyra;

Result<Json> copy_back(AppState&, const Json& args) {
  Json copy = args;
  return copy;
}

const CommandTable& table() {
  static const CommandTable t = [] {
    CommandTable t;
    t.add({"text",
           {{"a", ArgType::Text, nullptr}, {"b", ArgType::TextOrNull, nullptr}},
           Mode::Sync,
           false,
           copy_back});
    t.add({"list", {{"ids", ArgType::TextList, nullptr}}, Mode::Sync, false, copy_back});
    t.add({"record", {{"entry", ArgType::Record, nullptr}}, Mode::Sync, false, copy_back});
    t.add({"secret",
           {{"passphrase", ArgType::Secret, nullptr}},
           Mode::Sync,
           false,
           [](AppState&, Args& a) -> Result<Json> {
             return Json(a.take_secret("passphrase").size());
           }});
    t.add({"locked", {}, Mode::Sync, true, copy_back});
    return t;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static AppState state{ServerSettings{}};
  static WorkerPool pool(1);  // every command here is sync; the door wants a pool all the same
  static FrontDoor door(state, table(), pool);

  std::string text(reinterpret_cast<const char*>(data), size);
  auto request = FrontDoor::parse(text, "request is not understood");
  wipe(text);
  auto deliver = [](Answer answer) {
    Json line = Json::object();
    put_answer(line, std::move(answer));
    (void)line.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  if (request)
    door.submit(*request, deliver);
  else
    deliver(Answer::failure(request.error()));
  return 0;
}
