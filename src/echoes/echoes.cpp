/*
 * Posts fragments to the echo server and fetches its feed. echo_share sends once; when the server
 * cannot be reached or its status is not 2xx, outbox_line makes a record of the fragment and
 * queue_in_outbox tries to append it to the open vault's outbox. echo_outbox_count later counts
 * those records by their lines, so a record must never span two.
 */
#include "echoes/echoes.hpp"

#include <chrono>

#include "net/http.hpp"
#include "vault/side_stores.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

AppError echo_error(std::string message) { return AppError::echo_server(std::move(message)); }

std::int64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  // A clock set before 1970 gives 0 instead of a negative time.
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

}  // namespace

std::string outbox_line(const std::string& essence, const std::optional<std::string>& full,
                        std::int64_t queued_at) {
  Json record = Json::object();
  record["essence"] = essence;
  record["full"] = full ? Json(*full) : Json(nullptr);
  record["queued_at"] = queued_at;
  // Line breaks inside the text come out escaped, so the one added below is the only real one and
  // ends the record. The replace handler swaps invalid UTF-8 for U+FFFD, where the default would
  // throw.
  std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  return line;
}

void queue_in_outbox(AppState& state, const std::string& line) {
  // Sealed with the vault's other side stores; with the vault locked there is nowhere private to
  // keep it, and the fragment is dropped like any other outbox failure.
  (void)with_open_vault(state, [&](const VaultSession& s) { return outbox_append(s, line); });
}

Result<Json> echo_share(AppState& state, const std::string& essence,
                        const std::optional<std::string>& full) {
  Json body = Json::object();
  body["essence"] = essence;
  body["full"] = full ? Json(*full) : Json(nullptr);

  net::Request req;
  req.method = net::Method::Post;
  req.url = state.echo_server + "/v1/echo/submit-unauthenticated";
  req.headers.emplace_back("content-type", "application/json");
  req.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  req.timeout = std::chrono::seconds(3);
  req.body_mode = net::BodyMode::Discard;

  auto sent = net::send(req);
  // A failure at the Client stage is returned as an error and queues nothing. Any other failure
  // goes towards the outbox and still answers null, as does a status such as 503.
  if (!sent && sent.error().stage == net::Failure::Stage::Client)
    return fail(echo_error("client: " + sent.error().description));
  if (!sent || !net::is_2xx(sent->status))
    queue_in_outbox(state, outbox_line(essence, full, now_seconds()));
  return Json(nullptr);
}

Result<Json> echo_outbox_count(AppState& state) {
  auto text = with_open_vault(state, [](const VaultSession& s) { return outbox_read(s); });
  if (!text) return fail(std::move(text).error());
  std::size_t lines = 0;
  // Empty lines are skipped and a last line without a newline counts, so "a\n\nb" gives 2.
  for (std::size_t at = 0; at < text->size();) {
    std::size_t nl = text->find('\n', at);
    if (nl == std::string::npos) nl = text->size();
    if (nl > at) ++lines;
    at = nl + 1;
  }
  Json out = Json::object();
  out["queued"] = lines;
  return out;
}

Result<Json> echo_feed(AppState& state) {
  net::Request req;
  req.method = net::Method::Get;
  req.url = state.echo_server + "/v1/echo/feed";
  auto sent = net::send(req);
  if (!sent) {
    if (sent.error().stage == net::Failure::Stage::Client)
      return fail(echo_error("client: " + sent.error().description));
    return fail(echo_error("feed http: " + sent.error().description));
  }
  const net::Response& res = *sent;
  // Tested before body_error, so a failed status is reported even when its body could not be read.
  // Other statuses go on to the parser: a 204 with an empty body ends as a decode error.
  if (res.status >= 400 && res.status <= 599) {
    return fail(echo_error("feed status: HTTP status " + net::status_line(res.status) +
                           " for url (" + req.url + ")"));
  }
  if (res.body_error) return fail(echo_error("feed decode: " + *res.body_error));

  Json parsed;
  try {
    parsed = Json::parse(res.body);
  } catch (const Json::exception& e) {
    return fail(echo_error(std::string("feed decode: ") + e.what()));
  }
  if (!parsed.is_array())
    return fail(echo_error(std::string("feed decode: expected a list of echoes, found ") +
                           parsed.type_name()));
  // Only the three checked members are copied, so whatever else the server sends stops here. One
  // faulty echo refuses the whole feed; the index in the message counts from 0.
  Json out = Json::array();
  for (size_t i = 0; i < parsed.size(); ++i) {
    const Json& item = parsed[i];
    if (!item.is_object())
      return fail(echo_error("feed decode: echo " + std::to_string(i) + " is not an object"));
    Json echo = Json::object();
    for (const char* member : {"id", "fragment", "posted_hour"}) {
      auto it = item.find(member);
      if (it == item.end())
        return fail(
            echo_error("feed decode: echo " + std::to_string(i) + " has no `" + member + "`"));
      if (!it->is_string())
        return fail(echo_error("feed decode: echo " + std::to_string(i) + ": `" + member +
                               "` is not a string"));
      echo[member] = *it;
    }
    out.push_back(std::move(echo));
  }
  return out;
}

}  // namespace veyra
