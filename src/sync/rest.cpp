/*
 * Asks a folder synchronizer's REST API on this machine about one vault folder and folds the
 * answers into a single JSON object. normalize_rest_address turns the given address into a base
 * URL, and rest_status sends its requests one after another through get, which hands back a
 * failure as a reason text. Only the first request decides whether the synchronizer counts as
 * running; when a later one fails, its part of the answer stays null, zero or left out. Nothing is
 * kept between calls.
 */
#include "sync/rest.hpp"

#include <system_error>

#include "net/http.hpp"

namespace veyra::sync {

namespace {

namespace fs = std::filesystem;

// Given to each request on its own: rest_status sends up to four in a row, so the limits can add
// up to 8 seconds.
constexpr std::chrono::milliseconds kLimit{2000};

// Either `body` is set and `reason` is empty, or the other way round.
struct Got {
  std::optional<Json> body;
  std::string reason;
};

Got get(const std::string& base, std::string_view key, const std::string& path) {
  net::Request r;
  r.url = base + path;
  r.headers.emplace_back("X-API-Key", std::string(key));
  r.timeout = kLimit;
  auto res = net::send(r);
  if (!res) return {std::nullopt, "not reachable: " + res.error().description};
  if (res->status == 401 || res->status == 403) return {std::nullopt, "the API key was refused"};
  if (!net::is_2xx(res->status)) return {std::nullopt, "answered " + net::status_line(res->status)};
  // Checked on the raw text, before the parser has to follow the nesting.
  if (!json_depth_within(res->body)) return {std::nullopt, "answered a document nested too deeply"};
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  Json j = Json::parse(res->body, nullptr, false);
  if (j.is_discarded()) return {std::nullopt, "answered something that is not JSON"};
  return {std::move(j), {}};
}

// A missing field and one that is not text both read as "".
std::string text_of(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Resolves symbolic links, so a link to the vault matches the vault; if either path cannot be
// resolved, both are compared as spelled.
bool same_folder(const std::string& a, const fs::path& b) {
  std::error_code ec1, ec2;
  auto ca = fs::weakly_canonical(fs::path(a), ec1);
  auto cb = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2) return fs::path(a).lexically_normal() == b.lexically_normal();
  return ca == cb;
}

}  // namespace

Result<std::string> normalize_rest_address(std::string_view address) {
  // curl's parser decides the host, as it will when it connects: a hand-made split let
  // "http://localhost:80@elsewhere" pass for this machine.
  auto base = net::loopback_base_url(address);
  if (!base) {
    // The cause is told by how the message begins, so rewording it in net sends it to the general
    // answer at the end.
    const std::string& why = base.error();
    if (why.starts_with("the address must be http"))
      return fail(AppError::args("sync_status: the address must be http or https"));
    if (why.starts_with("only an address on this machine"))
      return fail(AppError::args("sync_status: only an address on this machine is asked"));
    return fail(AppError::args("sync_status: " + why));
  }
  const std::string& a = *base;
  if (a.find('/', a.find("://") + 3) != std::string::npos)
    return fail(AppError::args("sync_status: the address must not carry a path"));
  return a;
}

Json rest_status(const std::string& base, std::string_view key, const fs::path& vault) {
  Got status = get(base, key, "/rest/system/status");
  if (!status.body) return {{"running", false}, {"reason", status.reason}, {"folder", nullptr}};
  Json out = {{"running", true}};
  const std::string my_id = text_of(*status.body, "myID");
  out["device"] = my_id.substr(0, 7);
  out["folder"] = nullptr;

  Got folders = get(base, key, "/rest/config/folders");
  if (!folders.body || !folders.body->is_array()) return out;
  for (const Json& f : *folders.body) {
    if (!f.is_object() || !same_folder(text_of(f, "path"), vault)) continue;
    const std::string id = text_of(f, "id");
    Json folder = {{"id", id}, {"label", text_of(f, "label")}};
    std::vector<std::string> peers;
    if (auto d = f.find("devices"); d != f.end() && d->is_array())
      for (const Json& dev : *d)
        if (dev.is_object() && text_of(dev, "deviceID") != my_id)
          peers.push_back(text_of(dev, "deviceID"));
    // An id may hold characters that mean something in a query, so it is encoded first.
    Got db = get(base, key, "/rest/db/status?folder=" + net::percent_encode_segment(id));
    if (db.body && db.body->is_object()) {
      folder["state"] = text_of(*db.body, "state");
      auto need = db.body->find("needFiles");
      folder["need_files"] =
          need != db.body->end() && need->is_number() ? need->get<long long>() : 0;
    }
    std::size_t connected = 0;
    Got conns = get(base, key, "/rest/system/connections");
    if (conns.body && conns.body->is_object())
      if (auto c = conns.body->find("connections"); c != conns.body->end() && c->is_object())
        for (const std::string& p : peers)
          if (auto e = c->find(p); e != c->end() && e->is_object() && e->value("connected", false))
            ++connected;
    folder["devices"] = peers.size();
    folder["connected"] = connected;
    // The first folder whose path matches is the one reported.
    out["folder"] = std::move(folder);
    break;
  }
  return out;
}

}  // namespace veyra::sync
