// Loaded into the web view's page process. A long answer arrives here as a descriptor of shared
// memory holding its JSON text and becomes a value in the page directly: it never crosses in the
// small pieces a fetched body is cut into, nor as a message body the IPC would copy over and over.
// The bridge falls back to its fetched handoff when this module is absent or refuses.
// It also lets the page hand back the engine's spare memory once a long journal's heavy work is
// done (see give_back_memory).
#include <dlfcn.h>

#include <cstring>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/shared_text.hpp"

namespace {

constexpr char kAnswerMessage[] = "veyra-answer";
// Defined by the bridge script in the page: takes (token, bytes as a Uint8Array) and keeps the
// answer it reads from them for the reply that names the token.
constexpr char kDeliver[] = "__veyra_deliver__";
// The page's main frame, kept on the page object each time it gets a new document.
constexpr char kFrameKey[] = "veyra-main-frame";
// Defined here on the page's window: asks for the memory release below; answers whether this
// engine offers it.
constexpr char kGiveBack[] = "__veyra_give_back_memory__";
// The least time between two releases, whatever the page asks.
constexpr gint64 kGiveBackGapUs = 10 * G_USEC_PER_SEC;

bool deliver(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (params == nullptr || fds == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sht)")))
    return false;
  const char* token = nullptr;
  gint32 index = -1;
  guint64 size = 0;
  g_variant_get(params, "(&sht)", &token, &index, &size);
  const char* text = veyra::shell::map_shared_text(g_unix_fd_list_get(fds, index, nullptr), size);
  if (text == nullptr) return false;
  auto* frame = static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), kFrameKey));
  if (frame == nullptr) {
    veyra::shell::release_mapping(text, size);
    return false;
  }
  bool ok = false;
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* fn = jsc_context_get_value(context, kDeliver);
  // Copied once into the page's own memory: the engine keeps its buffers in a region of its own
  // and refuses outside memory as a buffer's store.
  JSCValue* bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize room = 0;
  void* into = bytes != nullptr ? jsc_value_typed_array_get_data(bytes, &room) : nullptr;
  if (into != nullptr && room == size) {
    if (size > 0) std::memcpy(into, text, size);
    veyra::shell::release_mapping(text, size);
    text = nullptr;
    if (jsc_value_is_function(fn)) {
      JSCValue* taken =
          jsc_value_function_call(fn, G_TYPE_STRING, token, JSC_TYPE_VALUE, bytes, G_TYPE_NONE);
      ok = taken != nullptr && jsc_value_is_boolean(taken) && jsc_value_to_boolean(taken);
      if (taken) g_object_unref(taken);
    }
  }
  if (text != nullptr) veyra::shell::release_mapping(text, size);
  jsc_context_clear_exception(context);
  if (bytes) g_object_unref(bytes);
  g_object_unref(fn);
  g_object_unref(context);
  return ok;
}

// The engine's own answer to critical memory pressure, run once when the page says its heavy
// work is over: a full collection, compiled code dropped (it is compiled again when next run) and
// the allocators' free pages returned. Loading and summing a long journal leaves tens of MiB of
// code, its data and freed pages behind that nothing else gives back while the window sits open.
// The handler is not public interface, so it is looked up and simply skipped when absent.
using PressureSingleton = void* (*)();
using PressureRelease = void (*)(void* handler, bool critical, bool synchronous);

struct GiveBack {
  PressureSingleton singleton = nullptr;
  PressureRelease release = nullptr;
  bool pending = false;
  gint64 last = 0;
};

GiveBack& give_back() {
  static GiveBack g = [] {
    GiveBack out;
    out.singleton = reinterpret_cast<PressureSingleton>(
        dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
    out.release = reinterpret_cast<PressureRelease>(
        dlsym(RTLD_DEFAULT,
              "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
    return out;
  }();
  return g;
}

gboolean run_give_back(gpointer) {
  GiveBack& g = give_back();
  g.pending = false;
  g.last = g_get_monotonic_time();
  g.release(g.singleton(), true, true);
  return G_SOURCE_REMOVE;
}

// Called from the page's script: the release runs from the main loop, outside any script.
gboolean give_back_memory(gpointer) {
  GiveBack& g = give_back();
  if (g.singleton == nullptr || g.release == nullptr) return FALSE;
  if (g.pending) return TRUE;
  const gint64 now = g_get_monotonic_time();
  const gint64 wait = g.last == 0 ? 0 : g.last + kGiveBackGapUs - now;
  g.pending = true;
  g_timeout_add(wait > 0 ? static_cast<guint>(wait / 1000) : 0, run_give_back, nullptr);
  return TRUE;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kAnswerMessage) != 0) return FALSE;
  const bool ok = deliver(page, message);
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(ok ? "delivered" : "refused", nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

void on_window_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kFrameKey, g_object_ref(frame), g_object_unref);
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* fn = jsc_value_new_function(context, kGiveBack, G_CALLBACK(give_back_memory), nullptr,
                                        nullptr, G_TYPE_BOOLEAN, 0);
  JSCValue* window = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(window, kGiveBack, JSC_VALUE_PROPERTY_CONFIGURABLE, fn);
  g_object_unref(window);
  g_object_unref(fn);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_cleared), nullptr);
}
