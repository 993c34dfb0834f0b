#include "services.hpp"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace devsvc {

namespace {

// Two halves of 16 bytes make up the 32-byte XChaCha20-Poly1305 key that open_capsule() assembles.
constexpr std::size_t kKeyHalf = 16;
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// record() drops the oldest entries beyond this many, so the log that control_get() returns stays
// bounded.
constexpr std::size_t kRequestLog = 100;

void reply_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // The replace handler turns invalid UTF-8 into the replacement character. With the default
  // handler dump() would throw on such bytes, and replies can carry text taken from the request.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
  reply_json(res, status, Json{{"error", message}});
}

// The Messages API's error form, so the backend's "anthropic <status>: <body>" shows something
// familiar.
void reply_api_error(httplib::Response& res, int status, const std::string& type,
                     const std::string& message) {
  // Json is an ordered_json, so keys go out in the order they are assigned here, with "type"
  // first.
  Json body = Json::object();
  body["type"] = "error";
  body["error"] = Json{{"type", type}, {"message", message}};
  reply_json(res, status, body);
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Reading each byte as unsigned char keeps the shift and the mask in 0 to 15; a negative char
  // would index outside digits. The byte 0xA7 becomes "a7", so the result has twice as many
  // characters as bytes asked for.
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Accepts exactly ten characters with dashes at positions 4 and 7, then range-checks month and
// day. The fixed, zero-padded width matters beyond this check: delivered() compares day keys as
// plain strings.
bool is_day_key(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  // The digit loop has already passed, so std::stoi cannot throw on these two-character pieces.
  int month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Rounds down to the hour in UTC by printing literal zeros for minutes and seconds: 5400 seconds
// past the epoch gives an hour of 01:00:00, not 01:30:00.
std::string posted_hour(std::int64_t now) {
  std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:00:00Z", &tm);
  return buf;
}

// Null and every other non-string type become nullopt without an error, so a caller that wants to
// reject wrong types has to check first, as echo_submit() and capsule_store() do.
std::optional<std::string> opt_string(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  return std::nullopt;
}

// The stored form of a capsule, read back by capsule_from_json(); a field added here needs its
// counterpart there or it is lost on restart. A missing release date is written as null, while the
// three media fields are left out altogether when unset.
Json capsule_to_json(const Capsule& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["client_id"] = c.client_id;
  j["ciphertext_b64"] = c.ciphertext_b64;
  j["nonce_b64"] = c.nonce_b64;
  j["server_key_half_b64"] = c.server_key_half_b64;
  j["link_key_half_b64"] = c.link_key_half_b64;
  j["release_date"] = c.release_date ? Json(*c.release_date) : Json(nullptr);
  j["recipients"] = c.recipients;
  j["sender_label"] = c.sender_label;
  if (c.media_type) j["media_type"] = *c.media_type;
  if (c.media_mime) j["media_mime"] = *c.media_mime;
  if (c.duration_seconds) j["duration_seconds"] = *c.duration_seconds;
  j["stored_at"] = c.stored_at;
  j["cancelled"] = c.cancelled;
  j["opened"] = c.opened;
  return j;
}

// The id, client id and the four encoded binary fields are required: at() throws when one is
// missing, and load() turns that into its error message. The rest fall back to a default when
// absent.
Capsule capsule_from_json(const Json& j) {
  Capsule c;
  c.id = j.at("id").get<std::string>();
  c.client_id = j.at("client_id").get<std::string>();
  c.ciphertext_b64 = j.at("ciphertext_b64").get<std::string>();
  c.nonce_b64 = j.at("nonce_b64").get<std::string>();
  c.server_key_half_b64 = j.at("server_key_half_b64").get<std::string>();
  c.link_key_half_b64 = j.at("link_key_half_b64").get<std::string>();
  c.release_date = opt_string(j.value("release_date", Json(nullptr)));
  c.recipients = j.value("recipients", Json::array());
  c.sender_label = j.value("sender_label", std::string());
  c.media_type = opt_string(j.value("media_type", Json(nullptr)));
  c.media_mime = opt_string(j.value("media_mime", Json(nullptr)));
  if (j.contains("duration_seconds"))
    c.duration_seconds = j.at("duration_seconds").get<std::int64_t>();
  c.stored_at = j.value("stored_at", std::int64_t{0});
  c.cancelled = j.value("cancelled", false);
  c.opened = j.value("opened", false);
  return c;
}

// Joins the halves (server half first) and opens the sealed bytes; the key never outlives the call.
std::optional<std::string> open_capsule(const std::string& sealed, const std::string& nonce,
                                        const std::string& server_half,
                                        const std::string& link_half) {
  // These sizes are checked before anything is copied: the halves have to fill the key buffer
  // exactly, and a sealed text shorter than the tag would make the subtraction for the plaintext
  // size wrap around.
  if (nonce.size() != kNonce || server_half.size() != kKeyHalf || link_half.size() != kKeyHalf ||
      sealed.size() < kTag)
    return std::nullopt;
  unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
  std::copy(server_half.begin(), server_half.end(), key);
  std::copy(link_half.begin(), link_half.end(), key + kKeyHalf);
  // The sealed bytes are the ciphertext with its tag appended, so 40 sealed bytes hold 24 bytes of
  // text. Exactly 16 sealed bytes are valid too and open to an empty string.
  std::string plain(sealed.size() - kTag, '\0');
  unsigned long long plain_len = 0;
  // No associated data is passed, so the sender has to seal without any as well; otherwise the tag
  // check fails even with the right key and nonce.
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain.data()), &plain_len, nullptr,
      reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(), nullptr, 0,
      reinterpret_cast<const unsigned char*>(nonce.data()), key);
  // Wiped before the result is looked at, so the success and failure paths both clear the key.
  sodium_memzero(key, sizeof key);
  if (rc != 0) {
    sodium_memzero(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(plain_len);
  return plain;
}

std::string wrap_fence(const std::string& text) { return "```json\n" + text + "\n```"; }

// Takes whole numbers from zero up and rejects negatives, strings and fractions, even 3.0. The
// parser stores a non-negative integer as unsigned, but a value built in code from an int, such as
// the Json(1) default in control_post(), is stored as signed and needs the second test.
std::optional<std::uint64_t> as_uint(const Json& j) {
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer() && j.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(j.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> b64url_decode(std::string_view text) {
  // Room for the decoded bytes plus a little slack for the rounded-down division: 22 characters
  // give 16 + 3 = 19 bytes of buffer for a 16-byte key half. The real length comes back in len and
  // trims the string below.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  // libsodium stops quietly at a "=" when given an end pointer; strictness is ours.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

// Unpadded URL-safe base64, the same variant that b64url_decode() reads.
std::string b64url_encode(std::string_view bytes) {
  // The length macro counts the terminating NUL: 16 bytes need 22 characters, so the buffer is 23
  // long. The resize to strlen drops that NUL again.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The two callables use different zones. now_seconds counts from the epoch and drives posted
// hours, storage times and the usage window; today is the machine's local calendar day and decides
// when a capsule is due.
Clock Clock::system() {
  Clock c;
  c.now_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  c.today = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return std::string(buf);
  };
  return c;
}

// delay_ms_, limit_ and broken_json_ are working copies that control_post() may change, while
// opts_ keeps the starting values for a reset. They are read from opts_ because the parameter has
// been moved from by then, so opts_ has to be declared ahead of them in the class.
Services::Services(Options opts, Clock clock)
    : opts_(std::move(opts)),
      clock_(std::move(clock)),
      delay_ms_(opts_.delay_ms),
      limit_(opts_.limit),
      broken_json_(opts_.broken_json) {}

// ---- persistence -------------------------------------------------------------

std::optional<std::string> Services::load() {
  // The return value is an error message, so nullopt means success. Running without a data file,
  // or with a path that does not exist yet, counts as success and starts empty.
  if (opts_.data_file.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(opts_.data_file, ec)) return std::nullopt;
  std::ifstream in(opts_.data_file, std::ios::binary);
  if (!in) return "cannot read " + opts_.data_file;
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions turned off the parser returns a discarded value for bad input, which the next
  // test reports together with valid JSON that is not an object.
  Json doc = Json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return opts_.data_file + " is not a dev-services data file (not a JSON object)";
  try {
    // Entries are appended to the lists without clearing them first, so a second call would
    // duplicate everything. Missing "echoes" or "capsules" keys read as empty arrays.
    std::lock_guard lk(mu_);
    for (const auto& e : doc.value("echoes", Json::array())) {
      Echo echo{e.at("id").get<std::string>(), e.at("fragment").get<std::string>(),
                e.at("posted_hour").get<std::string>(), opt_string(e.value("full", Json(nullptr)))};
      echoes_.push_back(std::move(echo));
    }
    for (const auto& c : doc.value("capsules", Json::array()))
      capsules_.push_back(capsule_from_json(c));
  } catch (const std::exception& e) {
    return opts_.data_file + " is not a dev-services data file: " + e.what();
  }
  return std::nullopt;
}

// Tests writability by really saving the current state. Called before load(), it would replace an
// existing file with empty lists. As in load(), a value means an error and nullopt means success.
std::optional<std::string> Services::check_writable() {
  std::lock_guard lk(mu_);
  if (!save_locked()) return "cannot write the data file " + opts_.data_file;
  return std::nullopt;
}

// The caller must hold mu_, since both lists are read here and two saves at once would share one
// temporary file. The whole state is rewritten each time. With no data file configured there is
// nothing to do, which counts as success.
bool Services::save_locked() {
  if (opts_.data_file.empty()) return true;
  Json doc = Json::object();
  doc["version"] = 1;
  Json echoes = Json::array();
  for (const auto& e : echoes_)
    echoes.push_back(Json{{"id", e.id},
                          {"fragment", e.fragment},
                          {"full", e.full ? Json(*e.full) : Json(nullptr)},
                          {"posted_hour", e.posted_hour}});
  doc["echoes"] = echoes;
  Json caps = Json::array();
  for (const auto& c : capsules_) caps.push_back(capsule_to_json(c));
  doc["capsules"] = caps;
  std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // Written beside the target and renamed over it: a crash leaves the old file or the new one.
  std::string tmp = opts_.data_file + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::cerr << "veyra-dev-services: cannot write " << tmp << "\n";
    return false;
  }
  ::fchmod(fileno(f), 0600);  // capsules hold both key halves
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // ok stands last in the chain so that the flush and sync are still attempted after a short
  // write. The fsync puts the contents on disk before the rename makes them the current file.
  ok = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0 && ok;
  // fclose comes first in the expression so the handle is closed whatever happened before, and a
  // write error that surfaces only on closing still counts.
  ok = std::fclose(f) == 0 && ok;
  // The rename runs only when every write step succeeded; otherwise the temporary file is removed
  // and the previous data file stays as it was.
  if (!ok || std::rename(tmp.c_str(), opts_.data_file.c_str()) != 0) {
    std::remove(tmp.c_str());
    std::cerr << "veyra-dev-services: cannot write " << opts_.data_file << "\n";
    return false;
  }
  return true;
}

// ---- shared plumbing ---------------------------------------------------------

void Services::shutdown() {
  // stopping_ is set under the same mutex that sleep_ms() waits with, so a sleeper cannot check
  // the flag, miss the notification and then sleep its full time.
  std::lock_guard lk(mu_);
  stopping_ = true;
  wake_.notify_all();
}

// A sleep that shutdown() can cut short. The predicate ignores spurious wake-ups and is tested
// before waiting, so once stopping_ is set later calls return at once. mu_ is released during the
// wait, so other requests go on. It locks mu_ itself; do not call it with the lock held.
void Services::sleep_ms(unsigned ms) {
  if (ms == 0) return;
  std::unique_lock lk(mu_);
  wake_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

// Keeps the method, path, header names and body size, but no header values and no body text. The
// entry is built before locking, so mu_ is held only for the queue update.
void Services::record(const Req& req) {
  RequestRecord r{req.method, req.path, {}, req.body.size()};
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Header names are case-insensitive and may repeat, so they are lower-cased before the search:
    // "Accept" and "accept" end up as one entry.
    if (std::find(r.header_names.begin(), r.header_names.end(), lower) == r.header_names.end())
      r.header_names.push_back(lower);
  }
  std::sort(r.header_names.begin(), r.header_names.end());
  std::lock_guard lk(mu_);
  requests_.push_back(std::move(r));
  while (requests_.size() > kRequestLog) requests_.pop_front();
}

// Uses up one count of the first queued failure that fits. The target "reading" fits all four
// reading kinds. With "reading" (count 2) queued ahead of "mirror" (count 1), two mirror requests
// take the first entry and the third takes the second.
std::optional<Failure> Services::take_failure(const std::string& target) {
  std::lock_guard lk(mu_);
  auto readings = {"mirror", "dream", "float", "voice"};
  bool is_reading = std::find(readings.begin(), readings.end(), target) != readings.end();
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->target == target || (is_reading && it->target == "reading")) {
      // Copied before the count goes down, because erase() invalidates the iterator. Decrementing
      // to exactly zero relies on the count starting at 1 or more, which control_post() enforces.
      Failure f = *it;
      if (--it->remaining == 0) failures_.erase(it);
      return f;
    }
  }
  return std::nullopt;
}

// Returns true when it has already written the response, and the handler must then return without
// touching it. False means carry on as normal. proxy_shape selects the Messages API's error form
// and enables the two modes that imitate its reply body.
bool Services::prelude(const Req&, Res& res, const std::string& target, bool proxy_shape) {
  unsigned delay;
  {
    // The delay is copied in its own scope because sleep_ms() takes mu_ again.
    std::lock_guard lk(mu_);
    delay = delay_ms_;
  }
  sleep_ms(delay);
  auto f = take_failure(target);
  if (!f) return false;
  // A slow answer is not a failed one: after the extra wait, which adds to the general delay, the
  // handler goes on to its usual reply.
  if (f->with == "slow") {
    sleep_ms(f->delay_ms);
    return false;
  }
  if (f->with == "not_json") {
    res.status = 200;
    res.set_content(f->body.value_or("<html>this is not json</html>"), "text/html");
  } else if (f->with == "empty") {
    // An empty body goes out with a success status. A queued 204 is kept, but anything outside 200
    // to 299, including control_post()'s default of 500, becomes 200.
    res.status = f->status >= 200 && f->status < 300 ? f->status : 200;
    res.set_content("", "application/json");
  } else if (f->with == "no_text" && proxy_shape) {
    // A well-formed message whose content list is empty. On routes without the proxy shape this
    // mode and "invalid_json" fall through to the plain failure branches below, which use the
    // queued status.
    reply_json(res, 200, Json{{"content", Json::array()}, {"stop_reason", "end_turn"}});
  } else if (f->with == "invalid_json" && proxy_shape) {
    Json body = Json::object();
    body["type"] = "message";
    body["role"] = "assistant";
    body["content"] = Json::array({Json{
        {"type", "text"}, {"text", f->body.value_or("Here is your reading: {\"unfinished\": ")}}});
    // The envelope itself is valid JSON with status 200; only the text inside it is cut off, so
    // the client fails at its second parse and not its first.
    reply_json(res, 200, body);
  } else if (f->body) {
    // A caller-supplied body is sent as it is with the queued status, in place of the generated
    // error message.
    res.status = f->status;
    res.set_content(*f->body, "application/json");
  } else if (proxy_shape) {
    reply_api_error(res, f->status, "api_error", "dev-services: " + target + " failed on purpose");
  } else {
    reply_error(res, f->status, "dev-services: " + target + " failed on purpose");
  }
  if (opts_.verbose)
    std::cerr << "veyra-dev-services: " << target << " failed on purpose (" << f->with << ")\n";
  return true;
}

// ---- echo server -------------------------------------------------------------

void Services::mount_echo(httplib::Server& s) {
  s.Post("/v1/echo/submit-unauthenticated", [this](const Req& q, Res& r) { echo_submit(q, r); });
  s.Get("/v1/echo/feed", [this](const Req& q, Res& r) { echo_feed(q, r); });
}

void Services::echo_submit(const Req& req, Res& res) {
  record(req);
  // Runs before the body is parsed, so a queued "echo" failure is used up even by a malformed
  // request.
  if (prelude(req, res, "echo", false)) return;
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return reply_error(res, 400, "body must be a JSON object");
  if (!body.contains("essence") || !body["essence"].is_string())
    return reply_error(res, 400, "essence must be a string");
  // An absent "full" and an explicit null mean the same; any other non-string is refused instead
  // of being dropped quietly by opt_string().
  const Json full = body.value("full", Json(nullptr));
  if (!full.is_null() && !full.is_string())
    return reply_error(res, 400, "full must be a string or null");
  std::string essence = body["essence"].get<std::string>();
  // An essence of spaces, tabs and line breaks counts as empty, but one that passes is stored
  // untrimmed.
  if (essence.find_first_not_of(" \t\r\n") == std::string::npos)
    return reply_error(res, 400, "essence is empty");

  // Six random bytes give twelve hex digits in the id. The time is kept only to the hour.
  Echo e{"echo-" + random_hex(6), essence, posted_hour(clock_.now_seconds()), opt_string(full)};
  std::lock_guard lk(mu_);
  echoes_.push_back(e);
  save_locked();
  reply_json(res, 201, Json{{"id", e.id}, {"posted_hour", e.posted_hour}});
}

// The full text is left out of each item, so an echo that has one still shows only its fragment.
// With no echoes the reply is an empty array.
void Services::echo_feed(const Req& req, Res& res) {
  record(req);
  if (prelude(req, res, "feed", false)) return;
  Json feed = Json::array();
  std::lock_guard lk(mu_);
  // Newest first, the last few only, as a public river would show them.
  for (auto it = echoes_.rbegin(); it != echoes_.rend() && feed.size() < opts_.feed_size; ++it) {
    Json item = Json::object();
    item["id"] = it->id;
    item["fragment"] = it->fragment;
    item["posted_hour"] = it->posted_hour;
    feed.push_back(item);
  }
  reply_json(res, 200, feed);
}

// ---- capsule delivery server ---------------------------------------------------

void Services::mount_capsule(httplib::Server& s) {
  s.Post("/v1/capsule/store", [this](const Req& q, Res& r) { capsule_store(q, r); });
  // The captured rest of the path reaches the handler as req.matches[1]; index 0 would be the
  // whole path.
  s.Delete(R"(/v1/capsule/cancel/(.+))", [this](const Req& q, Res& r) { capsule_cancel(q, r); });
  s.Post("/v1/capsule/status", [this](const Req& q, Res& r) { capsule_status(q, r); });
  s.Get(R"(/v1/capsule/open/(.+))", [this](const Req& q, Res& r) { capsule_open(q, r); });
}

// Delivery is worked out on each call and never stored, so a capsule becomes delivered when the
// local day changes. Zero-padded year-month-day strings sort in date order, which makes the text
// comparison valid: day 09 sorts before day 10. A capsule with no release date, or a cancelled
// one, is never delivered.
bool Services::delivered(const Capsule& c) const {
  // Due on its release day (local), so "release now" with today's date is delivered at once.
  return !c.cancelled && c.release_date && *c.release_date <= clock_.today();
}

// Checks go from cheap to costly: field types, then base64 and lengths, all answered with 400,
// then a trial opening answered with 422. Nothing is stored until all of them pass.
void Services::capsule_store(const Req& req, Res& res) {
  record(req);
  if (prelude(req, res, "store", false)) return;
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return reply_error(res, 400, "body must be a JSON object");
  // Later lines read these fields with get<std::string>(), which throws on a wrong type, so the
  // loop has to come first.
  for (const char* key : {"client_id", "ciphertext_b64", "nonce_b64", "server_key_half_b64",
                          "link_key_half_b64", "sender_label"})
    if (!body.contains(key) || !body[key].is_string())
      return reply_error(res, 400, std::string(key) + " must be a string");
  if (body["client_id"].get<std::string>().empty())
    return reply_error(res, 400, "client_id is empty");
  const Json release = body.value("release_date", Json(nullptr));
  // The type test comes before get() for the same reason, since a number here would otherwise
  // throw.
  if (!release.is_null() && !(release.is_string() && is_day_key(release.get<std::string>())))
    return reply_error(res, 400, "release_date must be a day key (YYYY-MM-DD) or null");
  if (!body.contains("recipients") || !body["recipients"].is_array() || body["recipients"].empty())
    return reply_error(res, 400, "recipients must be a non-empty array");
  for (const auto& r : body["recipients"]) {
    if (!r.is_object() || !r.contains("email") || !r["email"].is_string())
      return reply_error(res, 400, "every recipient needs an email string");
    if (r.contains("name") && !r["name"].is_null() && !r["name"].is_string())
      return reply_error(res, 400, "a recipient's name must be a string or null");
  }
  // The mere presence of media_type marks a recording and makes the other two media fields
  // compulsory. Without it they are neither checked nor stored.
  const bool audio = body.contains("media_type");
  if (audio) {
    if (body["media_type"] != "audio") return reply_error(res, 400, "media_type must be \"audio\"");
    if (!body.contains("media_mime") || !body["media_mime"].is_string())
      return reply_error(res, 400, "media_mime must be a string");
    if (!body.contains("duration_seconds") || !body["duration_seconds"].is_number_integer())
      return reply_error(res, 400, "duration_seconds must be an integer");
  }

  auto sealed = b64url_decode(body["ciphertext_b64"].get<std::string>());
  auto nonce = b64url_decode(body["nonce_b64"].get<std::string>());
  auto server_half = b64url_decode(body["server_key_half_b64"].get<std::string>());
  auto link_half = b64url_decode(body["link_key_half_b64"].get<std::string>());
  if (!sealed || !nonce || !server_half || !link_half)
    return reply_error(res, 400, "binary fields must be base64url without padding");
  if (nonce->size() != kNonce) return reply_error(res, 400, "nonce must be 24 bytes");
  if (server_half->size() != kKeyHalf || link_half->size() != kKeyHalf)
    return reply_error(res, 400, "each key half must be 16 bytes");
  // Proves that the halves, nonce and ciphertext belong together while the sender can still be
  // told. Otherwise a mismatch would surface only when a recipient tried to open the capsule.
  auto plain = open_capsule(*sealed, *nonce, *server_half, *link_half);
  if (!plain) return reply_error(res, 422, "the key halves do not open the ciphertext");
  const bool empty_plain = plain->empty();
  // The trial plaintext is needed only to learn whether it is empty, so it is wiped and not kept.
  sodium_memzero(plain->data(), plain->size());
  // An empty text capsule is allowed; only a recording has to contain something.
  if (audio && empty_plain) return reply_error(res, 422, "the recording is empty");

  Capsule c;
  c.client_id = body["client_id"].get<std::string>();
  c.ciphertext_b64 = body["ciphertext_b64"].get<std::string>();
  c.nonce_b64 = body["nonce_b64"].get<std::string>();
  c.server_key_half_b64 = body["server_key_half_b64"].get<std::string>();
  c.link_key_half_b64 = body["link_key_half_b64"].get<std::string>();
  c.release_date = opt_string(release);
  c.recipients = Json::array();
  // Only email and name are copied, so extra recipient fields are dropped. A missing name is
  // stored as null, giving each entry the same two keys.
  for (const auto& r : body["recipients"])
    c.recipients.push_back(Json{{"email", r["email"]}, {"name", r.value("name", Json(nullptr))}});
  c.sender_label = body["sender_label"].get<std::string>();
  if (audio) {
    c.media_type = "audio";
    c.media_mime = body["media_mime"].get<std::string>();
    c.duration_seconds = body["duration_seconds"].get<std::int64_t>();
  }
  c.stored_at = clock_.now_seconds();

  // Taken only now, so decoding and decrypting do not hold up other requests.
  std::lock_guard lk(mu_);
  // An edited letter comes back under the same client id: it replaces the old capsule and keeps its
  // id.
  auto it = std::find_if(capsules_.begin(), capsules_.end(),
                         [&](const Capsule& k) { return k.client_id == c.client_id; });
  if (it != capsules_.end()) {
    // Keeping the id means that links and status queries made for the earlier version still find
    // this capsule.
    c.id = it->id;
    *it = c;
  } else {
    c.id = "cap-" + random_hex(8);
    capsules_.push_back(c);
  }
  save_locked();
  Json reply = Json::object();
  reply["id"] = c.id;
  reply["client_id"] = c.client_id;
  // Depends only on whether a date is set. A capsule dated today is answered as "scheduled"
  // although delivered() is already true for it.
  reply["status"] = c.release_date ? "scheduled" : "held";
  reply_json(res, 201, reply);
}

// The path may carry the server's id or the client's own; the server id is tried first and wins if
// both match. Cancelling twice succeeds both times, because delivered() is false for a cancelled
// capsule.
void Services::capsule_cancel(const Req& req, Res& res) {
  record(req);
  if (prelude(req, res, "cancel", false)) return;
  const std::string id = req.matches[1];
  std::lock_guard lk(mu_);
  auto it = std::find_if(capsules_.begin(), capsules_.end(),
                         [&](const Capsule& c) { return c.id == id; });
  if (it == capsules_.end())
    it = std::find_if(capsules_.begin(), capsules_.end(),
                      [&](const Capsule& c) { return c.client_id == id; });
  if (it == capsules_.end()) return reply_error(res, 404, "no capsule with that id");
  if (delivered(*it)) return reply_error(res, 409, "already delivered");
  // The capsule is marked and not erased, so capsule_status() can still report it, while
  // capsule_open() treats it as unknown.
  it->cancelled = true;
  save_locked();
  reply_json(res, 200, Json{{"id", it->id}, {"cancelled", true}});
}

void Services::capsule_status(const Req& req, Res& res) {
  record(req);
  if (prelude(req, res, "status", false)) return;
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("ids") || !body["ids"].is_array())
    return reply_error(res, 400, "body must be an object with an ids array");
  Json list = Json::array();
  std::lock_guard lk(mu_);
  for (const auto& id : body["ids"]) {
    // One id that is not a string rejects the whole request, and the items gathered so far are
    // discarded.
    if (!id.is_string()) return reply_error(res, 400, "ids must be strings");
    auto it = std::find_if(capsules_.begin(), capsules_.end(),
                           [&](const Capsule& c) { return c.id == id; });
    if (it == capsules_.end()) continue;  // unknown ids are left out
    Json item = Json::object();
    item["id"] = it->id;
    item["delivered"] = delivered(*it);
    item["any_opened"] = it->opened;
    item["cancelled"] = it->cancelled;
    item["release_date"] = it->release_date ? Json(*it->release_date) : Json(nullptr);
    list.push_back(item);
  }
  reply_json(res, 200, Json{{"capsules", list}});
}

// What a recipient's link would do: the link half from the link, the server half from here.
void Services::capsule_open(const Req& req, Res& res) {
  record(req);
  const std::string id = req.matches[1];
  // A missing parameter gives an empty string, which then fails the length test against a
  // 22-character key half.
  const std::string link = req.get_param_value("link");
  Capsule c;
  {
    std::lock_guard lk(mu_);
    auto it = std::find_if(capsules_.begin(), capsules_.end(),
                           [&](const Capsule& k) { return k.id == id; });
    // A cancelled capsule gets the same 404 as an unknown id.
    if (it == capsules_.end() || it->cancelled)
      return reply_error(res, 404, "no capsule with that id");
    // Works on a copy so that mu_ is free during decryption.
    c = *it;
  }
  // The lengths are compared first because sodium_memcmp() reads the same number of bytes from
  // both sides. It takes the same time wherever the first difference lies.
  if (link.size() != c.link_key_half_b64.size() ||
      sodium_memcmp(link.data(), c.link_key_half_b64.data(), link.size()) != 0)
    return reply_error(res, 403, "this link does not open that capsule");
  // Tested after the link, so only a caller holding the matching half learns that the capsule
  // exists but is not due yet.
  if (!delivered(c)) return reply_error(res, 403, "not released yet");
  auto plain = open_capsule(*b64url_decode(c.ciphertext_b64), *b64url_decode(c.nonce_b64),
                            *b64url_decode(c.server_key_half_b64), *b64url_decode(link));
  if (!plain) return reply_error(res, 500, "stored capsule does not open");
  {
    std::lock_guard lk(mu_);
    // Looked up afresh, since the lock was released and the list may have been cleared or changed
    // meanwhile. The file is saved only on the first opening.
    auto it = std::find_if(capsules_.begin(), capsules_.end(),
                           [&](const Capsule& k) { return k.id == id; });
    if (it != capsules_.end() && !it->opened) {
      it->opened = true;
      save_locked();
    }
  }
  res.status = 200;
  res.set_content(*plain, c.media_mime.value_or("text/plain; charset=utf-8"));
  // Has to follow set_content(), which copies the text; wiping earlier would send zero bytes.
  sodium_memzero(plain->data(), plain->size());
}

// ---- model proxy -------------------------------------------------------------------

void Services::mount_proxy(httplib::Server& s) {
  s.Post("/v1/messages", [this](const Req& q, Res& r) { messages(q, r); });
  s.Get("/v1/usage", [this](const Req& q, Res& r) { usage(q, r); });
}

// Needs mu_ held, and is more than a read: once the window has run out it clears the window and
// the count. With a start of 1000 and a window of 300 seconds, 1299 still reports 1 second left,
// and 1300 starts over with nothing used.
Json Services::usage_json(std::int64_t now) {
  if (window_start_ && now >= *window_start_ + static_cast<std::int64_t>(opts_.window_seconds)) {
    window_start_.reset();
    used_ = 0;
  }
  // No window is open until a reading is counted, so an idle proxy reports the full window length.
  std::int64_t resets = window_start_
                            ? *window_start_ + static_cast<std::int64_t>(opts_.window_seconds) - now
                            : static_cast<std::int64_t>(opts_.window_seconds);
  Json j = Json::object();
  j["used"] = used_;
  j["limit"] = limit_;
  j["resets_in_seconds"] = std::max<std::int64_t>(resets, 0);
  j["window_seconds"] = opts_.window_seconds;
  return j;
}

void Services::usage(const Req& req, Res& res) {
  record(req);
  if (prelude(req, res, "usage", false)) return;
  std::lock_guard lk(mu_);
  reply_json(res, 200, usage_json(clock_.now_seconds()));
}

// Unlike the echo and capsule handlers, this one validates before prelude(), because the failure
// target is the reading kind and that is known only from the system prompt. A malformed request
// therefore uses up no queued failure.
void Services::messages(const Req& req, Res& res) {
  record(req);
  const auto started = std::chrono::steady_clock::now();
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return reply_api_error(res, 400, "invalid_request_error", "body: not a JSON object");
  if (!body.contains("model") || !body["model"].is_string())
    return reply_api_error(res, 400, "invalid_request_error", "model: field required");
  if (!body.contains("max_tokens") || !body["max_tokens"].is_number_integer() ||
      body["max_tokens"].get<std::int64_t>() < 1)
    return reply_api_error(res, 400, "invalid_request_error",
                           "max_tokens: a positive integer is required");
  if (!body.contains("system") || !body["system"].is_string())
    return reply_api_error(res, 400, "invalid_request_error", "system: a string is required");
  const Json& msgs = body.value("messages", Json());
  if (!msgs.is_array() || msgs.size() != 1 || !msgs[0].is_object() ||
      msgs[0].value("role", "") != "user" || !msgs[0].contains("content") ||
      !msgs[0]["content"].is_string())
    return reply_api_error(res, 400, "invalid_request_error",
                           "messages: one user message with string content is required");
  const std::string system = body["system"].get<std::string>();
  auto kind = detect_kind(system);
  if (!kind)
    return reply_api_error(res, 400, "invalid_request_error",
                           "dev-services: the system prompt carries none of the mirror, dream, "
                           "float or voice reply templates");
  {
    // Noted before prelude(), so control_get() also shows requests that were then failed on
    // purpose.
    std::lock_guard lk(mu_);
    last_reading_ = Json{{"kind", kind_name(*kind)}, {"message", msgs[0]["content"]}};
  }
  // prepared and resumed bracket prelude(), so the artificial delay can be left out of the
  // measured time.
  const auto prepared = std::chrono::steady_clock::now();
  if (prelude(req, res, kind_name(*kind), true)) return;
  const auto resumed = std::chrono::steady_clock::now();

  std::uint64_t nth;
  {
    std::lock_guard lk(mu_);
    // Called before the limit test because it rolls an expired window over; otherwise a used-up
    // allowance would never come back. A refused request does not raise the count, and a limit of
    // 0 refuses every reading.
    Json u = usage_json(clock_.now_seconds());
    if (used_ >= limit_) {
      reply_api_error(res, 429, "rate_limit_error",
                      "free allowance used up; it resets in " +
                          std::to_string(u["resets_in_seconds"].get<std::int64_t>()) + " s");
      return;
    }
    // The window begins with the first counted reading, not at fixed clock times.
    if (!window_start_) window_start_ = clock_.now_seconds();
    ++used_;
    // Counted in the same locked section as the allowance, so concurrent requests get different
    // numbers and the alternating fence keeps its rhythm.
    nth = fence_counter_++;
  }

  const std::string message = msgs[0]["content"].get<std::string>();
  const std::string passage = passage_of(message);
  Json reading;
  switch (*kind) {
    case ReadingKind::Mirror: reading = mirror_reading(passage); break;
    // Only the dream reading also needs the system prompt, since the names it answers under come
    // from the template there.
    case ReadingKind::Dream: reading = dream_reading(passage, lens_authors(system)); break;
    case ReadingKind::Float: reading = float_result(passage); break;
    case ReadingKind::Voice: reading = voice_reading(passage); break;
  }
  // The reading becomes a string of its own inside the reply, so the client has to parse twice:
  // the envelope, then this text.
  std::string text = reading.dump(2, ' ', false, Json::error_handler_t::replace);
  // Models sometimes fence their JSON anyway; alternating exercises the client's cleaning.
  if (opts_.fence == Fence::Always || (opts_.fence == Fence::Alternate && nth % 2 == 1))
    text = wrap_fence(text);

  Json reply = Json::object();
  std::uint64_t id;
  {
    std::lock_guard lk(mu_);
    // local_chat() draws from the same counter, so numbers are not shared between the two routes.
    id = next_message_++;
  }
  reply["id"] = "msg_dev_" + std::to_string(id);
  reply["type"] = "message";
  reply["role"] = "assistant";
  reply["model"] = body["model"];
  reply["content"] = Json::array({Json{{"type", "text"}, {"text", text}}});
  reply["stop_reason"] = "end_turn";
  reply["stop_sequence"] = nullptr;
  // A rough estimate of four bytes per token, plus one so that it is never zero: 400 bytes of
  // prompt and message count as 101.
  reply["usage"] = Json{{"input_tokens", (system.size() + message.size()) / 4 + 1},
                        {"output_tokens", text.size() / 4 + 1}};
  reply_json(res, 200, reply);

  const auto finished = std::chrono::steady_clock::now();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>((prepared - started) +
                                                                  (finished - resumed))
                .count();
  // Server-Timing durations are in milliseconds, so 1500 microseconds are sent as 1.5.
  res.set_header("Server-Timing", "app;dur=" + std::to_string(static_cast<double>(us) / 1000.0));
  std::lock_guard lk(mu_);
  ++readings_served_;
  proxy_busy_us_ += static_cast<std::uint64_t>(us);
  if (opts_.verbose) std::cerr << "veyra-dev-services: " << kind_name(*kind) << " reading served\n";
}

// ---- local model server (OpenAI-compatible) ------------------------------------------

void Services::mount_local(httplib::Server& s) {
  s.Get("/v1/models", [this](const Req& q, Res& r) { local_models(q, r); });
  s.Post("/v1/chat/completions", [this](const Req& q, Res& r) { local_chat(q, r); });
}

// Does not go through prelude(), so neither the set delay nor a queued failure affects the model
// list.
void Services::local_models(const Req& req, Res& res) {
  record(req);
  Json model = Json::object();
  model["id"] = kLocalModelId;
  model["object"] = "model";
  model["owned_by"] = "veyra-dev-services";
  reply_json(res, 200, Json{{"object", "list"}, {"data", Json::array({model})}});
}

// Close to messages(), but with the system prompt as the first of two messages, the OpenAI reply
// form, and no use of the allowance: used_ and limit_ play no part here.
void Services::local_chat(const Req& req, Res& res) {
  record(req);
  const auto started = std::chrono::steady_clock::now();
  auto bad = [&](const std::string& m) {
    reply_json(res, 400, Json{{"error", {{"message", m}, {"type", "invalid_request_error"}}}});
  };
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return bad("body: not a JSON object");
  if (!body.contains("model") || !body["model"].is_string())
    return bad("model: a string is required");
  if (body["model"] != kLocalModelId)
    return reply_json(
        res, 404,
        Json{{"error",
              {{"message", "model '" + body["model"].get<std::string>() + "' not found"},
               {"type", "not_found_error"}}}});
  if (body.value("stream", false) != false) return bad("stream: only false is served here");
  const Json& msgs = body.value("messages", Json());
  if (!msgs.is_array() || msgs.size() != 2 || !msgs[0].is_object() || !msgs[1].is_object() ||
      msgs[0].value("role", "") != "system" || msgs[1].value("role", "") != "user" ||
      !msgs[0].contains("content") || !msgs[0]["content"].is_string() ||
      !msgs[1].contains("content") || !msgs[1]["content"].is_string())
    return bad("messages: a system message and a user message with string content are required");
  const std::string system = msgs[0]["content"].get<std::string>();
  std::string message = msgs[1]["content"].get<std::string>();
  auto kind = detect_kind(system);
  if (!kind)
    return bad(
        "dev-services: the system prompt carries none of the mirror, dream, float or "
        "voice reply templates");
  // A second try carries the parse error after the passage; the reading is of the passage.
  if (auto retry = message.rfind("\n\nYour last reply could not be read (");
      retry != std::string::npos)
    message.resize(retry);
  {
    std::lock_guard lk(mu_);
    last_reading_ = Json{{"kind", kind_name(*kind)}, {"message", message}, {"route", "local"}};
  }
  const auto prepared = std::chrono::steady_clock::now();
  // With proxy_shape false, a queued "no_text" or "invalid_json" comes out here as a plain error
  // with its queued status. Unreadable model output on this route comes from broken_json_ instead.
  if (prelude(req, res, kind_name(*kind), false)) return;
  const auto resumed = std::chrono::steady_clock::now();

  bool broken = false;
  {
    std::lock_guard lk(mu_);
    // Consumed after prelude(), so a request failed on purpose does not use up a broken reply.
    // With the counter at 2, the next two requests that get this far are broken and the third is
    // whole.
    if (broken_json_ > 0) {
      --broken_json_;
      broken = true;
    }
  }
  std::string text;
  if (broken) {
    // Stops inside an open array, so it cannot be parsed as JSON, yet it is sent with status 200
    // and a normal finish reason.
    text = "Here is the reading you asked for: {\"" + std::string(kind_name(*kind)) + "\": [";
  } else {
    const std::string passage = passage_of(message);
    Json reading;
    switch (*kind) {
      case ReadingKind::Mirror: reading = mirror_reading(passage); break;
      case ReadingKind::Dream: reading = dream_reading(passage, lens_authors(system)); break;
      case ReadingKind::Float: reading = float_result(passage); break;
      case ReadingKind::Voice: reading = voice_reading(passage); break;
    }
    text = reading.dump(2, ' ', false, Json::error_handler_t::replace);
  }
  Json choice = Json::object();
  choice["index"] = 0;
  choice["message"] = Json{{"role", "assistant"}, {"content", text}};
  choice["finish_reason"] = "stop";
  Json reply = Json::object();
  std::uint64_t id;
  {
    std::lock_guard lk(mu_);
    id = next_message_++;
  }
  reply["id"] = "chatcmpl-dev-" + std::to_string(id);
  reply["object"] = "chat.completion";
  reply["model"] = kLocalModelId;
  reply["choices"] = Json::array({choice});
  reply["usage"] = Json{{"prompt_tokens", (system.size() + message.size()) / 4 + 1},
                        {"completion_tokens", text.size() / 4 + 1}};
  reply_json(res, 200, reply);

  const auto finished = std::chrono::steady_clock::now();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>((prepared - started) +
                                                                  (finished - resumed))
                .count();
  std::lock_guard lk(mu_);
  ++local_served_;
  local_busy_us_ += static_cast<std::uint64_t>(us);
  if (opts_.verbose)
    std::cerr << "veyra-dev-services: local " << kind_name(*kind) << " reading served"
              << (broken ? " (broken JSON)" : "") << "\n";
}

// ---- control ----------------------------------------------------------------------

void Services::mount_control(httplib::Server& s) {
  s.Post("/__control", [this](const Req& q, Res& r) { control_post(q, r); });
  s.Get("/__control", [this](const Req& q, Res& r) { control_get(q, r); });
}

// Everything is validated before mu_ is taken, so a request answered with 400 changes nothing.
// Control requests are not passed to record() and do not appear in the request log.
void Services::control_post(const Req& req, Res& res) {
  static const std::vector<std::string> targets = {"mirror",  "dream",  "float", "voice",
                                                   "reading", "usage",  "echo",  "feed",
                                                   "store",   "status", "cancel"};
  static const std::vector<std::string> modes = {"status",       "not_json", "no_text",
                                                 "invalid_json", "empty",    "slow"};
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return reply_error(res, 400, "body must be a JSON object");

  std::optional<Failure> f;
  if (body.contains("fail")) {
    if (!body["fail"].is_string() ||
        std::find(targets.begin(), targets.end(), body["fail"]) == targets.end())
      return reply_error(res, 400,
                         "fail must be one of mirror dream float voice reading usage echo feed "
                         "store status cancel");
    // From here on f marks that a failure is being queued, which also changes what delay_ms means
    // further down.
    f = Failure{};
    f->target = body["fail"].get<std::string>();
    f->with = body.value("with", std::string("status"));
    if (std::find(modes.begin(), modes.end(), f->with) == modes.end())
      return reply_error(res, 400,
                         "with must be one of status not_json no_text invalid_json empty slow");
    const Json status = body.value("status", Json(500));
    if (!status.is_number_integer() || status.get<int>() < 100 || status.get<int>() > 599)
      return reply_error(res, 400, "status must be an HTTP status code");
    f->status = status.get<int>();
    auto count = as_uint(body.value("count", Json(1)));
    if (!count || *count < 1 || *count > 1'000'000)
      return reply_error(res, 400, "count must be a positive integer");
    // The bounds above make the narrowing cast lossless, and the minimum of 1 keeps take_failure()
    // from decrementing zero.
    f->remaining = static_cast<unsigned>(*count);
    if (body.contains("body")) {
      if (!body["body"].is_string()) return reply_error(res, 400, "body must be a string");
      f->body = body["body"].get<std::string>();
    }
    auto delay = as_uint(body.value("delay_ms", Json(0)));
    if (!delay || *delay > 3'600'000)
      return reply_error(res, 400, "delay_ms must be a non-negative integer");
    f->delay_ms = static_cast<unsigned>(*delay);
  }
  for (const char* key : {"limit", "used", "delay_ms", "broken_json"}) {
    if (!body.contains(key)) continue;
    auto v = as_uint(body[key]);
    // Each of these ends up in a 32-bit or unsigned member, so larger values are refused instead
    // of being cut down.
    if (!v || *v > 0xFFFFFFFFu)
      return reply_error(res, 400, std::string(key) + " must be a non-negative integer");
  }

  std::lock_guard lk(mu_);
  // The reset runs before the other settings, so a single request can clear everything and set new
  // values: reset with a limit of 3 ends with limit 3, not the starting limit.
  if (body.value("reset", false)) {
    echoes_.clear();
    capsules_.clear();
    failures_.clear();
    requests_.clear();
    last_reading_ = Json();
    used_ = 0;
    window_start_.reset();
    limit_ = opts_.limit;
    delay_ms_ = opts_.delay_ms;
    broken_json_ = opts_.broken_json;
    local_served_ = 0;
    local_busy_us_ = 0;
    // Writes the emptied lists out as well; otherwise the old echoes and capsules would return on
    // the next start.
    save_locked();
  }
  if (body.contains("broken_json")) broken_json_ = body["broken_json"].get<unsigned>();
  if (body.contains("limit")) limit_ = body["limit"].get<std::uint32_t>();
  if (body.contains("used")) {
    used_ = body["used"].get<std::uint32_t>();
    // A count set by hand needs an open window too, or usage_json() would have no start time from
    // which to expire it.
    if (!window_start_) window_start_ = clock_.now_seconds();
  }
  // Without "fail", delay_ms sets the delay before every answer.
  if (!f && body.contains("delay_ms")) delay_ms_ = body["delay_ms"].get<unsigned>();
  // Queued after the reset has cleared the list, so a failure sent together with a reset survives
  // it. It goes behind those already waiting.
  if (f) failures_.push_back(*f);
  res.status = 200;
  res.set_content("{\"ok\":true}", "application/json");
}

void Services::control_get(const Req&, Res& res) {
  std::lock_guard lk(mu_);
  Json j = Json::object();
  j["echoes"] = echoes_.size();
  j["capsules"] = capsules_.size();
  // This can roll an expired window over, so even this read may change the count.
  j["usage"] = usage_json(clock_.now_seconds());
  j["delay_ms"] = delay_ms_;
  j["readings_served"] = readings_served_;
  j["proxy_busy_us"] = proxy_busy_us_;
  j["local"] = Json{{"model", kLocalModelId},
                    {"readings_served", local_served_},
                    {"busy_us", local_busy_us_},
                    {"broken_json", broken_json_}};
  Json pending = Json::array();
  for (const auto& f : failures_)
    pending.push_back(Json{
        {"fail", f.target}, {"with", f.with}, {"status", f.status}, {"remaining", f.remaining}});
  j["failures"] = pending;
  Json reqs = Json::array();
  for (const auto& r : requests_)
    reqs.push_back(Json{{"method", r.method},
                        {"path", r.path},
                        {"headers", r.header_names},
                        {"body_bytes", r.body_bytes}});
  j["requests"] = reqs;
  j["last_reading"] = last_reading_;
  reply_json(res, 200, j);
}

}  // namespace devsvc
