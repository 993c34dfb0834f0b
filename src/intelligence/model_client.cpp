/*
 * Sends a reading to the remote model service and turns the reply into JSON. call_model chooses
 * between the direct endpoint and the proxy by whether the state holds a non-empty key, then
 * checks transport, status, body and envelope in that order. The text it finds goes to
 * parse_model_text, which strips code fences and checks nesting before it parses. The local route
 * uses that same last step, so a change there affects both.
 */
#include "intelligence/model_client.hpp"

#include <optional>

#include "lib/secret.hpp"
#include "lib/utf8.hpp"
#include "net/http.hpp"
#include "net/json_depth.hpp"

namespace veyra {

namespace {

AppError model_error(std::string message) { return AppError::model(std::move(message)); }

}  // namespace

// The system prompt is a top-level member here, not a message as in the local request. dump() with
// its default settings throws on invalid UTF-8, so both texts must be valid already.
std::string model_request_body(std::string_view system, std::string_view user,
                               std::uint32_t max_tokens) {
  Json message = Json::object();
  message["role"] = "user";
  message["content"] = std::string(user);
  Json body = Json::object();
  body["max_tokens"] = max_tokens;
  body["messages"] = Json::array({std::move(message)});
  body["model"] = std::string(kModelId);
  body["system"] = std::string(system);
  return body.dump();
}

// The fence with the json tag is stripped before the bare one; the other way round, the word json
// would stay in front of the text. Fences in the middle are kept.
std::string clean_model_text(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  while (t.starts_with("```json")) t.remove_prefix(7);
  while (t.starts_with("```")) t.remove_prefix(3);
  while (t.ends_with("```")) t.remove_suffix(3);
  return std::string(trim_unicode_space(t));
}

Result<Json> call_model(AppState& state, std::string_view system, std::string_view user,
                        std::uint32_t max_tokens, std::string_view direct_endpoint,
                        net::CancelSignal* cancel) {
  net::Request req;
  req.cancel = cancel;
  req.method = net::Method::Post;
  req.body = model_request_body(system, user, max_tokens);

  // The key's own copy for this request wipes itself when the request ends.
  std::optional<SecretString> key = state.get_api_key();
  // Failures name the service actually asked, so the user can tell which one is not answering.
  const std::string via = key && !key->empty() ? "own key" : "proxy";
  // An empty key counts as no key, here and in the label above, so the label and the address
  // agree.
  if (key && !key->empty()) {
    req.url = std::string(direct_endpoint);
    req.headers.emplace_back("x-api-key", std::string(key->view()));
    req.headers.emplace_back("anthropic-version", std::string(kAnthropicVersion));
  } else {
    // Nothing that identifies the installation goes to the proxy.
    req.url = state.api_proxy;
  }
  req.headers.emplace_back("content-type", "application/json");

  auto sent = net::send(req);
  // The request's own copy of the key header goes as soon as it is no longer needed.
  for (auto& [name, value] : req.headers) wipe(value);
  // Checked ahead of the general failure so that a stop keeps kind Cancelled and is not reported
  // as a service error.
  if (!sent && sent.error().stage == net::Failure::Stage::Cancelled)
    return fail(AppError::cancelled(std::string(kReadingStoppedText)));
  if (!sent) return fail(model_error(via + " http: " + sent.error().description));
  net::Response& res = *sent;

  if (!net::is_2xx(res.status)) {
    // Handled before the general status case so the user reads what to do next, not the raw body.
    if (res.status == 429) return fail(model_error(std::string(kRateLimitText)));
    std::string body = res.body_error ? std::string() : net::utf8_lossy(res.body);
    return fail(model_error(via + " " + net::status_line(res.status) + ": " + body));
  }
  if (res.body_error) return fail(model_error(via + " decode: " + *res.body_error));

  Json answer;
  try {
    answer = Json::parse(res.body);
  } catch (const Json::exception& e) {
    return fail(model_error(via + " decode: " + e.what()));
  }

  // Points into answer rather than copying, so answer must outlive its use below. It stays null
  // when any level has the wrong shape. Just the first content block is looked at.
  const std::string* text = nullptr;
  if (answer.is_object()) {
    auto content = answer.find("content");
    if (content != answer.end() && content->is_array() && !content->empty()) {
      const Json& first = content->front();
      if (first.is_object()) {
        auto t = first.find("text");
        if (t != first.end() && t->is_string()) text = t->get_ptr<const std::string*>();
      }
    }
  }
  if (text == nullptr) return fail(model_error("no text in response"));

  return parse_model_text(*text);
}

Result<Json> parse_model_text(std::string_view text) {
  std::string cleaned = clean_model_text(text);
  // The check must come before the parse, which would otherwise build the deeply nested value
  // first.
  if (!net::json_depth_within(cleaned))
    return fail(model_error("parse model json: nesting deeper than " +
                            std::to_string(net::kMaxJsonDepth) + " levels"));
  try {
    // Any JSON value is accepted, a bare number as well as an object; callers that need a certain
    // shape must check it themselves.
    return Json::parse(cleaned);
  } catch (const Json::exception& e) {
    return fail(model_error(std::string("parse model json: ") + e.what()));
  }
}

}  // namespace veyra
