// veyra-host: the command table over standard input and output, one JSON object per line.
//   in:  {"id":N,"cmd":"name","args":{...}}
//   out: {"id":N,"ok":RESULT} or {"id":N,"err":"TEXT"}
// Async commands answer when they finish, possibly out of order.
#include <sys/resource.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/worker_pool.hpp"

namespace {

std::mutex out_mu;

void emit(const veyra::Json& id, const veyra::Answer& a) {
  veyra::Json line = veyra::Json::object();
  line["id"] = id;
  if (a.ok)
    line["ok"] = a.value;
  else
    line["err"] = a.error;
  // Invalid UTF-8 in a result must not take the host down; it is replaced, never dropped silently.
  std::string text = line.dump(-1, ' ', false, veyra::Json::error_handler_t::replace);
  std::lock_guard lk(out_mu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  // The vault key lives in this process: no core files.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);

  std::ios::sync_with_stdio(false);
  veyra::AppState state(veyra::read_server_settings());
  const veyra::CommandTable& table = veyra::command_table();
  veyra::WorkerPool pool;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line == "\r") continue;
    veyra::Json req = veyra::Json::parse(line, nullptr, false);
    if (req.is_discarded() || !req.is_object()) {
      emit(nullptr, veyra::Answer::failure("request is not a JSON object"));
      continue;
    }
    veyra::Json id = req.contains("id") ? req["id"] : veyra::Json(nullptr);
    if (!req.contains("cmd") || !req["cmd"].is_string()) {
      emit(id, veyra::Answer::failure("request has no command name"));
      continue;
    }
    veyra::Json args = req.contains("args") ? req["args"] : veyra::Json::object();
    auto prepared = table.prepare(req["cmd"].get<std::string>(), args);
    if (!prepared) {
      emit(id, veyra::Answer::failure(prepared.error()));
      continue;
    }
    if (prepared->mode() == veyra::Mode::Sync) {
      emit(id, veyra::run_call(state, *prepared));
    } else {
      pool.submit([&state, id, call = std::move(prepared).value()] {
        emit(id, veyra::run_call(state, call));
      });
    }
  }
  pool.wait_idle();
  return 0;
}
