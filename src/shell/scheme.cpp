/*
 * Answers the page's requests on the app scheme. One registered callback sends each request by its
 * path to the bridge (long answers, import pieces, photos) or to the embedded resources, and the
 * outcomes built here go out through respond, which adds the security policy. Bodies from the
 * bridge are moved into heap strings owned by their GBytes, so they live as long as WebKit reads
 * them and not just as long as the handler runs. The Bridge is passed as a plain pointer and must
 * outlive the registration.
 */
#include "shell/scheme.hpp"

#include <malloc.h>

#include <string>
#include <utility>

#include <libsoup/soup.h>

#include "lib/secret.hpp"
#include "shell/bridge.hpp"
#include "shell/guard.hpp"
#include "shell/handoff.hpp"
#include "shell/rules.hpp"

namespace veyra::shell {

namespace {

// Borrows body: the stream takes its own reference, and the caller still drops the one it holds.
// keep_nowhere is set for what comes from the bridge and left off for embedded files and the 404.
void respond(WebKitURISchemeRequest* request, GBytes* body, int status, const char* reason,
             std::string_view mime, bool keep_nowhere = false) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  std::string type(mime);
  // Set before the charset is appended: WebKit is given the bare "text/html", while the header
  // below says "text/html; charset=utf-8". Image types other than SVG are the same in both.
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type.starts_with("text/") || type == "application/json" || type == "image/svg+xml")
    type += "; charset=utf-8";
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  if (keep_nowhere) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops just this function's references; the body may still be read after the return.
  g_object_unref(response);
  g_object_unref(stream);
}

void not_found(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "not found";
  // Leaves out the terminating zero: 10 bytes in the array, 9 in the body.
  GBytes* body = g_bytes_new_static(kBody, sizeof kBody - 1);
  respond(request, body, 404, "Not Found", "text/plain");
  g_bytes_unref(body);
}

// A long answer the bridge left for the page. The text goes out from where it lies and is wiped
// once the page has read it all (or the load was dropped).
void hand_over(WebKitURISchemeRequest* request, Bridge& bridge, std::string_view token) {
  auto text = bridge.take_answer(request, token);
  if (!text) return not_found(request);
  // The string object itself goes on the heap, since a short text is stored inside the object and
  // data() must stay valid until the free callback runs.
  auto* held = new std::string(std::move(*text));
  GBytes* body = g_bytes_new_with_free_func(
      held->data(), held->size(),
      +[](gpointer p) {
        auto* s = static_cast<std::string*>(p);
        wipe(*s);
        delete s;
        // A listing's text is one large block among many small ones; give the pages back now.
        malloc_trim(0);
      },
      held);
  respond(request, body, 200, "OK", "application/json", true);
  // Not yet the wipe, as a rule: the callback runs when the last reference goes, which may be the
  // stream's.
  g_bytes_unref(body);
}

// POST app://veyra/import/<token>: a piece of a picked file for that import, as its body.
// Answers 204, or 400 with the reason as text.
constexpr std::string_view kImportPath = "/import/";

void take_import_piece(WebKitURISchemeRequest* request, Bridge& bridge, std::string_view token) {
  auto added = bridge.import_piece(request, token);
  if (added) {
    GBytes* empty = g_bytes_new_static("", 0);
    respond(request, empty, 204, "No Content", "text/plain", true);
    g_bytes_unref(empty);
    return;
  }
  // The message is moved out because added is gone when this returns, while the body may still be
  // waiting to be read.
  auto* held = new std::string(std::move(added).error().message);
  GBytes* body = g_bytes_new_with_free_func(
      held->data(), held->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, held);
  respond(request, body, 400, "Bad Request", "text/plain", true);
  g_bytes_unref(body);
}

// app://veyra/photo/<id> and app://veyra/photo/<id>/thumb: from the open vault, kept nowhere.
constexpr std::string_view kPhotoPath = "/photo/";

void serve_photo(WebKitURISchemeRequest* request, Bridge& bridge, std::string_view rest) {
  bool thumbnail = false;
  if (rest.ends_with("/thumb")) {
    thumbnail = true;
    // Six is the length of "/thumb": "abc/thumb" becomes id "abc" with thumbnail set, and "abc"
    // alone asks for the full photo.
    rest.remove_suffix(6);
  }
  auto photo = bridge.photo(request, rest, thumbnail);
  if (!photo) return not_found(request);
  // Only the bytes are moved; photo->second, the MIME type, is still needed for the response.
  auto* held = new std::string(std::move(photo->first));
  GBytes* body = g_bytes_new_with_free_func(
      held->data(), held->size(),
      +[](gpointer p) {
        auto* s = static_cast<std::string*>(p);
        wipe(*s);
        delete s;
      },
      held);
  respond(request, body, 200, "OK", photo->second, true);
  g_bytes_unref(body);
}

void serve(WebKitURISchemeRequest* request, Bridge& bridge) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // Checked before any routing, so no bridge call is made for a URL outside the app's origin.
  if (!uri || !is_app_url(uri)) return not_found(request);
  // The three bridge prefixes are matched on the path as received, and what follows them is passed
  // on without percent-decoding.
  if (raw_path && std::string_view(raw_path).starts_with(kHandoffPath))
    return hand_over(request, bridge, std::string_view(raw_path).substr(kHandoffPath.size()));
  if (raw_path && std::string_view(raw_path).starts_with(kImportPath))
    return take_import_piece(request, bridge,
                             std::string_view(raw_path).substr(kImportPath.size()));
  if (raw_path && std::string_view(raw_path).starts_with(kPhotoPath))
    return serve_photo(request, bridge, std::string_view(raw_path).substr(kPhotoPath.size()));
  // Decoding has to come before resource_path_for, which then sees "/%2e%2e/x" as "/../x" and
  // refuses it. A malformed escape gives null and ends as a 404.
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
  if (!decoded) return not_found(request);
  std::string path(decoded);
  g_free(decoded);
  auto resource = resource_path_for(path);
  if (!resource) return not_found(request);
  // Returns a reference that is dropped after respond; null means no embedded file has that path.
  GBytes* body = g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!body) return not_found(request);
  respond(request, body, 200, "OK", mime_type_for(*resource));
  g_bytes_unref(body);
}

void on_request(WebKitURISchemeRequest* request, gpointer bridge) {
  guarded("serving the interface", [&] { serve(request, *static_cast<Bridge*>(bridge)); });
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, Bridge& bridge) {
  std::string scheme(kScheme);
  // The null last argument means that nothing frees the bridge when the registration ends: it
  // stays the caller's.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, &bridge, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context: the interface relies on APIs (crypto, media capture) that need one.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace veyra::shell
