// veyra-host: the command table over standard input and output, one JSON object per line.
//   in:  {"id":N,"cmd":"name","args":{...}}
//   out: {"id":N,"ok":RESULT} or {"id":N,"err":"TEXT","kind":"KIND"}
// Async commands answer when they finish, possibly out of order.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/front_door.hpp"
#include "lib/secret.hpp"
#include "lib/wiping_allocator.hpp"
#include "lib/worker_pool.hpp"

namespace {

std::mutex out_mu;

// Straight to the descriptor: a stream's buffer would keep the last answers' words after they
// were written.
void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader is gone
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void emit(const veyra::Json& id, veyra::Answer answer) noexcept {
  try {
    veyra::Json first = veyra::Json::object();
    first["id"] = id;
    if (answer.ok && answer.encoded) {
      // A long listing is written as it is, not copied once more into one line.
      const std::string head = veyra::encoded_answer_head(first);
      std::lock_guard lk(out_mu);
      write_all(head);
      write_all(*answer.encoded);
      write_all("}\n");
      veyra::wipe(*answer.encoded);
      return;
    }
    std::string text = veyra::answer_text(std::move(answer), first);
    text += '\n';
    std::lock_guard lk(out_mu);
    write_all(text);
    veyra::wipe(text);
  } catch (...) {
    // Out of memory while writing one answer: the reader gets no line for this id.
  }
}

// Request lines read into a buffer of our own: each line is wiped once it has been parsed, and
// the buffer is wiped before it is let go when it grows (a stream and a growing string would
// both leave copies of requests, with their passphrases and words, behind).
class LineReader {
 public:
  ~LineReader() { release(); }

  // The next line without its newline (the last one may have none); false at the end of input.
  bool next(std::string_view& line) {
    wipe_taken();
    for (;;) {
      // Nothing read yet (no buffer at all) is no line: memchr must not see a null pointer.
      const void* nl = end_ > start_ ? std::memchr(data_ + start_, '\n', end_ - start_) : nullptr;
      if (nl != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - data_);
        line = std::string_view(data_ + start_, at - start_);
        taken_ = at + 1 - start_;
        return true;
      }
      if (eof_) {
        if (start_ == end_) return false;
        line = std::string_view(data_ + start_, end_ - start_);
        taken_ = end_ - start_;
        return true;
      }
      make_room();
      const ssize_t n = ::read(STDIN_FILENO, data_ + end_, size_ - end_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        eof_ = true;
      else
        end_ += static_cast<std::size_t>(n);
    }
  }

 private:
  void wipe_taken() {
    veyra::wipe(data_ + start_, taken_);
    start_ += taken_;
    taken_ = 0;
  }

  void make_room() {
    if (start_ > 0) {  // what is left moves to the front; its old place is wiped
      const std::size_t left = end_ - start_;
      std::memmove(data_, data_ + start_, left);
      veyra::wipe(data_ + left, end_ - left);
      start_ = 0;
      end_ = left;
    }
    if (end_ < size_) return;
    const std::size_t grown = size_ == 0 ? 64 * 1024 : size_ * 2;
    char* more = new char[grown];
    if (end_ > 0) std::memcpy(more, data_, end_);
    release();
    data_ = more;
    size_ = grown;
  }

  void release() {
    if (data_ == nullptr) return;
    veyra::wipe(data_, size_);
    delete[] data_;
    data_ = nullptr;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0, start_ = 0, end_ = 0, taken_ = 0;
  bool eof_ = false;
};

}  // namespace

int main(int, char** argv) {
  veyra::restart_with_wiping_allocator(argv, /*engine=*/false);
  veyra::clear_allocator_choices();  // read at start; nothing this process starts inherits them
  // The vault key lives in this process: no core files.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // Whatever this process writes is the user's alone, as the window's files are.
  ::umask(077);

  veyra::AppState state(veyra::read_server_settings());
  veyra::WorkerPool pool;
  veyra::FrontDoor door(state, veyra::command_table(), pool);

  LineReader lines;
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty() || line == "\r") continue;
    veyra::Json failed_id = nullptr;
    auto request = veyra::FrontDoor::parse(line, "request is not a JSON object", &failed_id);
    if (!request) {
      emit(failed_id, veyra::Answer::failure(request.error()));
      continue;
    }
    auto it = request->find("id");
    veyra::Json id = it != request->end() ? *it : veyra::Json(nullptr);
    auto cmd = request->find("cmd");
    const bool forget =
        cmd != request->end() && cmd->is_string() && veyra::forget_after(cmd->get<std::string>());
    door.submit(*request, [id](veyra::Answer a) { emit(id, std::move(a)); });
    veyra::wipe_strings(*request);
    // A sync command (an unlock derives its key here) leaves its locals on this stack.
    if (forget) veyra::wipe_stack_below();
  }
  pool.wait_idle();
  return 0;
}
