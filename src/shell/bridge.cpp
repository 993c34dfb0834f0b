#include "shell/bridge.hpp"

#include "attachments/store.hpp"
#include "importer/jobs.hpp"
#include "vault/vault.hpp"

#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include <gio/gunixfdlist.h>

#include "lib/memory_probe.hpp"
#include "lib/secret.hpp"
#include "shell/folder_chooser.hpp"
#include "shell/guard.hpp"
#include "shell/rules.hpp"
#include "shell/shared_text.hpp"

namespace veyra::shell {

// Owned on the main thread only: created when a message arrives, answered and freed there.
struct Bridge::Reply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  Bridge* bridge;

  Reply(WebKitScriptMessageReply* r, JSCContext* c, Bridge* b)
      : reply(webkit_script_message_reply_ref(r)),
        context(JSC_CONTEXT(g_object_ref(c))),
        bridge(b) {}
  ~Reply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // The answer is a JS string; the injected script parses it as JSON. A long one goes the
  // bridge's own way and the reply only names it. `value_only`: the text is the successful
  // answer's value alone (a listing as the command encoded it), not the whole answer.
  static void send(Reply* r, std::string text, bool value_only = false) {
    if (value_only || text.size() >= kHandoffFrom) {
      r->bridge->send_long(r, std::move(text), value_only);
      return;
    }
    reply_with(r, text);
    wipe(text);  // the page's string is its own now; ours held the answer's words
  }

  static void reply_with(Reply* r, const std::string& text) {
    std::unique_ptr<Reply> owned(r);
    JSCValue* value = jsc_value_new_string(owned->context, text.c_str());
    webkit_script_message_reply_return_value(owned->reply, value);
    g_object_unref(value);
  }
};

namespace {

constexpr char kAnswerMessage[] = "veyra-answer";  // the page module's message name

// A long answer on its way into the page: the text in anonymous shared memory (only its
// descriptor crosses to the page's process; as a message body the IPC copied it several times,
// seconds for a large journal), and the reply that will name it.
struct LongAnswer {
  void* reply;
  Bridge* bridge;
  SharedText text;
  std::string token;
  bool value_only;
};

// The reply that names a long answer: {"delivered":token} or {"handoff":token}, with "value":true
// when the text is the answer's value alone.
std::string naming(std::string_view how, const std::string& token, bool value_only) {
  return "{\"" + std::string(how) + "\":\"" + token + (value_only ? "\",\"value\":true}" : "\"}");
}

}  // namespace

void Bridge::send_long(Reply* reply, std::string text, bool value_only) {
  // First choice: the page module makes the value in the page from the shared text. Without the
  // module (or if it refuses, or no shared memory can be had), the page fetches the text from the
  // app scheme.
  auto shared = SharedText::copy_of(text);
  if (!shared) {
    const std::string token = handoffs_.put(std::move(text));
    Reply::reply_with(reply, naming("handoff", token, value_only));
    return;
  }
  wipe(text);
  text = std::string();
  malloc_trim(0);  // a listing's text is one large block among many small ones
  auto* sent = new LongAnswer{reply, this, std::move(*shared), handoff_token(), value_only};
  GUnixFDList* fds = g_unix_fd_list_new();
  const gint index = g_unix_fd_list_append(fds, sent->text.fd(), nullptr);
  GVariant* params =
      g_variant_new("(sht)", sent->token.c_str(), index, static_cast<guint64>(sent->text.size()));
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new_with_fd_list(kAnswerMessage, params, fds), nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer pending) {
        std::unique_ptr<LongAnswer> answer_of(static_cast<LongAnswer*>(pending));
        LongAnswer& a = *answer_of;
        guarded("long answer", [&] {
          GError* error = nullptr;
          WebKitUserMessage* answer =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
          const bool delivered =
              answer != nullptr &&
              std::string_view(webkit_user_message_get_name(answer)) == "delivered";
          if (answer) g_object_unref(answer);
          if (error) g_error_free(error);
          auto* held = static_cast<Reply*>(a.reply);
          if (delivered) {
            Reply::reply_with(held, naming("delivered", a.token, a.value_only));
            return;
          }
          const std::string token = a.bridge->handoffs_.put(a.text.text());
          Reply::reply_with(held, naming("handoff", token, a.value_only));
        });
      },
      sent);
  g_object_unref(fds);
}

