#pragma once
// The three stand-in services (echo, capsule delivery, model proxy) and their control endpoint.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "readings.hpp"

namespace devsvc {

enum class Fence { Never, Always, Alternate };

struct Options {
  std::string host = "127.0.0.1";
  int echo_port = 8910;
  int capsule_port = 8910;
  int proxy_port = 8910;
  int local_port = 8910;                 // the OpenAI-compatible local model server
  std::uint32_t limit = 20;              // readings per window
  std::uint64_t window_seconds = 86400;  // allowance window
  unsigned delay_ms = 0;                 // before every service answer
  std::string data_file;                 // empty: memory only
  Fence fence = Fence::Alternate;
  std::size_t feed_size = 50;
  unsigned broken_json = 0;  // local replies that come back as broken JSON before good ones
  bool verbose = false;
};

// The one model the local stand-in serves.
inline constexpr const char* kLocalModelId = "veyra-stand-in";

// Time seams so tests can move "now" and "today".
struct Clock {
  std::function<std::int64_t()> now_seconds;  // UTC seconds since 1970
  std::function<std::string()> today;         // local day key YYYY-MM-DD
  static Clock system();
};

// A failure armed through the control endpoint.
struct Failure {
  std::string target;  // mirror dream float voice reading usage echo feed store status cancel
  std::string with;    // status not_json no_text invalid_json empty slow
  int status = 500;
  std::optional<std::string> body;
  unsigned delay_ms = 0;
  unsigned remaining = 1;
};

struct Echo {
  std::string id, fragment, posted_hour;
  std::optional<std::string> full;
};

struct Capsule {
  std::string id, client_id;
  std::string ciphertext_b64, nonce_b64, server_key_half_b64, link_key_half_b64;
  std::optional<std::string> release_date;
  Json recipients = Json::array();
  std::string sender_label;
  std::optional<std::string> media_type, media_mime;
  std::optional<std::int64_t> duration_seconds;
  std::int64_t stored_at = 0;
  bool cancelled = false;
  bool opened = false;
};

struct RequestRecord {
  std::string method, path;
  std::vector<std::string> header_names;  // names only: values may hold secrets
  std::size_t body_bytes = 0;
};

// Strict base64url without padding; nullopt on any other character, padding or length.
std::optional<std::string> b64url_decode(std::string_view text);
std::string b64url_encode(std::string_view bytes);

class Services {
 public:
  explicit Services(Options opts, Clock clock = Clock::system());

  // Reads the data file when one is set; a file that exists but cannot be read is an error.
  std::optional<std::string> load();
  // Writes the data file once, so a path that cannot be written stops the start, not a later share.
  std::optional<std::string> check_writable();

  // Registers the routes of each service on a server; control goes on every server.
  void mount_echo(httplib::Server& s);
  void mount_capsule(httplib::Server& s);
  void mount_proxy(httplib::Server& s);
  // An OpenAI-compatible model server as the usual local ones are: /v1/models,
  // /v1/chat/completions.
  void mount_local(httplib::Server& s);
  void mount_control(httplib::Server& s);

  // Wakes every delayed answer so the servers can stop at once.
  void shutdown();

  const Options& options() const { return opts_; }

 private:
  using Req = httplib::Request;
  using Res = httplib::Response;

  void echo_submit(const Req&, Res&);
  void echo_feed(const Req&, Res&);
  void capsule_store(const Req&, Res&);
  void capsule_cancel(const Req&, Res&);
  void capsule_status(const Req&, Res&);
  void capsule_open(const Req&, Res&);
  void messages(const Req&, Res&);
  void usage(const Req&, Res&);
  void local_models(const Req&, Res&);
  void local_chat(const Req&, Res&);
  void control_post(const Req&, Res&);
  void control_get(const Req&, Res&);

  // Common start of every service answer: records the request, waits, applies an armed failure.
  // Returns true when the answer has been written already.
  bool prelude(const Req& req, Res& res, const std::string& target, bool proxy_shape);
  std::optional<Failure> take_failure(const std::string& target);
  void sleep_ms(unsigned ms);
  void record(const Req& req);
  Json usage_json(std::int64_t now);
  bool delivered(const Capsule& c) const;
  bool save_locked();

  Options opts_;
  Clock clock_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Echo> echoes_;
  std::vector<Capsule> capsules_;
  std::deque<Failure> failures_;
  std::deque<RequestRecord> requests_;
  unsigned delay_ms_ = 0;
  std::uint32_t limit_ = 0;
  std::uint32_t used_ = 0;
  std::optional<std::int64_t> window_start_;
  std::uint64_t readings_served_ = 0;
  std::uint64_t proxy_busy_us_ = 0;  // time spent making readings, for the benchmark's baseline
  std::uint64_t fence_counter_ = 0;
  std::uint64_t next_message_ = 1;
  unsigned broken_json_ = 0;
  std::uint64_t local_served_ = 0;
  std::uint64_t local_busy_us_ = 0;
  Json last_reading_;  // kind and user message of the last reading asked for, so tests can see what
                       // left the app
};

}  // namespace devsvc
