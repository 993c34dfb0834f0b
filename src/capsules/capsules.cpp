/*
 * Sends sealed capsules to the legacy server, cancels them and asks for their status. A payload
 * must first have passed its check function, because the store calls read required members with
 * at() and get_ref, which throw on a missing or mistyped one. Written and audio capsules meet in
 * store(), which seals the content under a fresh key, splits that key into halves, posts the
 * request and answers with the capsule's id and the link half. Failures come back as
 * capsule_server errors whose text begins with the step that failed.
 */
#include "capsules/capsules.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "crypto/base64url.hpp"
#include "crypto/crypto.hpp"
#include "net/http.hpp"
#include "net/json_depth.hpp"

namespace veyra {

namespace {

using namespace std::chrono_literals;

AppError capsule_error(std::string message) { return AppError::capsule_server(std::move(message)); }

// Text that carries key material goes straight into a self-wiping holder.
SecretString secret_base64url(const std::uint8_t* data, std::size_t size) {
  std::string text = base64url_encode(data, size);
  return SecretString::take(text);
}

// As in the other checks here, nullopt means the record is fine and a string says what is wrong.
// An empty string passes.
std::optional<std::string> check_text(const Json& record, const char* field) {
  auto it = record.find(field);
  if (it == record.end()) return std::string("missing field `") + field + "`";
  if (!it->is_string()) return std::string("field `") + field + "` must be a string";
  return std::nullopt;
}

// A missing member, null and a string all pass; optional_text later reads the first two alike as
// absent.
std::optional<std::string> check_text_or_null(const Json& record, const char* field) {
  auto it = record.find(field);
  if (it == record.end() || it->is_null() || it->is_string()) return std::nullopt;
  return std::string("field `") + field + "` must be a string or null";
}

// Stops at the first fault and counts from zero: a second recipient without an address gives
// "recipient 1: missing field `email`". An empty list passes.
std::optional<std::string> check_recipients(const Json& record) {
  auto it = record.find("recipients");
  if (it == record.end()) return std::string("missing field `recipients`");
  if (!it->is_array()) return std::string("field `recipients` must be a list");
  for (size_t i = 0; i < it->size(); ++i) {
    const Json& r = (*it)[i];
    std::string where = "recipient " + std::to_string(i) + ": ";
    if (!r.is_object()) return where + "must be an object";
    if (auto why = check_text(r, "email")) return where + *why;
    if (auto why = check_text_or_null(r, "name")) return where + *why;
  }
  return std::nullopt;
}

// Never fails: a member of another type reads as absent, so mistakes have to be caught by
// check_text_or_null beforehand.
std::optional<std::string> optional_text(const Json& record, const char* field) {
  auto it = record.find(field);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Rebuilds each recipient from the two known members, so anything else the payload carries there
// is not sent. The name is always present, as null when none was given.
Json recipients_of(const Json& payload) {
  Json out = Json::array();
  for (const Json& r : payload.at("recipients")) {
    Json one = Json::object();
    one["email"] = r.at("email");
    auto name = optional_text(r, "name");
    one["name"] = name ? Json(*name) : Json(nullptr);
    out.push_back(std::move(one));
  }
  return out;
}

// What differs between the two kinds of store. The limit becomes the request's timeout: 8 seconds
// for text, 60 for audio.
struct StoreKind {
  std::chrono::milliseconds limit;
  // Extra members of an audio store; null for a written one.
  Json extra;
};

Result<Json> store(AppState& state, const Json& payload, const std::uint8_t* plain,
                   std::size_t plain_size, const StoreKind& kind) {
  // Fresh for every store; the key never leaves this function except in its two halves.
  Key32 key;
  random_bytes(key.data(), key.size());
  // nonce | ciphertext | tag, without associated data; the server is sent the nonce apart.
  auto record = seal(key, {reinterpret_cast<const char*>(plain), plain_size}, {});
  if (!record)
    return fail(capsule_error(record.error().message == kMsgTooLong
                                  ? "encrypt: plaintext too long for the cipher"
                                  : "encrypt: encryption failed"));
  // Both pointers look into the record, which must stay alive and unchanged until the body holds
  // the encoded copies. The tag remains at the end of the sealed part.
  const std::uint8_t* nonce = record->data();
  const std::uint8_t* sealed = record->data() + kNonceBytes;
  const std::size_t sealed_size = record->size() - kNonceBytes;

  static_assert(Key32::size() == 32);
  // Bytes 0 to 15 form one half and 16 to 31 the other; opening the capsule takes both, joined in
  // that order. They must be copied out before the key is wiped on the next step.
  SecretString server_half = secret_base64url(key.data(), 16);
  SecretString link_half = secret_base64url(key.data() + 16, 16);
  key.wipe();

  // The server expects the members in the byte order of their names.
  SortedJson body = SortedJson::object();
  body["client_id"] = payload.at("id");
  body["ciphertext_b64"] = base64url_encode(sealed, sealed_size);
  body["nonce_b64"] = base64url_encode(nonce, kNonceBytes);
  body["server_key_half_b64"] = server_half.view();
  body["link_key_half_b64"] = link_half.view();
  auto release = optional_text(payload, "release_date");
  body["release_date"] = release ? Json(*release) : Json(nullptr);
  body["recipients"] = recipients_of(payload);
  body["sender_label"] = optional_text(payload, "sender_label").value_or("");
  // Null for a written capsule, so nothing is added. These go in last and would replace a member
  // of the same name.
  if (kind.extra.is_object()) {
    for (const auto& [k, v] : kind.extra.items()) body[k] = v;
  }

  net::Request req;
  req.method = net::Method::Post;
  req.url = state.legacy_server + "/v1/capsule/store";
  req.headers.emplace_back("content-type", "application/json");
  req.timeout = kind.limit;
  req.body = body.dump();
  // dump() has made its own copy by now, so the halves inside the JSON tree are no longer needed
  // and are cleared before the request, not left to a plain release of memory.
  for (const char* k : {"server_key_half_b64", "link_key_half_b64"}) {
    wipe(body[k].get_ref<std::string&>());
  }
  // libcurl sends from this buffer without copying it; it holds both halves.
  struct BodyWipe {
    std::string& s;
    // Runs on every return below and on an exception. The guard is declared after the request, so
    // it is destroyed first, while the string still exists.
    ~BodyWipe() { wipe(s); }
  } wipe_body{req.body};
  auto sent = net::send(req);

  if (!sent) {
    if (sent.error().stage == net::Failure::Stage::Client)
      return fail(capsule_error("client: " + sent.error().description));
    return fail(capsule_error("capsule unreachable: " + sent.error().description));
  }
  // The status is looked at before the body, so an error page that is not JSON is reported by its
  // status and not as a parse failure.
  if (!net::is_2xx(sent->status))
    return fail(capsule_error("capsule server: " + net::status_line(sent->status)));
  if (sent->body_error) return fail(capsule_error("capsule parse: " + *sent->body_error));
  Json reply;
  try {
    reply = Json::parse(sent->body);
  } catch (const Json::exception& e) {
    return fail(capsule_error(std::string("capsule parse: ") + e.what()));
  }

  Json result = Json::object();
  // The server's id wins when it is text: {"id":"c7"} gives "c7". With {"id":7}, no id, or a reply
  // that is a list, the payload's own id is used.
  auto id = reply.is_object() ? reply.find("id") : reply.end();
  result["id"] =
      (reply.is_object() && id != reply.end() && id->is_string()) ? *id : payload.at("id");
  // This is where the link half reaches the caller. The JSON takes a copy, as the holder ends with
  // this function.
  result["link_half_b64"] = link_half.view();
  return result;
}

}  // namespace

// Members are tried in a fixed order and only the first problem is reported.
std::optional<std::string> check_capsule_payload(const Json& p) {
  if (!p.is_object()) return std::string("must be an object");
  for (const char* f : {"id", "text"})
    if (auto why = check_text(p, f)) return why;
  if (auto why = check_recipients(p)) return why;
  for (const char* f : {"release_date", "sender_label"})
    if (auto why = check_text_or_null(p, f)) return why;
  return std::nullopt;
}

std::optional<std::string> check_capsule_audio_payload(const Json& p) {
  if (!p.is_object()) return std::string("must be an object");
  for (const char* f : {"id", "audio_bytes_b64", "media_mime"})
    if (auto why = check_text(p, f)) return why;
  auto d = p.find("duration_seconds");
  if (d == p.end()) return std::string("missing field `duration_seconds`");
  // Parsed non-negative numbers are held as unsigned, so they need an upper bound before being
  // read as int64. 90 passes; 90.5 is not an integer, and 9223372036854775808 is one past the
  // largest int64, so both are refused.
  bool whole = d->is_number_integer() &&
               (!d->is_number_unsigned() ||
                d->get<std::uint64_t>() <=
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!whole) return std::string("field `duration_seconds` must be a whole number of seconds");
  if (auto why = check_recipients(p)) return why;
  for (const char* f : {"release_date", "sender_label"})
    if (auto why = check_text_or_null(p, f)) return why;
  return std::nullopt;
}

// The text is sealed as the bytes the string holds, straight from the payload, with no copy made
// here.
Result<Json> legacy_capsule_store(AppState& state, const Json& payload) {
  const auto& text = payload.at("text").get_ref<const std::string&>();
  return store(state, payload, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
               {8s, Json(nullptr)});
}

Result<Json> legacy_capsule_store_audio(AppState& state, const Json& payload) {
  // This is the URL-safe alphabet, unlike the standard base64 that photos arrive in. Undecodable
  // or empty audio is refused before a key is made or anything is sent.
  auto audio = base64url_decode(payload.at("audio_bytes_b64").get_ref<const std::string&>());
  if (!audio) return fail(capsule_error("audio decode: " + audio.error()));
  if (audio->empty()) return fail(capsule_error("audio is empty"));
  Json extra = Json::object();
  extra["media_type"] = "audio";
  extra["media_mime"] = payload.at("media_mime");
  extra["duration_seconds"] = payload.at("duration_seconds").get<std::int64_t>();
  return store(state, payload, audio->data(), audio->size(), {60s, std::move(extra)});
}

Result<Json> legacy_capsule_cancel(AppState& state, const std::string& id) {
  net::Request req;
  req.method = net::Method::Delete;
  // The id is encoded as one path segment, since a slash or question mark in it would otherwise
  // change which address is called: "a/b" becomes "a%2Fb".
  req.url = state.legacy_server + "/v1/capsule/cancel/" + net::percent_encode_segment(id);
  req.timeout = 5s;
  // Only the status decides the outcome here, so the reply's body is not wanted.
  req.body_mode = net::BodyMode::Discard;
  auto sent = net::send(req);
  if (!sent) {
    if (sent.error().stage == net::Failure::Stage::Client)
      return fail(capsule_error("client: " + sent.error().description));
    return fail(capsule_error("capsule unreachable: " + sent.error().description));
  }
  // A capsule the server no longer holds is as cancelled as it will ever be. Anything else
  // outside 2xx may still be delivered, and a wipe must not go ahead believing otherwise.
  if (!net::is_2xx(sent->status) && sent->status != 404)
    return fail(capsule_error("capsule server: " + net::status_line(sent->status)));
  return Json(nullptr);
}

Result<Json> legacy_queue_status(AppState& state, const Json& ids) {
  Json none = Json::object();
  none["capsules"] = Json::array();
  // With nothing to ask about, the empty answer is given without a request.
  if (ids.empty()) return none;

  Json body = Json::object();
  body["ids"] = ids;
  net::Request req;
  req.method = net::Method::Post;
  req.url = state.legacy_server + "/v1/capsule/status";
  req.headers.emplace_back("content-type", "application/json");
  req.body = body.dump();
  req.timeout = 8s;
  auto sent = net::send(req);
  if (!sent) {
    if (sent.error().stage == net::Failure::Stage::Client)
      return fail(capsule_error("client: " + sent.error().description));
    return fail(capsule_error("status request: " + sent.error().description));
  }
  // A refusal by the server is answered with the empty list, whereas a failed request or an
  // unreadable reply is an error.
  if (!net::is_2xx(sent->status)) return none;
  if (sent->body_error) return fail(capsule_error("status parse: " + *sent->body_error));
  // The answer is passed on whole, so it must be safe to copy and write out.
  if (!net::json_depth_within(sent->body))
    return fail(capsule_error("status parse: nesting deeper than " +
                              std::to_string(net::kMaxJsonDepth) + " levels"));
  // Parsing comes after the depth test on the raw text because copying or dumping a JSON tree
  // recurses once per level. store() has no such test; it takes only the id out of its reply.
  try {
    return Json::parse(sent->body);
  } catch (const Json::exception& e) {
    return fail(capsule_error(std::string("status parse: ") + e.what()));
  }
}

}  // namespace veyra