namespace {

struct Delivery {
  void* reply;
  std::string text;
  bool value_only;
  bool long_request;
};

}  // namespace

void Bridge::attach(WebKitUserContentManager* manager, WebKitWebView* view) {
  g_signal_connect(manager, "script-message-with-reply-received::veyra", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelName,
                                                                         nullptr);
  view_ = view;
  finder_ = webkit_web_view_get_find_controller(view);
  g_signal_connect(finder_, "counted-matches", G_CALLBACK(on_counted), this);
  // Tokens were handed to the page that is going away; nobody will fetch them now.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_STARTED)
                       static_cast<Bridge*>(self)->handoffs_.clear();
                   }),
                   this);
}

bool Bridge::from_own_page(WebKitURISchemeRequest* request, std::string_view method) const {
  if (webkit_uri_scheme_request_get_web_view(request) != view_) return false;
  const char* shown = webkit_web_view_get_uri(view_);
  if (shown == nullptr || !is_app_url(shown)) return false;
  const char* used = webkit_uri_scheme_request_get_http_method(request);
  return used == nullptr ? method == "GET" : std::string_view(used) == method;
}

Result<void> Bridge::import_piece(WebKitURISchemeRequest* request, std::string_view token) {
  if (!from_own_page(request, "POST") || !importer::is_import_token(token))
    return fail(AppError::import("this import is no longer under way; pick the file again"));
  std::string bytes;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[1 << 16];
    bool failed = false;
    for (;;) {
      gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
      if (n < 0) failed = true;
      if (n <= 0) break;
      // More than a whole file may hold is refused before it is all read.
      if (bytes.size() + static_cast<std::size_t>(n) > importer::kMaxImportBytes) {
        importer::import_cancel(token);
        g_object_unref(body);
        return fail(AppError::import("the file is larger than " +
                                     std::to_string(importer::kMaxImportBytes >> 20) + " MiB"));
      }
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    g_object_unref(body);
    wipe(buf, sizeof buf);
    if (failed) {
      wipe(bytes);
      return fail(AppError::import("a piece of the file did not arrive"));
    }
  }
  // The file's words stay only in the import's own copy.
  auto added = importer::import_append_raw(token, bytes);
  wipe(bytes);
  return added;
}

std::optional<std::string> Bridge::take_answer(WebKitURISchemeRequest* request,
                                               std::string_view token) {
  // Only this window's own page may fetch, and only while it shows the app.
  if (!from_own_page(request)) return std::nullopt;
  if (!is_handoff_token(token)) return std::nullopt;
  return handoffs_.take(token);
}

