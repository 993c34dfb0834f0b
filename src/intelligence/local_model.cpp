/*
 * Talks to a model server on this machine and turns its answers into JSON readings or a list of
 * model ids. Requests go through send_local, which checks the address, turns proxies off and
 * records that a server has answered. That record is the one piece of shared state: until it is
 * set, local_limit grants the longer cold wait. call_local_model builds on chat, which extracts
 * the reply's text, and asks a second time when that text does not parse. The probe runs
 * local_models on several ports at once.
 */
#include "intelligence/local_model.hpp"

#include <atomic>
#include <cstdlib>
#include <future>

#include "intelligence/model_client.hpp"
#include "net/http.hpp"
#include "net/json_depth.hpp"

namespace veyra {

namespace {

// Set by any response, even one with an error status, and never cleared while the process runs. It
// is atomic because the probe sends requests from several threads.
std::atomic<bool> g_warm{false};

AppError model_error(std::string message) { return AppError::model(std::move(message)); }

std::chrono::milliseconds cold_wait() {
  // The static is computed on the first call, so a later change of the environment has no effect.
  // The whole value must parse as a number from 1 to 3600: "90" gives 90000 ms, while "0", "90s"
  // and "4000" fall back to 120000 ms.
  static const std::chrono::milliseconds wait = [] {
    const char* v = std::getenv("VEYRA_LOCAL_FIRST_WAIT_S");
    if (v != nullptr && *v != '\0') {
      char* end = nullptr;
      long s = std::strtol(v, &end, 10);
      if (end != nullptr && *end == '\0' && s > 0 && s <= 3600)
        return std::chrono::milliseconds(s * 1000);
    }
    return std::chrono::milliseconds(120'000);
  }();
  return wait;
}

// A request that may only ever reach this machine: the address is checked again here, whatever
// the caller holds, and no proxy from the environment is used.
Result<net::Response> send_local(net::Request req) {
  auto checked = net::loopback_base_url(req.url);
  if (!checked) return fail(model_error("local model: " + checked.error()));
  req.no_proxy = true;
  auto sent = net::send(req);
  // A stop keeps its own error kind, so callers can tell it from a server that failed.
  if (!sent && sent.error().stage == net::Failure::Stage::Cancelled)
    return fail(AppError::cancelled(std::string(kReadingStoppedText)));
  if (!sent) return fail(model_error("local model http: " + sent.error().description));
  g_warm.store(true);
  return std::move(*sent);
}

// The reply's text at choices[0].message.content.
Result<std::string> chat(const LocalServer& server, std::string_view system, std::string_view user,
                         std::uint32_t max_tokens, std::chrono::milliseconds limit,
                         net::CancelSignal* cancel) {
  net::Request req;
  req.method = net::Method::Post;
  req.cancel = cancel;
  req.url = local_endpoint(server.base, "/v1/chat/completions");
  req.headers.emplace_back("content-type", "application/json");
  req.body = local_request_body(server.model, system, user, max_tokens);
  req.timeout = limit;
  auto sent = send_local(std::move(req));
  if (!sent) return fail(std::move(sent).error());
  net::Response& res = *sent;
  // The status is looked at before body_error, so a refusal is reported with its status line even
  // when its body could not be read.
  if (!net::is_2xx(res.status)) {
    std::string body = res.body_error ? std::string() : net::utf8_lossy(res.body);
    return fail(model_error("local model " + net::status_line(res.status) + ": " + body));
  }
  if (res.body_error) return fail(model_error("local model decode: " + *res.body_error));
  // Depth is measured on the raw text before parsing, so a deeply nested answer never reaches the
  // parser.
  if (!net::json_depth_within(res.body))
    return fail(model_error("local model decode: the answer is nested too deeply"));
  Json answer = Json::parse(res.body, nullptr, false);
  if (answer.is_discarded()) return fail(model_error("local model decode: the answer is not JSON"));
  if (answer.is_object()) {
    auto choices = answer.find("choices");
    // Each level is checked for its type before it is searched, and the array for being non-empty
    // before front(), which is undefined on an empty one. Any mismatch ends in the one error at
    // the bottom.
    if (choices != answer.end() && choices->is_array() && !choices->empty() &&
        choices->front().is_object()) {
      auto message = choices->front().find("message");
      if (message != choices->front().end() && message->is_object()) {
        auto content = message->find("content");
        if (content != message->end() && content->is_string()) return content->get<std::string>();
      }
    }
  }
  return fail(model_error("no text in response"));
}

}  // namespace

std::string local_endpoint(std::string_view base, std::string_view path) {
  std::string_view b = base;
  while (b.ends_with('/')) b.remove_suffix(1);
  // Trailing slashes must already be gone for this test to match. With base "host:8080/v1/" and
  // path "/v1/models", the slash goes, then "/v1", and the result is "host:8080/v1/models".
  if (b.ends_with("/v1") && path.starts_with("/v1/")) b.remove_suffix(3);
  std::string out(b);
  out += path;
  return out;
}

std::string local_request_body(std::string_view model, std::string_view system,
                               std::string_view user, std::uint32_t max_tokens) {
  Json sys = Json::object();
  sys["role"] = "system";
  sys["content"] = std::string(system);
  Json usr = Json::object();
  usr["role"] = "user";
  usr["content"] = std::string(user);
  Json body = Json::object();
  body["model"] = std::string(model);
  body["messages"] = Json::array({std::move(sys), std::move(usr)});
  body["max_tokens"] = max_tokens;
  body["temperature"] = kLocalTemperature;
  body["stream"] = false;
  // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Json> call_local_model(const LocalServer& server, std::string_view system,
                              std::string_view user, std::uint32_t max_tokens,
                              std::chrono::milliseconds limit, net::CancelSignal* cancel) {
  auto text = chat(server, system, user, max_tokens, limit, cancel);
  // Transport, status and envelope failures return at once; just a reply whose text does not parse
  // earns the second request.
  if (!text) return fail(std::move(text).error());
  auto parsed = parse_model_text(*text);
  if (parsed) return parsed;

  // Small models break JSON more often than large ones; one more try, told what was wrong.
  std::string again(user);
  again += "\n\nYour last reply could not be read (" + parsed.error().message + "). ";
  again += kJsonRetryNote;
  // The second request gets the full limit again, so one reading can take up to about twice the
  // limit. The system prompt stays the same, and the parse error travels in the user message.
  text = chat(server, system, again, max_tokens, limit, cancel);
  if (!text) return fail(std::move(text).error());
  parsed = parse_model_text(*text);
  if (parsed) return parsed;
  AppError e = std::move(parsed).error();
  // Details hold the second reply; the first one has been overwritten by then.
  e.details = std::move(*text);
  return fail(std::move(e));
}

std::chrono::milliseconds local_limit(std::chrono::milliseconds warm) {
  if (g_warm.load()) return warm;
  // The cold wait can lengthen the limit but not shorten it. With the default of 120 s, a 45 s
  // reading gets 120 s and a 180 s reading keeps 180 s.
  return std::max(warm, cold_wait());
}

bool local_model_warm() { return g_warm.load(); }

LocalModels local_models(std::string_view base, std::chrono::milliseconds limit) {
  LocalModels out;
  net::Request req;
  req.method = net::Method::Get;
  req.url = local_endpoint(base, "/v1/models");
  req.timeout = limit;
  auto sent = send_local(std::move(req));
  if (!sent) {
    out.error = sent.error().message;
    return out;
  }
  // Any HTTP response counts as reachable, so reachable can be true while error is set. Callers
  // that need a usable list must check both.
  out.reachable = true;
  if (!net::is_2xx(sent->status) || sent->body_error) {
    out.error = "the server answered " + net::status_line(sent->status);
    return out;
  }
  // Too deep an answer becomes null and unparsable text a discarded value. Neither is an object,
  // so both end in the same error below.
  Json list =
      net::json_depth_within(sent->body) ? Json::parse(sent->body, nullptr, false) : Json(nullptr);
  auto data = list.is_object() ? list.find("data") : list.end();
  if (!list.is_object() || data == list.end() || !data->is_array()) {
    out.error = "the server's answer is not a model list";
    return out;
  }
  // Entries without a non-empty string id are skipped without an error, so a successful result may
  // hold no models.
  for (const Json& m : *data)
    if (m.is_object())
      if (auto id = m.find("id");
          id != m.end() && id->is_string() && !id->get_ref<const std::string&>().empty())
        out.models.push_back(id->get<std::string>());
  return out;
}

Json local_models_json(const LocalModels& m) {
  Json out = Json::object();
  out["reachable"] = m.reachable;
  out["models"] = m.models;
  if (!m.error.empty()) out["error"] = m.error;
  return out;
}

Json probe_local_servers() {
  std::vector<std::future<LocalModels>> asked;
  for (int port : kProbePorts)
    asked.push_back(std::async(std::launch::async, [port] {
      return local_models("http://127.0.0.1:" + std::to_string(port), kProbeLimit);
    }));
  Json servers = Json::array();
  std::size_t i = 0;
  for (auto& f : asked) {
    LocalModels m = f.get();
    // Futures were stored in the order of kProbePorts, so the running index pairs each result with
    // its port even when an earlier one is skipped.
    const int port = kProbePorts[i++];
    if (!m.reachable || !m.error.empty()) continue;
    servers.push_back(
        Json{{"url", "http://127.0.0.1:" + std::to_string(port)}, {"models", m.models}});
  }
  return Json{{"servers", std::move(servers)}};
}

}  // namespace veyra
