#include "shell/bridge.hpp"

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "lib/secret.hpp"
#include "shell/folder_chooser.hpp"
#include "shell/guard.hpp"

namespace veyra::shell {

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
  constexpr std::string_view kNotUnderstood = "request is not understood";
  Result<Json> parsed = fail(AppError::args(std::string(kNotUnderstood)));
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    if (text != nullptr) {
      parsed = FrontDoor::parse(text, kNotUnderstood);
      // Requests carry passphrases, keys and letters: our copy of the text goes now.
      wipe(text, std::strlen(text));
      g_free(text);
    }
  }
  if (!parsed) {
    Reply::send(held, answer_text(Answer::failure(parsed.error())));
    return;
  }
  Json& request = *parsed;
  auto kind_it = request.find("kind");
  const std::string kind =
      kind_it != request.end() && kind_it->is_string() ? kind_it->get<std::string>() : "";
  if (kind == "invoke") {
    invoke(request, held);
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
  } else if (kind == "findClear") {
    find_clear();
    Reply::send(held, answer_text(Answer::success(nullptr)));
  } else {
    Reply::send(held, answer_text(Answer::failure(AppError::args(std::string(kNotUnderstood)))));
  }
}

void Bridge::invoke(Json& request, Reply* reply) {
  // A refusal or a sync command answers here, on the main thread. An async one answers on a
  // worker, which only builds the text; the reply is touched again on the main thread. The
  // delivery holds the reply pointer, not the bridge: the pool may still be finishing tasks while
  // the window goes away.
  door_.submit(request, [reply](Answer answer) {
    std::string text;
    try {
      text = answer_text(std::move(answer));
    } catch (...) {
      text = answer_text(Answer::failure(AppError::internal("the command could not answer")));
    }
    if (g_main_context_is_owner(g_main_context_default())) {
      Reply::send(reply, text);
      return;
    }
    auto* d = new Delivery{reply, std::move(text)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(p));
          guarded("command answer",
                  [&] { Reply::send(static_cast<Reply*>(delivery->reply), delivery->text); });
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