std::optional<std::pair<std::string, std::string>> Bridge::photo(WebKitURISchemeRequest* request,
                                                                 std::string_view id,
                                                                 bool thumbnail) {
  if (!from_own_page(request)) return std::nullopt;
  auto opened = with_open_vault(
      state_, [&](const VaultSession& s) { return attachment_open(s, id, thumbnail); });
  if (!opened) return std::nullopt;
  return std::pair{std::move(opened->bytes), std::move(opened->mime)};
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
  guarded("command bridge", [&] { static_cast<Bridge*>(self)->handle(message, reply); });
  return TRUE;
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto* held = new Reply(reply, jsc_value_get_context(message), this);
  constexpr std::string_view kNotUnderstood = "request is not understood";
  Result<Json> parsed = fail(AppError::args(std::string(kNotUnderstood)));
  std::size_t request_size = 0;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    if (text != nullptr) {
      parsed = FrontDoor::parse(text, kNotUnderstood);
      // Requests carry passphrases, keys and letters: our copy of the text goes now.
      request_size = std::strlen(text);
      wipe(text, request_size);
      g_free(text);
    }
  }
  if (!parsed) {
    Reply::send(held, answer_text(Answer::failure(parsed.error())));
    return;
  }
  Json& request = *parsed;
  // What is left of the request once its command has its arguments (a query, a path) goes too.
  struct WipeAfter {
    Json& value;
    ~WipeAfter() { wipe_strings(value); }
  } wipe_after{request};
  auto kind_it = request.find("kind");
  const std::string kind =
      kind_it != request.end() && kind_it->is_string() ? kind_it->get<std::string>() : "";
  if (kind == "invoke") {
    auto cmd = request.find("cmd");
    if (cmd != request.end() && cmd->is_string() && forget_after(cmd->get<std::string>())) {
      // Long answers the page has not fetched yet are the journal's words, unwanted after a lock.
      const std::string& name = cmd->get_ref<const std::string&>();
      const bool at_lock = name == "vault_lock" || name == "vault_wipe";
      if (at_lock) handoffs_.clear();
      forget_soon(held->context, at_lock);
    }
    invoke(request, held, request_size >= kHandoffFrom);
  } else if (kind == "find") {
    auto q = request.find("query");
    std::string query =
        q != request.end() && q->is_string() ? q->get<std::string>() : std::string();
    auto b = request.find("backwards");
    bool backwards = b != request.end() && b->is_boolean() && b->get<bool>();
    find(std::move(query), backwards, held);
  } else if (kind == "chooseFolder") {
    choose_folder(view_, [held](std::optional<std::string> folder) {
      Reply::send(held, answer_text(Answer::success(folder ? Json(*folder) : Json(nullptr))));
    });
  } else if (kind == "chooseFile") {
    auto f = request.find("for");
    const std::string what = f != request.end() && f->is_string() ? f->get<std::string>() : "";
    const FileKind fk = what == "photo"    ? FileKind::Photo
                        : what == "backup" ? FileKind::Backup
                                           : FileKind::Any;
    choose_file(view_, fk, [held](std::optional<std::string> file) {
      Reply::send(held, answer_text(Answer::success(file ? Json(*file) : Json(nullptr))));
    });
  } else if (kind == "zoom") {
    // The page's text size: the view's own zoom, so the layout reflows as at a narrower window.
    auto z = request.find("level");
    if (z == request.end() || !z->is_number() ||
        !(z->get<double>() >= 0.5 && z->get<double>() <= 2.0)) {
      Reply::send(held,
                  answer_text(Answer::failure(AppError::args("zoom: level must be 0.5 to 2"))));
      return;
    }
    webkit_web_view_set_zoom_level(view_, z->get<double>());
    Reply::send(held, answer_text(Answer::success(nullptr)));
  } else if (kind == "memoryProbe" && memory_probe_) {
    probe_memory(request, held);
  } else if (kind == "findClear") {
    find_clear();
    Reply::send(held, answer_text(Answer::success(nullptr)));
  } else {
    Reply::send(held, answer_text(Answer::failure(AppError::args(std::string(kNotUnderstood)))));
  }
}

namespace {

// The engine's own full collection, with its stack cleared first. Not public interface: looked up,
// and skipped when this engine has no such function.
using CollectGarbage = void (*)(JSCContext*, bool sanitize_stack);

CollectGarbage collect_garbage() {
  static const auto fn = reinterpret_cast<CollectGarbage>(
      dlsym(RTLD_DEFAULT, "_Z24jscContextGarbageCollectP11_JSCContextb"));
  return fn;
}

// Long enough for the answer to have been sent and its value let go.
constexpr guint kForgetAfterMs = 150;

}  // namespace

