#include "shell/bridge.hpp"

#include <memory>
#include <utility>

#include "shell/folder_chooser.hpp"
#include "shell/guard.hpp"

namespace veyra::shell {

std::string answer_text(const Answer& answer) {
  Json out = Json::object();
  if (answer.ok)
    out["ok"] = answer.value;
  else
    out["err"] = answer.error;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Owned on the main thread only: created when a message arrives, answered and freed there.
struct Bridge::Reply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  Reply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~Reply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // The answer is a JS string; the injected script parses it as JSON.
  static void send(Reply* r, const std::string& text) {
    std::unique_ptr<Reply> owned(r);
    JSCValue* value = jsc_value_new_string(owned->context, text.c_str());
    webkit_script_message_reply_return_value(owned->reply, value);
    g_object_unref(value);
  }
};

namespace {

struct Delivery {
  void* reply;
  std::string text;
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
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
  guarded("command bridge", [&] { static_cast<Bridge*>(self)->handle(message, reply); });
  return TRUE;
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto* held = new Reply(reply, jsc_value_get_context(message));
  Json request = nullptr;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    request = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
  }
  if (request.is_discarded() || !request.is_object() || !request.contains("kind") ||
      !request["kind"].is_string()) {
    Reply::send(held, answer_text(Answer::failure("request is not understood")));
    return;
  }
  const std::string& kind = request["kind"].get_ref<const std::string&>();
  if (kind == "invoke") {
    invoke(request, held);
  } else if (kind == "find") {
    std::string query = request.contains("query") && request["query"].is_string()
                            ? request["query"].get<std::string>()
                            : std::string();
    bool backwards = request.contains("backwards") && request["backwards"].is_boolean() &&
                     request["backwards"].get<bool>();
    find(std::move(query), backwards, held);
  } else if (kind == "chooseFolder") {
    choose_folder(view_, [held](std::optional<std::string> folder) {
      Reply::send(held, answer_text(Answer::success(folder ? Json(*folder) : Json(nullptr))));
    });
  } else if (kind == "findClear") {
    find_clear();
    Reply::send(held, answer_text(Answer::success(nullptr)));
  } else {
    Reply::send(held, answer_text(Answer::failure("request is not understood")));
  }
}

void Bridge::invoke(const Json& request, Reply* reply) {
  if (!request.contains("cmd") || !request["cmd"].is_string()) {
    Reply::send(reply, answer_text(Answer::failure("request has no command name")));
    return;
  }
  Json args = request.contains("args") ? request["args"] : Json::object();
  auto prepared = table_.prepare(request["cmd"].get_ref<const std::string&>(), args);
  if (!prepared) {
    Reply::send(reply, answer_text(Answer::failure(prepared.error())));
    return;
  }
  if (prepared->mode() == Mode::Sync) {
    Reply::send(reply, answer_text(run_call(state_, *prepared)));
    return;
  }
  // The worker only computes text; the reply is touched again on the main thread. The task holds
  // the state, not the bridge: the pool may still be finishing tasks while the window goes away.
  pool_.submit([&state = state_, reply, call = std::move(prepared).value()]() noexcept {
    auto* d = new Delivery{reply, {}};
    try {
      d->text = answer_text(run_call(state, call));
    } catch (...) {
      d->text = answer_text(Answer::failure("the command could not answer"));
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(p));
          guarded("command answer", [&] {
            Reply::send(static_cast<Reply*>(delivery->reply), delivery->text);
          });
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
      b->shown_query_ = req.query;
    }
    Reply::send(req.reply, answer_text(Answer::success(count)));
  });
}

void Bridge::find_clear() {
  webkit_find_controller_search_finish(finder_);
  shown_query_.clear();
}

}  // namespace veyra::shell
