#include "shell/rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace veyra::shell {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Returns a view into url, valid only as long as that text. A character such as '/' before the
// first colon means no scheme, so "/a:b" yields an empty view.
std::string_view scheme_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (char c : url.substr(0, colon)) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return {};
  }
  return url.substr(0, colon);
}

}  // namespace

std::optional<std::string> resource_path_for(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return std::string(kUiPrefix) + "/index.html";
  if (request_path.front() != '/') return std::nullopt;
  std::string_view rest = request_path.substr(1);
  while (true) {
    auto slash = rest.find('/');
    // Without a further slash, substr(0, npos) takes the whole remainder, so the last segment
    // passes the same checks before the loop ends. A trailing slash leaves an empty segment:
    // "/css/" is refused.
    std::string_view seg = rest.substr(0, slash);
    if (seg.empty() || seg == "." || seg == ".." || seg.find('\\') != std::string_view::npos ||
        seg.find('\0') != std::string_view::npos)
      return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return std::string(kUiPrefix) + std::string(request_path);
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> table{{
      {"html", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},
      {"json", "application/json"}, {"map", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"txt", "text/plain"},
      {"wasm", "application/wasm"}, {"webmanifest", "application/manifest+json"},
  }};
  auto slash = path.rfind('/');
  // Only the last segment may supply the extension; the dot in "/v1.2/readme" must not count.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = lower(name.substr(dot + 1));
    for (const auto& [e, type] : table)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

bool is_app_url(std::string_view url) {
  if (url.size() < kOrigin.size() || lower(url.substr(0, kOrigin.size())) != kOrigin) return false;
  // Must come before the index below, which string_view does not bounds-check.
  if (url.size() == kOrigin.size()) return true;
  // The origin must end here: "app://veyra.other" or "app://veyra:8/" are elsewhere.
  char next = url[kOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_external_link(std::string_view url) {
  std::string scheme = lower(scheme_of(url));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

NavDecision decide(const Navigation& nav) {
  // A plain click on an outside link would take the window itself away from the app: it goes to
  // the link opener like a "_blank" or modified click does.
  bool opener_click = nav.link_click && nav.mouse_button == 1 && !nav.meta && !nav.alt;
  // Has to precede the new-window test, or a "_blank" link to an https page would be refused. Ctrl
  // and shift are not consulted, so those clicks open externally too.
  if (opener_click && is_external_link(nav.url)) return NavDecision::OpenExternally;
  // No second window ever opens, and nothing outside the app loads in this one.
  if (nav.new_window) return NavDecision::Refuse;
  return is_app_url(nav.url) ? NavDecision::Allow : NavDecision::Refuse;
}

bool has_render_node(const std::string& dri_dir) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing; it counts as
  // having no node. "renderD128" matches, "card0" does not.
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace veyra::shell
