/*
 * Answers WebKit's policy questions for a view. on_decide_policy receives them; for a navigation
 * or a new window, decide_navigation packs the action into a Navigation and decide() chooses
 * between loading it in the view, giving it to the desktop's default handler and dropping it. A
 * navigation whose handling throws is refused, and no new web view is ever created.
 */
#include "shell/links.hpp"

#include <cstdio>
#include <string>

#include "shell/guard.hpp"
#include "shell/rules.hpp"

namespace veyra::shell {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    // The link itself is the user's text and stays out of the log.
    std::fprintf(stderr, "veyra: could not open a link: %s\n", error ? error->message : "");
    g_clear_error(&error);
  }
}

void open_externally(WebKitWebView* view, const std::string& url) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
  // The context ties the launched program to the view's display; without a display the launch goes
  // ahead with none. Our reference is dropped below without waiting for launched, as the
  // asynchronous call holds what it needs.
  GAppLaunchContext* context =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  g_app_info_launch_default_for_uri_async(url.c_str(), context, nullptr, launched, nullptr);
  if (context) g_object_unref(context);
}

// Call it only for the navigation and new-window types: the cast below does not fit a response
// decision.
void decide_navigation(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type) {
  auto* nav_decision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(nav_decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // A missing request or address becomes an empty string, which decide() still gets to judge.
  std::string url = uri ? uri : "";
  guint modifiers = webkit_navigation_action_get_modifiers(action);

  Navigation nav;
  nav.url = url;
  nav.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  nav.link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  nav.mouse_button = webkit_navigation_action_get_mouse_button(action);
  nav.ctrl = modifiers & GDK_CONTROL_MASK;
  nav.shift = modifiers & GDK_SHIFT_MASK;
  // The same key can be reported as Super, Meta or the raw Mod4 bit, so any of the three counts.
  nav.meta = modifiers & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK);
  nav.alt = modifiers & GDK_MOD1_MASK;

  switch (decide(nav)) {
    case NavDecision::Allow: webkit_policy_decision_use(decision); break;
    case NavDecision::OpenExternally:
      // The decision is answered before the launch, so the view stays on its page however the
      // launch ends.
      webkit_policy_decision_ignore(decision);
      open_externally(view, url);
      break;
    case NavDecision::Refuse: webkit_policy_decision_ignore(decision); break;
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Stays false when the guarded block throws, which the check after it relies on.
  bool handled = false;
  guarded("navigation policy", [&] {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        decide_navigation(view, decision, type);
        handled = true;
        break;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // Nothing is downloaded: a response the view cannot show is dropped.
        if (!webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          webkit_policy_decision_ignore(decision);
          handled = true;
        }
        break;
      default: break;
    }
  });
  // Reached by a navigation that threw or a type not listed above: refused here, since returning
  // FALSE would let WebKit's default handling load it.
  if (!handled && type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A response the view can show arrives here as false, which leaves it to WebKit's default
  // handling.
  return handled;
}

// Null tells WebKit that no view was made for the request, so a script asking for a window gets
// none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void install_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace veyra::shell
