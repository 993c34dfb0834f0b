// Loaded into the web view's page process. A long answer arrives here as a descriptor of shared
// memory holding its JSON text and becomes a value in the page directly: it never crosses in the
// small pieces a fetched body is cut into, nor as a message body the IPC would copy over and over.
// The bridge falls back to its fetched handoff when this module is absent or refuses.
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
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_cleared), nullptr);
}
