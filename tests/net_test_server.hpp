#pragma once
// An in-process HTTP server on 127.0.0.1 that records every request it receives.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veyra::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // as sent, percent-encoding intact
  std::string body;
  httplib::Headers headers;
  bool has(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class TestServer {
 public:
  TestServer() = default;
  ~TestServer() {
    release();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Every handler calls this first, so the request is on record before any answer leaves.
  void record(const httplib::Request& req) {
    std::lock_guard lk(mu_);
    seen_.push_back({req.method, req.target, req.body, req.headers});
  }

  // For handlers of a test's own; they should call record() first. Register before start().
  httplib::Server& http() { return server_; }

  // Answers every method on `path` with a fixed status, body and JSON content type.
  TestServer& reply(const std::string& path, int status, std::string body) {
    auto handler = [this, status, body](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = status;
      res.set_content(body, "application/json");
    };
    server_.Get(path, handler);
    server_.Post(path, handler);
    server_.Delete(path, handler);
    return *this;
  }

  // Holds every request on `path` until release() or the test ends, then answers 200 `{}`.
  TestServer& stall(const std::string& path) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::seconds(90), [this] { return released_; });
      res.set_content("{}", "application/json");
    };
    server_.Get(path, handler);
    server_.Post(path, handler);
    server_.Delete(path, handler);
    return *this;
  }

  // Answers after `delay`: for proving that a limit is longer than that.
  TestServer& delayed(const std::string& path, std::chrono::milliseconds delay, std::string body) {
    auto handler = [this, delay, body](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::this_thread::sleep_for(delay);
      res.set_content(body, "application/json");
    };
    server_.Post(path, handler);
    return *this;
  }

  // Anything not registered is recorded and answered 404.
  // Promises 100 bytes of body, sends 10, then drops the connection.
  TestServer& truncated(const std::string& path, int status) {
    auto handler = [this, status](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = status;
      res.set_content_provider(100, "application/json",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write("{\"partial\"", 10);
                                 return offset == 0;
                               });
    };
    server_.Get(path, handler);
    server_.Post(path, handler);
    return *this;
  }

  void start() {
    auto missing = [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 404;
    };
    server_.Get(".*", missing);
    server_.Post(".*", missing);
    server_.Delete(".*", missing);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void release() {
    {
      std::lock_guard lk(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lk(mu_);
    return seen_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<SeenRequest> seen_;
};

// A loopback address where nothing listens.
inline std::string closed_port_url() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// Elapsed wall time of `f`.
template <class F>
std::chrono::milliseconds timed(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               t0);
}

}  // namespace veyra::testing
