// veyra: the desktop window. One WebKitGTK view showing the embedded interface, with the command
// bridge, the navigation policy and find-in-page. `--automation` lets WebKitWebDriver drive it.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/worker_pool.hpp"
#include "shell/bridge.hpp"
#include "shell/guard.hpp"
#include "shell/links.hpp"
#include "shell/rules.hpp"
#include "shell/scheme.hpp"

namespace {

using namespace veyra::shell;

struct Shell {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "veyra: cannot start: %s\n", what);
  std::exit(1);
}

void disable_core_dumps() {
  // The vault key lives in this process.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  // The client connects with browserName "veyra".
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "veyra");
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window) gtk_widget_destroy(shell->window);
}

// Navigation entries make no sense in a single-page app that may not leave its origin.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  guarded("context menu", [&] {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it; it = it->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
          webkit_context_menu_remove(menu, item);
          break;
        default:
          break;
      }
    }
    g_list_free(items);
  });
  return FALSE;
}

// Microphone capture serves voice letters; every other capability stays off.
gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    allow = webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_display_device(media);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    allow = true;
  }
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// A crashed page would leave an empty window; load the interface again.
gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                   gpointer) {
  webkit_web_view_load_uri(view, std::string(kEntryUrl).c_str());
  return TRUE;
}

void set_icon(GtkWindow* window) {
  GBytes* png = g_resources_lookup_data("/veyra/shell/128x128.png", G_RESOURCE_LOOKUP_FLAGS_NONE,
                                        nullptr);
  if (!png) return;
  GInputStream* stream = g_memory_input_stream_new_from_bytes(png);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  if (icon) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  g_object_unref(stream);
  g_bytes_unref(png);
}

std::string bridge_script() {
  GBytes* js = g_resources_lookup_data("/veyra/shell/bridge.js", G_RESOURCE_LOOKUP_FLAGS_NONE,
                                       nullptr);
  if (!js) fatal("the command bridge is missing from the build");
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(js, &size));
  std::string script(data, size);
  g_bytes_unref(js);
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  // The one argument the app knows; without it, it reads none and cannot be driven.
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;

  disable_core_dumps();
  if (!automation) {
    // An inherited inspector address would otherwise open the window to remote control.
    for (const char* var :
         {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SESSION_SERVER"})
      g_unsetenv(var);
  }

  veyra::AppState state(veyra::read_server_settings());
  const veyra::CommandTable& table = veyra::command_table();
  veyra::WorkerPool pool;
  Bridge bridge(state, table, pool);
  Shell shell;

  g_set_prgname("veyra");
  g_set_application_name("Veyra");
  if (!gtk_init_check(nullptr, nullptr)) fatal("no display to open the window on");

  WebKitWebContext* context = webkit_web_context_new();
  // Everything the page loads comes from memory; a web cache would only copy it to disk.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = bridge_script();
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Under test the page's console is the only window into interface failures.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation);
  // Journeys record voice letters on machines without a microphone. Never in a normal run:
  // a fake device would record silence while the user believes they are speaking.
  if (automation) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  bridge.attach(content, shell.view);
  install_navigation_policy(shell.view);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(shell.view, "permission-request", G_CALLBACK(on_permission), nullptr);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   nullptr);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_widget_set_name(shell.window, "main");
  gtk_window_set_role(window, "main");
  gtk_window_set_title(window, "Veyra");
  gtk_window_set_default_size(window, 1280, 820);
  GdkGeometry min_size{};
  min_size.min_width = 800;
  min_size.min_height = 600;
  gtk_window_set_geometry_hints(window, nullptr, &min_size, GDK_HINT_MIN_SIZE);
  set_icon(window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Shell*>(data)->window = nullptr;
                     gtk_main_quit();
                   }),
                   &shell);

  webkit_web_view_load_uri(shell.view, std::string(kEntryUrl).c_str());
  gtk_widget_show_all(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  gtk_main();

  g_object_unref(content);
  g_object_unref(context);
  return 0;
}
