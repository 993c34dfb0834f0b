/*
 * Sends one HTTP request through libcurl, and holds the text helpers that go with it. send turns
 * exceptions into failures around perform, which checks the URL and headers, sets up a fresh easy
 * handle and runs it: directly, or through perform_cancellable when the request has a
 * CancelSignal. The signal is the one object meant for two threads, and its mutex guards both the
 * flag and the borrowed multi handle. Whether a status arrived decides between a Response and a
 * Failure. The remaining functions keep no state; loopback_base_url shares curl's URL parser with
 * perform.
 */
#include "net/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "lib/secret.hpp"

namespace veyra::net {

namespace {

// curl_global_init has to finish before other libcurl work; call_once makes threads racing on a
// first request wait for it.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What on_body works with. The body pointer is borrowed from perform's response, and stopped lets
// perform tell a deliberate abort from a real write error.
struct Sink {
  std::string* body;
  bool discard;
  bool stopped = false;
};

// libcurl calls this once per chunk, so the body is appended, and by length because the data has
// no terminating NUL. An answer without body bytes need not come here at all; a discarded one then
// simply ends as CURLE_OK.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  if (sink->discard) {
    // Returning short aborts the transfer: the head is all we wanted.
    sink->stopped = true;
    // libcurl reports the short count as CURLE_WRITE_ERROR.
    return 0;
  }
  sink->body->append(data, size * count);
  return size * count;
}

// The header line is built as name, colon, value, so a colon in the name would shift the split:
// "A:b" with value "c" would read as header A with value "b: c". Blanks, control characters and
// non-ASCII bytes are refused too.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  }
  return true;
}

// Control characters other than tab would let a value start a new header line.
bool valid_header_value(std::string_view value) {
  // Unsigned, so UTF-8 bytes from 0x80 up pass; as negative signed chars they would fall below
  // 0x20 and be refused.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// Header lines may hold credentials: zero them before libcurl frees its copies.
struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  // The destructor frees the list, so a copy would free it twice.
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* p = list; p != nullptr; p = p->next) {
      if (p->data != nullptr) wipe(p->data, std::strlen(p->data));
    }
    curl_slist_free_all(list);
  }
  // curl_slist_append copies the line and returns null on failure, leaving the old list as it was.
  // Storing that null would lose the earlier entries, unwiped and unfreed.
  bool append(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// The transfer on a multi handle, so that CancelSignal::cancel can wake its wait at once. Nothing
// when it was cancelled; otherwise the transfer's own result.
std::optional<CURLcode> perform_cancellable(CURL* h, CancelSignal& cancel) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  // Attached before the flag is first read: a cancel that came earlier is seen by the loop's
  // check, a later one finds a handle to wake.
  cancel.attach(multi.get());
  std::optional<CURLcode> result;
  CURLMcode mc = CURLM_OK;
  while (!cancel.cancelled()) {
    int running = 0;
    mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) break;
    // No transfer is running, so this one is over. Its result comes only from the message queue,
    // which must be read before the handle is removed.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
      if (!result) result = CURLE_RECV_ERROR;
      break;
    }
    // Sleeps until there is socket activity, a libcurl timer, a wake-up or one second. A wake-up
    // sent between the loop's check and this call is remembered, so the poll returns at once.
    mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) break;
  }
  // Must precede the multi handle's destruction. cancel wakes the handle under the same mutex, so
  // once this returns no other thread can reach it.
  cancel.detach();
  curl_multi_remove_handle(multi.get(), h);
  // Cancelling wins over a result that arrived at the same moment.
  if (cancel.cancelled()) return std::nullopt;
  // Still empty only when a multi call failed and broke the loop.
  if (!result) result = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
  return result;
}

Failure transport(std::string description) {
  return {Failure::Stage::Transport, std::move(description)};
}