void Bridge::forget_soon(JSCContext* context, bool at_lock) {
  // The workers are met only at a lock: a meeting holds the idle ones for a moment, which the
  // listing that follows an unlock must not wait for.
  meet_workers_ = meet_workers_ || at_lock;
  if (forgetting_) return;
  forgetting_ = true;
  struct Forget {
    Bridge* bridge;
    JSCContext* context;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kForgetAfterMs,
      [](gpointer p) -> gboolean {
        auto* f = static_cast<Forget*>(p);
        Bridge& b = *f->bridge;
        b.forgetting_ = false;
        if (CollectGarbage collect = collect_garbage()) collect(f->context, true);
        wipe_stack_below();
        if (b.meet_workers_) b.pool_.wipe_idle_stacks();
        b.meet_workers_ = false;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      new Forget{this, JSC_CONTEXT(g_object_ref(context))},
      [](gpointer p) {
        auto* f = static_cast<Forget*>(p);
        g_object_unref(f->context);
        delete f;
      });
}

void Bridge::invoke(Json& request, Reply* reply, bool long_request) {
  // A refusal or a sync command answers here, on the main thread. An async one answers on a
  // worker, which only builds the text; the reply is touched again on the main thread. The
  // delivery holds the reply pointer, not the bridge: the pool may still be finishing tasks while
  // the window goes away.
  door_.submit(request, [reply, long_request](Answer answer) {
    std::string text;
    bool value_only = false;
    try {
      // A long encoded value goes on as it is: wrapping it would copy it once more.
      if (answer.ok && answer.encoded && answer.encoded->size() >= kHandoffFrom) {
        text = std::move(*answer.encoded);
        value_only = true;
      } else {
        text = answer_text(std::move(answer));
      }
    } catch (...) {
      text = answer_text(Answer::failure(AppError::internal("the command could not answer")));
      value_only = false;
    }
    if (g_main_context_is_owner(g_main_context_default())) {
      Reply::send(reply, std::move(text), value_only);
      if (long_request) malloc_trim(0);
      return;
    }
    auto* d = new Delivery{reply, std::move(text), value_only, long_request};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(p));
          guarded("command answer", [&] {
            Reply::send(static_cast<Reply*>(delivery->reply), std::move(delivery->text),
                        delivery->value_only);
          });
          // A long request (records, an import batch) was parsed into many blocks that are all
          // free again once its command has answered: give the pages back.
          if (delivery->long_request) malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        d, nullptr);
  });
}

constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

void Bridge::find(std::string query, bool backwards, Reply* reply) {
  if (query.empty()) {
    find_clear();
    Reply::send(reply, answer_text(Answer::success(0)));
    return;
  }
  // Count first: the answer is the number of matches, and a zero count must clear what an
  // earlier query left highlighted.
  webkit_find_controller_count_matches(finder_, query.c_str(), kFindOptions, G_MAXUINT);
  counting_.push_back({reply, std::move(query), backwards});
}

void Bridge::on_counted(WebKitFindController*, guint count, gpointer self) {
  auto* b = static_cast<Bridge*>(self);
  guarded("find", [&] {
    if (b->counting_.empty()) return;
    FindRequest req = std::move(b->counting_.front());
    b->counting_.pop_front();
    if (count == 0) {
      b->find_clear();
    } else if (req.query == b->shown_query_) {
      if (req.backwards)
        webkit_find_controller_search_previous(b->finder_);
      else
        webkit_find_controller_search_next(b->finder_);
    } else {
      guint32 options = kFindOptions | (req.backwards ? WEBKIT_FIND_OPTIONS_BACKWARDS : 0);
      webkit_find_controller_search(b->finder_, req.query.c_str(), options, G_MAXUINT);
      wipe(b->shown_query_);
      b->shown_query_ = std::move(req.query);
    }
    wipe(req.query);
    Reply::send(req.reply, answer_text(Answer::success(count)));
  });
}

// {"targets": [{"length": n, "first": hex, "second": hex}, ...]} -> {"found": [[region, ...],
// ...]}, one list per target.
void Bridge::probe_memory(const Json& request, Reply* reply) {
  std::vector<MemoryTarget> targets;
  auto t = request.find("targets");
  if (t != request.end() && t->is_array()) {
    for (const Json& item : *t) {
      if (!item.is_object() || !item.value("length", Json()).is_number_unsigned() ||
          !item.value("first", Json()).is_string() || !item.value("second", Json()).is_string())
        break;
      targets.push_back({item["length"].get<std::size_t>(),
                         std::stoull(item["first"].get<std::string>(), nullptr, 16),
                         std::stoull(item["second"].get<std::string>(), nullptr, 16)});
    }
  }
  Json found = Json::array();
  for (std::size_t i = 0; i < targets.size(); ++i) found.push_back(Json::array());
  for (const MemoryFind& f : find_in_memory(0, targets)) {
    char at[32];
    std::snprintf(at, sizeof at, " at %#lx", static_cast<unsigned long>(f.address));
    found[f.target].push_back(f.region + at);
  }
  Reply::send(reply, answer_text(Answer::success(Json{{"found", std::move(found)}})));
}

void Bridge::find_clear() {
  webkit_find_controller_search_finish(finder_);
  wipe(shown_query_);  // what was searched for may be the journal's words
}

}  // namespace veyra::shell
