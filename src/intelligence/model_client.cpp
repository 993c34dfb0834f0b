#include "intelligence/model_client.hpp"

#include <sodium.h>

#include <optional>

#include "net/http.hpp"
#include "net/json_depth.hpp"

namespace veyra {

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at s[i]; the text came out of a JSON parser, so it is UTF-8.
char32_t decode_at(std::string_view s, size_t i, size_t* len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + n > s.size()) n = 1;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  *len = n;
  return cp;
}

std::string_view trim_unicode(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len = 0;
    if (!is_unicode_space(decode_at(s, start, &len))) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    size_t len = 0;
    if (!is_unicode_space(decode_at(s, begin, &len))) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

// The key copied out of its slot for one request, zeroed when the request ends.
struct KeyCopy {
  std::optional<std::string> text;
  ~KeyCopy() {
    if (text && !text->empty()) sodium_memzero(text->data(), text->size());
  }
};

AppError model_error(std::string message) { return AppError::echo(std::move(message)); }

}  // namespace

std::string model_request_body(std::string_view system, std::string_view user,
                               std::uint32_t max_tokens) {
  nlohmann::ordered_json message = nlohmann::ordered_json::object();
  message["role"] = "user";
  message["content"] = std::string(user);
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["max_tokens"] = max_tokens;
  body["messages"] = nlohmann::ordered_json::array({std::move(message)});
  body["model"] = std::string(kModelId);
  body["system"] = std::string(system);
  return body.dump();
}

std::string clean_model_text(std::string_view text) {
  std::string_view t = trim_unicode(text);
  while (t.starts_with("```json")) t.remove_prefix(7);
  while (t.starts_with("```")) t.remove_prefix(3);
  while (t.ends_with("```")) t.remove_suffix(3);
  return std::string(trim_unicode(t));
}

Result<Json> call_model(AppState& state, std::string_view system, std::string_view user,
                        std::uint32_t max_tokens, std::string_view direct_endpoint) {
  net::Request req;
  req.method = net::Method::Post;
  req.body = model_request_body(system, user, max_tokens);

  KeyCopy key{state.get_api_key()};
  if (key.text && !key.text->empty()) {
    req.url = std::string(direct_endpoint);
    req.headers.emplace_back("x-api-key", *key.text);
    req.headers.emplace_back("anthropic-version", std::string(kAnthropicVersion));
  } else {
    // Nothing that identifies the installation goes to the proxy.
    req.url = state.api_proxy;
  }
  req.headers.emplace_back("content-type", "application/json");

  auto sent = net::send(req);
  // The request's own copy of the key header goes as soon as it is no longer needed.
  for (auto& [name, value] : req.headers) {
    if (!value.empty()) sodium_memzero(value.data(), value.size());
  }
  if (!sent) return fail(model_error("anthropic http: " + sent.error().description));
  net::Response& res = *sent;

  if (!net::is_2xx(res.status)) {
    if (res.status == 429) return fail(model_error(std::string(kRateLimitText)));
    std::string body = res.body_error ? std::string() : net::utf8_lossy(res.body);
    return fail(model_error("anthropic " + net::status_line(res.status) + ": " + body));
  }
  if (res.body_error) return fail(model_error("anthropic decode: " + *res.body_error));

  Json answer;
  try {
    answer = Json::parse(res.body);
  } catch (const Json::exception& e) {
    return fail(model_error(std::string("anthropic decode: ") + e.what()));
  }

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

  std::string cleaned = clean_model_text(*text);
  if (!net::json_depth_within(cleaned))
    return fail(model_error("parse model json: nesting deeper than " +
                            std::to_string(net::kMaxJsonDepth) + " levels"));
  try {
    return Json::parse(cleaned);
  } catch (const Json::exception& e) {
    return fail(model_error(std::string("parse model json: ") + e.what()));
  }
}

}  // namespace veyra
