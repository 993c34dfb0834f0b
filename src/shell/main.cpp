// veyra: the desktop window. One WebKitGTK view showing the embedded interface, with the command
// bridge, the navigation policy and find-in-page. `--automation` lets WebKitWebDriver drive it.
// One instance per vault: starting it again brings the open window to the front.
#include <ftw.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/wiping_allocator.hpp"
#include "lib/worker_pool.hpp"
#include "shell/bridge.hpp"
#include "shell/guard.hpp"
#include "shell/links.hpp"
#include "shell/rules.hpp"
#include "shell/scheme.hpp"
#include "vault/paths.hpp"
#include "vault/vault.hpp"

namespace {

using namespace veyra::shell;

struct Shell {
  bool automation = false;
  Bridge* bridge = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string data_dir;   // the web view's own storage
  std::string cache_dir;  // and its cache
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

// ---- The web view's folders: private, and gone with the vault ----

int tighten_entry(const char* path, const struct stat* st, int type, FTW*) {
  if (type == FTW_D || type == FTW_DP)
    ::chmod(path, 0700);
  else if (type == FTW_F && S_ISREG(st->st_mode))
    ::chmod(path, 0600);
  return 0;  // links are left alone and not followed
}

int remove_entry(const char* path, const struct stat*, int, FTW*) {
  ::remove(path);
  return 0;
}

// Creates the folder owner-only, and tightens whatever an earlier version left in it.
void make_private_tree(const std::string& dir) {
  g_mkdir_with_parents(dir.c_str(), 0700);
  ::nftw(dir.c_str(), tighten_entry, 16, FTW_PHYS);
}

void remove_tree(const std::string& dir) {
  ::nftw(dir.c_str(), remove_entry, 16, FTW_PHYS | FTW_DEPTH);
}

// After a wipe: the web view forgets its storage first (so it does not write it back), then its
// folders go. What the page stores from now on starts afresh.
void on_web_data_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
  remove_tree(shell->data_dir);
  remove_tree(shell->cache_dir);
}

void forget_web_data(Shell& shell) {
  if (shell.context == nullptr) {
    remove_tree(shell.data_dir);
    remove_tree(shell.cache_dir);
    return;
  }
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(shell.context);
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
                                    on_web_data_cleared, &shell);
}

// Unique per vault folder, so two users (or two test homes) on one desktop never meet.
std::string application_id() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(veyra::vault_dir(), ec);
  if (ec) dir = veyra::vault_dir();
  gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, dir.c_str(), -1);
  std::string id = "app.veyra.Veyra.v" + std::string(sum, 16);
  g_free(sum);
  return id;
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
        default: break;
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
  GBytes* png =
      g_resources_lookup_data("/veyra/shell/128x128.png", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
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
  GBytes* js =
      g_resources_lookup_data("/veyra/shell/bridge.js", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!js) fatal("the command bridge is missing from the build");
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(js, &size));
  std::string script(data, size);
  g_bytes_unref(js);
  return script;
}

// The page module lives in lib/veyra beside the program's bin/, in the build tree as installed.
// Without it the bridge still works: long answers are then fetched by the page (which
// VEYRA_PAGE_MODULE=off chooses, so that way stays tested).
void add_page_module(WebKitWebContext* context) {
  const char* choice = g_getenv("VEYRA_PAGE_MODULE");
  if (choice != nullptr && std::string_view(choice) == "off") return;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  auto dir = exe.parent_path().parent_path() / "lib" / "veyra";
  if (!std::filesystem::exists(dir / "veyra-page.so", ec)) return;
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
}

