/*
 * Defines the four readings as data and runs them on whichever route is current. run_reading joins
 * the lead-in and the user's text, then hands over to the local or the remote client. Stopping
 * works through one mutex-guarded registry: StoppableReading enters a cancel signal under an id,
 * stop_reading triggers it, and a stop that arrives first is kept until its reading registers. The
 * rest tests a local model with a sample and reports the mode, route, local server and proxy
 * usage.
 */
#include "intelligence/readings.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "intelligence/local_model.hpp"
#include "intelligence/model_client.hpp"
#include "intelligence/prompts.hpp"
#include "intelligence/route.hpp"
#include "lib/secret.hpp"
#include "lib/utf8.hpp"
#include "net/http.hpp"

namespace veyra {

const Reading& mirror_reading() {
  // The values are positional: command name, argument name, lead-in, system prompt, token limit,
  // and the time limit for a local server that is already warm.
  static const Reading r{"mirror_reflect",
                         "passage",
                         "Here is the passage. Reflect it back to me as a mirror.\n\n---\n\n",
                         prompts::kMirror,
                         1000,
                         std::chrono::seconds(90)};
  return r;
}

const Reading& dream_reading() {
  static const Reading r{
      "dream_interpret", "passage", "Here is the dream. Attend to it.\n\n---\n\n",
      prompts::kDream,   1500,      std::chrono::seconds(120)};
  return r;
}

const Reading& float_reading() {
  static const Reading r{
      "float_anonymize",
      "passage",
      "Here is the passage. Produce essence + full anonymized version, then list "
      "what you removed.\n\n---\n\n",
      prompts::kFloat,
      2000,
      std::chrono::seconds(180)};
  return r;
}

const Reading& voice_reading() {
  static const Reading r{"voice_reading", "summary", "Here is the structured profile.\n\n",
                         prompts::kVoice, 500,       std::chrono::seconds(45)};
  return r;
}

std::string reading_user_message(const Reading& reading, std::string_view text) {
  std::string out(reading.lead_in);
  out += text;
  return out;
}

namespace {

// The mutex guards both containers. running is a multimap because several readings may share an
// id, and its transparent comparison allows lookup by string_view. early holds the ids of stops
// that found no running reading.
struct Stoppable {
  std::mutex mutex;
  std::multimap<std::string, std::shared_ptr<net::CancelSignal>, std::less<>> running;
  std::deque<std::string> early;
};

Stoppable& stoppable() {
  static Stoppable s;
  return s;
}

}  // namespace

StoppableReading::StoppableReading(std::string id)
    : id_(std::move(id)), signal_(std::make_shared<net::CancelSignal>()) {
  Stoppable& s = stoppable();
  std::lock_guard lock(s.mutex);
  // Uses up one remembered stop, so it cancels a single later reading. The signal is already
  // cancelled when the caller first gets it, and the reading still registers so that the
  // destructor works the same way.
  if (auto it = std::find(s.early.begin(), s.early.end(), id_); it != s.early.end()) {
    s.early.erase(it);
    signal_->cancel();
  }
  s.running.emplace(id_, signal_);
}

StoppableReading::~StoppableReading() {
  Stoppable& s = stoppable();
  std::lock_guard lock(s.mutex);
  auto [from, to] = s.running.equal_range(id_);
  // Matches on the signal, not just the id, so another reading under the same id stays registered.
  // The loop must end after erase, which invalidates the iterator.
  for (auto it = from; it != to; ++it)
    if (it->second == signal_) {
      s.running.erase(it);
      break;
    }
}

void stop_reading(std::string_view id) {
  Stoppable& s = stoppable();
  std::lock_guard lock(s.mutex);
  auto [from, to] = s.running.equal_range(id);
  if (from != to) {
    // Cancels every reading under this id while the lock is held, so none of them can unregister
    // in the middle of the loop.
    for (auto it = from; it != to; ++it) it->second->cancel();
    return;
  }
  // An id is remembered once however often it is stopped, and the oldest ids drop out beyond
  // kKeptEarlyStops. A stop that comes after its reading has ended lands here too, so callers need
  // a fresh id for each reading.
  if (std::find(s.early.begin(), s.early.end(), id) != s.early.end()) return;
  s.early.emplace_back(id);
  while (s.early.size() > kKeptEarlyStops) s.early.pop_front();
}

Result<Json> run_reading(AppState& state, const Reading& reading, std::string_view text,
                         std::string_view direct_endpoint, net::CancelSignal* cancel) {
  // The route is read on each run, so a change applies from the next reading on. An unreadable
  // route fails here, before anything is sent.
  auto route = current_route(state);
  if (!route) return fail(std::move(route).error());
  switch (route->kind) {
    case RouteKind::Off:
      return fail(AppError::args(std::string(reading.command) +
                                 ": readings are off \xE2\x80\x94 Local Only"));
    case RouteKind::Local:
      // A local failure is returned as it is; there is no fallback to the remote service, so the
      // text stays on the local route.
      return call_local_model({route->local_url, route->local_model}, reading.system,
                              reading_user_message(reading, text), reading.max_tokens,
                              local_limit(reading.local_limit), cancel);
    case RouteKind::Remote: break;
  }
  return call_model(state, reading.system, reading_user_message(reading, text), reading.max_tokens,
                    direct_endpoint, cancel);
}

Result<Json> local_test_reading(std::string_view url, std::string_view model) {
  // Going through route_from_json puts the typed address and model through the same parsing as a
  // route in JSON form. Nothing is stored, so the test leaves the current route alone.
  auto route = route_from_json(Json{
      {"route", "local"}, {"local_url", std::string(url)}, {"local_model", std::string(model)}});
  if (!route) return fail(std::move(route).error());
  const Reading& r = voice_reading();
  // The time includes a cold model's loading and the second request, if one is made. A steady
  // clock keeps changes of the system time out of it.
  const auto started = std::chrono::steady_clock::now();
  auto reading = call_local_model(
      {route->local_url, route->local_model}, r.system,
      reading_user_message(r,
                           "adjectives: plain, unhurried\nrecurring words: morning, kettle, "
                           "window\ntendencies: short sentences, present tense"),
      r.max_tokens, local_limit(r.local_limit));
  if (!reading) return fail(std::move(reading).error());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  return Json{{"ms", ms}, {"reading", std::move(*reading)}};
}

// Replaces each "/v1/messages" with "/v1/usage" and copies the rest: "host/v1/messages?a=1"
// becomes "host/v1/usage?a=1". An address without that path comes back unchanged.
std::string usage_url(std::string_view proxy_url) {
  static constexpr std::string_view from = "/v1/messages";
  static constexpr std::string_view to = "/v1/usage";
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = proxy_url.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(proxy_url.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(proxy_url.substr(pos));
  return out;
}

std::optional<Json> parse_proxy_usage(std::string_view body) {
  if (!is_valid_utf8(body)) return std::nullopt;
  // A member given twice is as doubtful as one missing.
  std::set<std::string> seen;
  bool duplicate = false;
  // The parser would quietly keep one value of a repeated member, so the callback records the keys
  // itself. Depth 1 means members of the outermost object; repeats inside nested objects do not
  // count. Returning true keeps every value.
  Json::parser_callback_t track = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key) {
      if (!seen.insert(parsed.get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  Json v = Json::parse(body, track, false);
  if (v.is_discarded() || !v.is_object() || duplicate) return std::nullopt;

  auto unsigned_member = [&](const char* name, std::uint64_t max) -> std::optional<std::uint64_t> {
    auto it = v.find(name);
    // Negative numbers, fractions such as 3.0 and numbers in quotes are not unsigned integers and
    // are refused. For used and limit, 4294967295 passes and 4294967296 does not.
    if (it == v.end() || !it->is_number_unsigned()) return std::nullopt;
    auto n = it->get<std::uint64_t>();
    if (n > max) return std::nullopt;
    return n;
  };
  constexpr auto u32 = std::numeric_limits<std::uint32_t>::max();
  auto used = unsigned_member("used", u32);
  auto limit = unsigned_member("limit", u32);
  auto resets = unsigned_member("resets_in_seconds", std::numeric_limits<std::uint64_t>::max());
  // All three numbers or nothing, so a caller never sees a partial count.
  if (!used || !limit || !resets) return std::nullopt;
  Json out = Json::object();
  out["limit"] = *limit;
  out["resets_in_seconds"] = *resets;
  out["used"] = *used;
  return out;
}

Json intelligence_status(AppState& state) {
  Json out = Json::object();
  out["mode"] = "proxy";
  out["proxy_url"] = state.api_proxy;
  out["proxy_usage"] = nullptr;
  // The lambda limits the life of the key's copy to this one check; just the yes or no leaves it.
  const bool own_key = [&] {
    std::optional<SecretString> key = state.get_api_key();
    return key && !key->empty();
  }();
  if (own_key) out["mode"] = "vault_key";
  auto route = current_route(state);
  // A route that cannot be read sends nothing, like "off".
  out["route"] = route ? route_name(route->kind) : "off";
  // The mode and proxy address are filled in by now, so "off" still reports them, but no server is
  // asked.
  if (!route || route->kind == RouteKind::Off) return out;
  if (route->kind == RouteKind::Local) {
    Json local = local_models_json(local_models(route->local_url));
    local["url"] = route->local_url;
    local["model"] = route->local_model;
    out["local"] = std::move(local);
    return out;
  }
  // With an own key, readings do not go through the proxy, so its usage is not asked for and stays
  // null.
  if (own_key) return out;

  net::Request req;
  req.method = net::Method::Get;
  req.url = usage_url(state.api_proxy);
  req.timeout = std::chrono::seconds(3);
  auto sent = net::send(req);
  // A proxy that fails or answers oddly is no error for the status: proxy_usage keeps its null.
  // The short timeout bounds how long that can hold up the answer.
  if (!sent || !net::is_2xx(sent->status) || sent->body_error) return out;
  if (auto usage = parse_proxy_usage(sent->body)) out["proxy_usage"] = std::move(*usage);
  return out;
}

}  // namespace veyra
