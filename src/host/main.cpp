// veyra-host: the command table over standard input and output, one JSON object per line.
//   in:  {"id":N,"cmd":"name","args":{...}}
//   out: {"id":N,"ok":RESULT} or {"id":N,"err":"TEXT","kind":"KIND"}
// Async commands answer when they finish, possibly out of order.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "lib/app_state.hpp"
#include "lib/front_door.hpp"
#include "lib/secret.hpp"
#include "lib/worker_pool.hpp"

namespace {

std::mutex out_mu;

void emit(const veyra::Json& id, veyra::Answer answer) noexcept {
  try {
    veyra::Json first = veyra::Json::object();
    first["id"] = id;
    if (answer.ok && answer.encoded) {
      // A long listing is written as it is, not copied once more into one line.
      const std::string head = veyra::encoded_answer_head(first);
      std::lock_guard lk(out_mu);
      std::fwrite(head.data(), 1, head.size(), stdout);
      std::fwrite(answer.encoded->data(), 1, answer.encoded->size(), stdout);
      std::fputs("}\n", stdout);
      std::fflush(stdout);
      return;
    }
    std::string text = veyra::answer_text(std::move(answer), first);
    std::lock_guard lk(out_mu);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  } catch (...) {
    // Out of memory while writing one answer: the reader gets no line for this id.
  }
}

}  // namespace

int main() {
  // The vault key lives in this process: no core files.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // Whatever this process writes is the user's alone, as the window's files are.
  ::umask(077);

  std::ios::sync_with_stdio(false);
  veyra::AppState state(veyra::read_server_settings());
  veyra::WorkerPool pool;
  veyra::FrontDoor door(state, veyra::command_table(), pool);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line == "\r") continue;
    veyra::Json failed_id = nullptr;
    auto request = veyra::FrontDoor::parse(line, "request is not a JSON object", &failed_id);
    veyra::wipe(line);
    if (!request) {
      emit(failed_id, veyra::Answer::failure(request.error()));
      continue;
    }
    auto it = request->find("id");
    veyra::Json id = it != request->end() ? *it : veyra::Json(nullptr);
    door.submit(*request, [id](veyra::Answer a) { emit(id, std::move(a)); });
  }
  pool.wait_idle();
  return 0;
}