void build_window(GtkApplication* app, Shell& shell) {
  make_private_tree(shell.data_dir);
  make_private_tree(shell.cache_dir);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", shell.data_dir.c_str(),
                                      "base-cache-directory", shell.cache_dir.c_str(), nullptr);
  shell.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The engine has read its allocator choice by now; its helper processes keep their own.
  veyra::clear_allocator_choices();
  WebKitWebContext* context = shell.context;
  // Everything the page loads comes from memory; a web cache would only copy it to disk.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context, *shell.bridge);
  add_page_module(context);
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }

  shell.content = webkit_user_content_manager_new();
  WebKitUserContentManager* content = shell.content;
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
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, shell.automation);
  // Journeys record voice letters on machines without a microphone. Never in a normal run:
  // a fake device would record silence while the user believes they are speaking.
  if (shell.automation) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // No GPU: software compositing would spend a core redrawing the window for the breathing dot.
  if (!has_render_node("/dev/dri")) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  shell.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "settings", settings, "is-controlled-by-automation", shell.automation, nullptr));
  g_object_unref(settings);
  shell.bridge->attach(content, shell.view);
  install_navigation_policy(shell.view);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(shell.view, "permission-request", G_CALLBACK(on_permission), nullptr);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   nullptr);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_application_add_window(app, window);
  gtk_widget_set_name(shell.window, "main");
  gtk_window_set_role(window, "main");
  gtk_window_set_title(window, "Veyra");
  gtk_window_set_default_size(window, 1280, 820);
  GdkGeometry min_size{};
  // The interface lays itself out down to 720 px wide (the side bar folds to icons below 900).
  min_size.min_width = 720;
  min_size.min_height = 600;
  gtk_window_set_geometry_hints(window, nullptr, &min_size, GDK_HINT_MIN_SIZE);
  set_icon(window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  // Closing the window ends the application: it holds no other window.
  g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Shell*>(data)->window = nullptr;
                   }),
                   &shell);

  webkit_web_view_load_uri(shell.view, std::string(kEntryUrl).c_str());
  gtk_widget_show_all(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

// The first start builds the window; every later start of the same vault's app lands here too
// and only brings that window to the front.
void on_activate(GtkApplication* app, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window != nullptr) {
    gtk_window_present(GTK_WINDOW(shell->window));
    return;
  }
  build_window(app, *shell);
}

}  // namespace

int main(int argc, char** argv) {
  veyra::restart_with_wiping_allocator(argv, /*engine=*/true);
  // The one argument the app knows; without it, it reads none and cannot be driven.
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;

  // Four malloc arenas for this process's threads instead of one per busy thread: each arena kept
  // about a MiB of a long listing's pieces once the listing was done (40 MiB at 100,000 entries),
  // and four shared arenas list a journal as fast. Set here only: the web view's processes keep
  // their own allocator's choices.
  mallopt(M_ARENA_MAX, 4);

  // Whatever this process and the web view's helper processes create is the user's alone.
  ::umask(077);
  disable_core_dumps();
  if (!automation) {
    // An inherited inspector address would otherwise open the window to remote control.
    for (const char* var : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER",
                            "WEBKIT_INSPECTOR_SESSION_SERVER"})
      g_unsetenv(var);
  }

  veyra::AppState state(veyra::read_server_settings());
  const veyra::CommandTable& table = veyra::command_table();
  veyra::WorkerPool pool;
  Bridge bridge(state, table, pool);
  if (automation) bridge.allow_memory_probe();
  Shell shell;
  shell.automation = automation;
  shell.bridge = &bridge;

  g_set_prgname("veyra");
  g_set_application_name("Veyra");
  if (!gtk_init_check(nullptr, nullptr)) fatal("no display to open the window on");
  {
    gchar* data = g_build_filename(g_get_user_data_dir(), "veyra", nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), "veyra", nullptr);
    shell.data_dir = data;
    shell.cache_dir = cache;
    g_free(data);
    g_free(cache);
  }
  // A wipe runs on this thread (vault commands are synchronous), so the web view is safe to reach.
  veyra::set_after_wipe([&shell] { forget_web_data(shell); });

  // Without a session bus the application simply runs on its own; the vault's folder lock still
  // keeps a second process out of the vault.
  GtkApplication* app = gtk_application_new(application_id().c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &shell);
  // Only the program name: the application has no options of its own to parse.
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  veyra::set_after_wipe(nullptr);
  g_object_unref(app);

  if (shell.content) g_object_unref(shell.content);
  if (shell.context) g_object_unref(shell.context);
  return status;
}