// Gives a Failure when no status arrived, and a Response once one did, whatever the status: a 404
// is a Response. Allocation may throw here; send catches it.
Result<Response, Failure> perform(const Request& request) {
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy)
    return Unexpected<Failure>{{Failure::Stage::Client, "could not create an HTTP client"}};
  CURL* h = easy.get();

  // Parse without guessing a scheme: "example.com" or "" is not a URL here.
  if (request.url.empty()) return Unexpected<Failure>{transport("invalid URL: empty")};
  if (request.url.find("://") == std::string::npos)
    return Unexpected<Failure>{transport("invalid URL: no scheme in " + request.url)};
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Unexpected<Failure>{{Failure::Stage::Client, "could not create an HTTP client"}};
  if (CURLUcode uc = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0);
      uc != CURLUE_OK)
    return Unexpected<Failure>{transport(std::string("invalid URL: ") + curl_url_strerror(uc))};
  char* scheme_raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme_raw, 0) != CURLUE_OK)
    return Unexpected<Failure>{transport("invalid URL: no scheme")};
  std::unique_ptr<char, CurlFree> scheme(scheme_raw);
  std::string_view s(scheme.get());
  if (s != "http" && s != "https")
    return Unexpected<Failure>{transport("invalid URL: unsupported scheme " + std::string(s))};

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name)) return Unexpected<Failure>{transport("invalid header name")};
    // The value is never echoed: it may be a credential.
    if (!valid_header_value(value))
      return Unexpected<Failure>{transport("invalid header value for " + name)};
    if (!headers.append(name + ": " + value))
      return Unexpected<Failure>{transport("out of memory building headers")};
  }
  // A header with nothing after the colon tells libcurl to leave it out. Otherwise a larger POST
  // could announce "Expect: 100-continue" and hold its body back for the server's go-ahead.
  if (request.method == Method::Post && !headers.append("Expect:"))
    return Unexpected<Failure>{transport("out of memory building headers")};

  // Zeroed so that an untouched buffer can be recognised below, where curl's general text for the
  // code takes its place.
  char errbuf[CURL_ERROR_SIZE] = {0};
  Response response;
  Sink sink{&response.body, request.body_mode == BodyMode::Discard};

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Hands over the URL already parsed, so the one checked is the one used. Redirects are not
  // followed, libcurl's default, so a 302 reaches the caller as it is.
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which act on the whole process and not on
  // one thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host; the line above only has its chain checked.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // An empty name turns proxies off, whereas leaving the option unset lets the environment's
  // variables apply.
  if (request.no_proxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
  // libcurl reads 0 as no limit, so a timeout of 0 ms means the same as an empty one.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   request.timeout ? static_cast<long>(request.timeout->count()) : 0L);
  switch (request.method) {
    case Method::Get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // libcurl keeps this pointer without copying, so the body must stay unchanged until the
      // transfer ends. The explicit size lets NUL bytes through.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      break;
    // Changes only the method word; request.body is not sent.
    case Method::Delete: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
  }
  if (headers.list != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

  CURLcode rc = CURLE_OK;
  if (request.cancel == nullptr) {
    rc = curl_easy_perform(h);
  } else {
    auto ran = perform_cancellable(h, *request.cancel);
    if (!ran) return Unexpected<Failure>{{Failure::Stage::Cancelled, "the request was cancelled"}};
    rc = *ran;
  }
  long status = 0;
  // Stays 0 when no status line was received.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  std::string description = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);

  if (rc == CURLE_OK) {
    response.status = status;
    return response;
  }
  // A refused connection ends here. A reset halfway through the body of a 200 goes on, and returns
  // status 200 with the part received and body_error set.
  if (status == 0) return Unexpected<Failure>{transport(std::move(description))};
  response.status = status;
  // Both tests are needed: only our own abort counts as success.
  if (rc == CURLE_WRITE_ERROR && sink.stopped) {
    response.body.clear();
    return response;
  }
  // The head arrived but the body did not.
  response.body_error = std::move(description);
  return response;
}

}  // namespace

// The flag is never reset, so a cancelled signal also stops any later request that uses it.
// curl_multi_wakeup is made to be called from another thread.
void CancelSignal::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

bool CancelSignal::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void CancelSignal::attach(void* multi) {
  std::lock_guard lock(mutex_);
  multi_ = multi;
}

void CancelSignal::detach() {
  std::lock_guard lock(mutex_);
  multi_ = nullptr;
}

// bad_alloc derives from std::exception, so its handler has to come first.
Result<Response, Failure> send(const Request& request) noexcept {
  try {
    return perform(request);
  } catch (const std::bad_alloc&) {
    return Unexpected<Failure>{{Failure::Stage::Transport, "out of memory"}};
  } catch (const std::exception& e) {
    return Unexpected<Failure>{{Failure::Stage::Transport, e.what()}};
  }
}

