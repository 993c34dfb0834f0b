#include "shell/scheme.hpp"

#include <string>

#include <libsoup/soup.h>

#include "shell/guard.hpp"
#include "shell/rules.hpp"

namespace veyra::shell {

namespace {

void respond(WebKitURISchemeRequest* request, GBytes* body, int status, const char* reason,
             std::string_view mime) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type.starts_with("text/") || type == "application/json" || type == "image/svg+xml")
    type += "; charset=utf-8";
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void not_found(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "not found";
  GBytes* body = g_bytes_new_static(kBody, sizeof kBody - 1);
  respond(request, body, 404, "Not Found", "text/plain");
  g_bytes_unref(body);
}

void serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !is_app_url(uri)) return not_found(request);
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
  if (!decoded) return not_found(request);
  std::string path(decoded);
  g_free(decoded);
  auto resource = resource_path_for(path);
  if (!resource) return not_found(request);
  GBytes* body = g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!body) return not_found(request);
  respond(request, body, 200, "OK", mime_type_for(*resource));
  g_bytes_unref(body);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  guarded("serving the interface", [&] { serve(request); });
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context: the interface relies on APIs (crypto, media capture) that need one.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace veyra::shell
