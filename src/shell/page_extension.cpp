// Loaded into the web view's page process. A long answer arrives here as one message and becomes
// a value in the page directly: it never crosses in the small pieces a fetched body is cut into,
// and the page never parses it twice. The bridge falls back to its fetched handoff when this
// module is absent or refuses.
#include <cstring>

#include <webkit2/webkit-web-extension.h>

namespace {

constexpr char kAnswerMessage[] = "veyra-answer";
// Defined by the bridge script in the page: takes (token, answer) and keeps the answer for the
// reply that names the token.
constexpr char kDeliver[] = "__veyra_deliver__";
// The page's main frame, kept on the page object each time it gets a new document.
constexpr char kFrameKey[] = "veyra-main-frame";

bool deliver(WebKitWebPage* page, GVariant* params) {
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE("(say)"))) return false;
  const char* token = nullptr;
  GVariant* body = nullptr;
  g_variant_get(params, "(&s@ay)", &token, &body);
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
  bool ok = false;
  // The text is sent with its closing NUL, so it is read in place.
  auto* frame = static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), kFrameKey));
  if (frame != nullptr && text != nullptr && size > 0 && text[size - 1] == '\0') {
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* fn = jsc_context_get_value(context, kDeliver);
    if (jsc_value_is_function(fn)) {
      JSCValue* answer = jsc_value_new_from_json(context, text);
      if (answer != nullptr && jsc_context_get_exception(context) == nullptr) {
        JSCValue* taken = jsc_value_function_call(fn, G_TYPE_STRING, token, JSC_TYPE_VALUE, answer,
                                                  G_TYPE_NONE);
        ok = taken != nullptr && jsc_value_is_boolean(taken) && jsc_value_to_boolean(taken);
        if (taken) g_object_unref(taken);
      }
      jsc_context_clear_exception(context);
      if (answer) g_object_unref(answer);
    }
    g_object_unref(fn);
    g_object_unref(context);
  }
  g_variant_unref(body);
  return ok;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kAnswerMessage) != 0) return FALSE;
  const bool ok = deliver(page, webkit_user_message_get_parameters(message));
  webkit_user_message_send_reply(message, webkit_user_message_new(ok ? "delivered" : "refused",
                                                                  nullptr));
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
