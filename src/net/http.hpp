#pragma once
// One small HTTP layer: a fresh connection per request, a total time limit, nothing shared.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.hpp"

namespace veyra::net {

enum class Method { Get, Post, Delete };

// Lets another thread end a request under way: the transfer stops at once (the connection is
// closed) and send fails with Stage::Cancelled. Cancelling before the request starts stops it
// before it connects. One signal serves one request at a time.
class CancelSignal {
 public:
  void cancel();
  bool cancelled() const;

  // For send: the transfer's wake-up while it runs, or nullptr.
  void attach(void* multi);
  void detach();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  void* multi_ = nullptr;
};

enum class BodyMode {
  Keep,     // read the whole body
  Discard,  // stop once the head has arrived; the body is never read
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent for POST
  // Whole exchange: connect, send, wait, read. Empty means no limit.
  std::optional<std::chrono::milliseconds> timeout;
  BodyMode body_mode = BodyMode::Keep;
  // Never through a proxy named in the environment: for addresses that must stay on this machine.
  bool no_proxy = false;
  // When set, cancelling it ends the request.
  CancelSignal* cancel = nullptr;
};

struct Response {
  long status = 0;
  std::string body;
  // Set when the head arrived but the body could not be read to the end (reset, time limit).
  std::optional<std::string> body_error;
};

struct Failure {
  enum class Stage {
    Client,     // the client could not be created
    Transport,  // no answer: bad URL, no connection, TLS failure, time limit
    Cancelled,  // the request's CancelSignal ended it
  };
  Stage stage;
  std::string description;
};

// Never throws. Plain http and https only; TLS peers are always verified.
Result<Response, Failure> send(const Request& request) noexcept;

// "404 Not Found", "529 <unknown status code>".
std::string status_line(long code);
// The standard reason phrase, or nothing for a code without one.
std::optional<std::string_view> reason_phrase(long code);

// Encodes everything but unreserved characters, so the result is exactly one path segment.
std::string percent_encode_segment(std::string_view segment);

// Invalid UTF-8 sequences become U+FFFD, so server text can travel inside a JSON string.
std::string utf8_lossy(std::string_view bytes);

bool is_2xx(long status);

// A server address on this machine: http or https to 127.0.0.1, [::1] or localhost, with a port
// and a path but no user, query or fragment. Answers "scheme://host[:port][/path]" without a
// trailing "/", or why it is refused. "127.0.0.1:8080" reads as http.
Result<std::string, std::string> loopback_base_url(std::string_view address);

}  // namespace veyra::net