bool is_2xx(long status) { return status >= 200 && status <= 299; }

Result<std::string, std::string> loopback_base_url(std::string_view address) {
  using Refusal = Unexpected<std::string>;
  std::string a(address);
  while (!a.empty() && (a.back() == ' ' || a.back() == '/')) a.pop_back();
  while (!a.empty() && a.front() == ' ') a.erase(a.begin());
  if (a.empty()) return Refusal{"the address is empty"};
  if (a.find("://") == std::string::npos) a = "http://" + a;
  // curl's own parser reads the address, so the host checked here is the host it would connect
  // to ("http://localhost:80@elsewhere" names the host "elsewhere").
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Refusal{"out of memory"};
  if (curl_url_set(url.get(), CURLUPART_URL, a.c_str(), 0) != CURLUE_OK)
    return Refusal{"\"" + std::string(address) + "\" is not an address"};
  // Nothing when the address lacks that part, since curl then returns an error code. curl
  // allocates the text, so it is copied and freed here.
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, CurlFree> owned(raw);
    return std::string(raw);
  };
  const std::string scheme = part(CURLUPART_SCHEME).value_or("");
  if (scheme != "http" && scheme != "https") return Refusal{"the address must be http or https"};
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_QUERY) ||
      part(CURLUPART_FRAGMENT))
    return Refusal{"the address must be a plain server address (no user, query or fragment)"};
  std::string host = part(CURLUPART_HOST).value_or("");
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Whole names are compared, so "localhost.example.com" is refused, and so is 127.0.0.2.
  if (host != "127.0.0.1" && host != "[::1]" && host != "localhost")
    return Refusal{
        "only an address on this machine (127.0.0.1, [::1] or localhost) is used: a "
        "model on " +
        host + " would receive the journal"};
  std::string out = scheme + "://" + host;
  if (auto port = part(CURLUPART_PORT)) out += ":" + *port;
  // curl gives "/" for an address without a path; the loop below strips it to nothing.
  std::string path = part(CURLUPART_PATH).value_or("");
  while (!path.empty() && path.back() == '/') path.pop_back();
  return out + path;
}

// The views point at string literals, so they stay valid for the whole run.
std::optional<std::string_view> reason_phrase(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

std::string status_line(long code) {
  std::string out = std::to_string(code);
  out += ' ';
  out += reason_phrase(code).value_or("<unknown status code>");
  return out;
}

// Works byte by byte: "a/b" becomes "a%2Fb", a two-byte letter becomes two escapes, ".." becomes
// "%2E%2E" and "a.b" stays as it is.
std::string percent_encode_segment(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // "." and ".." would be taken as path steps, so their dots are encoded too.
  const bool dots_only = segment == "." || segment == "..";
  std::string out;
  out.reserve(segment.size() * 3);
  for (unsigned char c : segment) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '~' || (c == '.' && !dots_only);
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: "/" is 0x2F, giving hex[2] and hex[15], "2F".
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// Valid text comes out unchanged. In the bytes 61 E2 82 7A, E2 needs two more but gets only 82, so
// the pair becomes one U+FFFD between "a" and "z". Each turn takes at least one byte, so the loop
// ends.
std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  auto cont = [&](size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t need = 0;
    // Bounds for the second byte alone; later ones may be anything from 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out, as they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      // Below A0 the sequence would be overlong; after ED, above 9F, it would be a surrogate.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      // Below 90 it would be overlong; after F4, above 8F, it would pass U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += replacement;
      ++i;
      continue;
    }
    // Take the longest valid prefix; a broken sequence becomes one replacement character.
    size_t k = i + 1;
    size_t got = 0;
    // A second byte out of bounds is not consumed but read afresh as a lead: ED A0 80 gives three
    // replacements.
    if (k < n && p[k] >= lo && p[k] <= hi) {
      ++got;
      ++k;
      while (got < need && cont(k)) {
        ++got;
        ++k;
      }
    }
    if (got == need) {
      out.append(in.substr(i, need + 1));
    } else {
      out += replacement;
    }
    i = k;
  }
  return out;
}

}  // namespace veyra::net
