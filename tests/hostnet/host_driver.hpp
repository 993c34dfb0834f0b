#pragma once
// Child processes for end-to-end runs: veyra-dev-services on a free port and veyra-host talking
// JSON lines over pipes. Shared by the hostnet suite and the network benchmark.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program, so no header can be relied on for it.
extern char** environ;

namespace hostnet {

using SortedJson = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The directory of the running binary: the other programs of the build sit beside it.
inline std::filesystem::path bin_dir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A variable that is set but empty counts as unset. The result must be a usable path, since Child
// starts it with execve, which does not search PATH.
inline std::string program(const char* env_name, const char* file) {
  if (const char* p = std::getenv(env_name); p && *p) return p;
  return (bin_dir() / file).string();
}

// A port that nothing listens on (bound, then released).
inline int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then tells which one it was.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class Child {
 public:
  Child(const std::vector<std::string>& argv,
        const std::map<std::string, std::optional<std::string>>& env_changes) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env_changes) {
      if (v)
        env[k] = *v;
      else
        env.erase(k);
    }
    std::vector<std::string> env_lines;
    for (const auto& [k, v] : env) env_lines.push_back(k + "=" + v);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      std::vector<char*> a, e;
      for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      for (const auto& s : env_lines) e.push_back(const_cast<char*>(s.c_str()));
      e.push_back(nullptr);
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ~Child() {
    if (to_child_ >= 0) ::close(to_child_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      wait();
    }
    if (from_child_ >= 0) ::close(from_child_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write_line(const std::string& line) {
    std::string l = line + "\n";
    // Held for the whole loop, because a pipe may take a long line in pieces and another thread's
    // line must not land between them.
    std::lock_guard lk(write_mu_);
    std::size_t off = 0;
    while (off < l.size()) {
      ssize_t n = ::write(to_child_, l.data() + off, l.size() - off);
      if (n <= 0) throw std::runtime_error("child closed its input");
      off += static_cast<std::size_t>(n);
    }
  }

  // Bytes as they are, a line's end or not.
  void write_bytes(const std::string& bytes) {
    std::lock_guard lk(write_mu_);
    std::size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::write(to_child_, bytes.data() + off, bytes.size() - off);
      if (n <= 0) throw std::runtime_error("child closed its input");
      off += static_cast<std::size_t>(n);
    }
  }

  pid_t pid() const { return pid_; }

  // One line of the child's output, or nullopt at end of output or after the timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{from_child_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void close_input() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
  }

  // Lets the child finish on its own for a while, then ends it.
  void stop(std::chrono::milliseconds grace) {
    // End of input is the child's cue to finish; SIGTERM follows only if it is still running after
    // the grace period.
    close_input();
    auto deadline = Clock::now() + grace;
    while (pid_ > 0 && Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    wait();
  }

  // May be called again: with pid_ at -1 it returns 0 at once. Forgetting the pid also keeps later
  // signals from reaching an unrelated process that was given the same number.
  int wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1, from_child_ = -1;
  std::string buf_;
  std::mutex write_mu_;
};

// veyra-dev-services on free ports; the URLs come from its start-up lines.
class DevServices {
 public:
  explicit DevServices(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {program("VEYRA_DEV_SERVICES_BIN", "veyra-dev-services"),
                                     "--port", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(argv, std::map<std::string, std::optional<std::string>>{});
    while (echo.empty() || legacy.empty() || proxy.empty()) {
      auto line = child_->read_line(std::chrono::seconds(10));
      if (!line) throw std::runtime_error("veyra-dev-services did not start");
      auto take = [&](const char* var, std::string& slot) {
        auto at = line->find(var);
        if (at != std::string::npos) slot = line->substr(at + std::strlen(var));
      };
      take("VEYRA_ECHO_SERVER=", echo);
      take("VEYRA_LEGACY_SERVER=", legacy);
      take("VEYRA_API_PROXY=", proxy);
    }
    port = std::stoi(echo.substr(echo.rfind(':') + 1));
  }
  std::string echo, legacy, proxy;
  int port = 0;

 private:
  std::unique_ptr<Child> child_;
};

// veyra-host with its own HOME and server settings; answers are matched to requests by id.
class Host {
 public:
  Host(const std::string& home, const std::string& echo, const std::string& legacy,
       const std::string& proxy)
      : child_({program("VEYRA_HOST_BIN", "veyra-host")}, {{"HOME", home},
                                                           {"VEYRA_ECHO_SERVER", echo},
                                                           {"VEYRA_LEGACY_SERVER", legacy},
                                                           {"VEYRA_API_PROXY", proxy}}) {
    reader_ = std::thread([this] {
      while (auto line = child_.read_line(std::chrono::hours(1))) {
        SortedJson j = SortedJson::parse(*line, nullptr, false);
        std::lock_guard lk(mu_);
        if (j.is_object() && j.contains("id") && j["id"].is_number_integer())
          answers_[j["id"].get<long>()] = j;
        cv_.notify_all();
      }
      std::lock_guard lk(mu_);
      closed_ = true;
      cv_.notify_all();
    });
  }
  ~Host() {
    child_.stop(std::chrono::seconds(5));
    if (reader_.joinable()) reader_.join();
  }

  // Sends a request and returns its id at once.
  long send(const std::string& cmd, const SortedJson& args = SortedJson::object()) {
    long id;
    {
      std::lock_guard lk(mu_);
      id = next_id_++;
    }
    child_.write_line(SortedJson{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
  }

  // Sends one line as it is, for requests the driver's own JSON could not build.
  void send_raw(const std::string& line) { child_.write_line(line); }
  // Sends bytes as they are: part of a line, or its end.
  void send_bytes(const std::string& bytes) { child_.write_bytes(bytes); }
  pid_t pid() const { return child_.pid(); }

  // The whole answer line, or an object with "timeout" when none came in time.
  SortedJson wait(long id, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, timeout, [&] { return answers_.count(id) > 0 || closed_; });
    auto it = answers_.find(id);
    if (it == answers_.end()) return SortedJson{{"timeout", true}};
    SortedJson j = it->second;
    answers_.erase(it);
    return j;
  }

  SortedJson call(const std::string& cmd, const SortedJson& args = SortedJson::object(),
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return wait(send(cmd, args), timeout);
  }

 private:
  Child child_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<long, SortedJson> answers_;
  long next_id_ = 1;
  bool closed_ = false;
};

}  // namespace hostnet
