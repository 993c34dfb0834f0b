#pragma once
// The shell's decisions that need no GTK: what the app scheme serves, which navigations stay,
// which links go to the desktop. Kept apart so they read as rules, not as signal plumbing.
#include <optional>
#include <string>
#include <string_view>

namespace veyra::shell {

inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kOrigin = "app://veyra";
inline constexpr std::string_view kEntryUrl = "app://veyra/index.html";
inline constexpr std::string_view kUiPrefix = "/veyra/ui";

// Sent with every page of the interface. Fonts ship with the app, so no font service is named;
// the command channel is a script-message handler, which needs no URL of its own, and every
// network request is the backend's: the page itself connects to nothing outside the app.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; "
    "connect-src 'self'; "
    "script-src 'self' 'unsafe-inline'; "
    "media-src 'self' blob:";

// The resource path serving a request path of the app scheme, or nothing for a path that cannot
// name an embedded file ("..", empty segments, a missing leading slash).
std::optional<std::string> resource_path_for(std::string_view request_path);

std::string_view mime_type_for(std::string_view path);

// True for URLs inside the app's own origin.
bool is_app_url(std::string_view url);

// Schemes the link opener hands to the desktop.
bool is_external_link(std::string_view url);

struct Navigation {
  std::string_view url;
  bool new_window = false;    // the page asked for a new window (target "_blank", window.open)
  bool link_click = false;    // started by clicking a link
  unsigned mouse_button = 0;  // 1 is the primary button; 0 when no mouse was involved
  bool ctrl = false;
  bool shift = false;
  bool meta = false;  // the super/command key
  bool alt = false;   // the option key
};

enum class NavDecision { Allow, OpenExternally, Refuse };

NavDecision decide(const Navigation& nav);

// Whether `dri_dir` (normally /dev/dri) offers a GPU render node. Without one, the web engine
// composites in software GL, where every frame of a 7-pixel animation costs a full-window
// composite (~30 ms of CPU here); drawing without compositing costs a few milliseconds.
bool has_render_node(const std::string& dri_dir);

}  // namespace veyra::shell
