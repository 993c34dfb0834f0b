#pragma once
// The command bridge: script messages from the page become command calls; answers go back as
// JSON text through the message's reply. A long answer is made a value in the page by the page
// module (page_extension.cpp) from shared memory, or else left as a one-time handoff the page
// fetches from the app scheme; the reply then only names it. Also carries find-in-page.
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "lib/worker_pool.hpp"
#include "shell/handoff.hpp"

namespace veyra::shell {

inline constexpr const char* kChannelName = "veyra";

class Bridge {
 public:
  Bridge(AppState& state, const CommandTable& table, WorkerPool& pool)
      : door_(state, table, pool), state_(state), pool_(pool) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the channel on the manager and the find signals on the view.
  void attach(WebKitUserContentManager* manager, WebKitWebView* view);

  // Under --automation only: the page may ask where hashed byte strings stand in this process's
  // memory (see memory_probe.hpp).
  void allow_memory_probe() { memory_probe_ = true; }

  // A long answer's text for the app scheme to serve: once, and only to this window's page.
  std::optional<std::string> take_answer(WebKitURISchemeRequest* request, std::string_view token);

  // A photo of the open vault (or its thumbnail) for the app scheme: only to this window's page,
  // only while a vault is open. Bytes and their type.
  std::optional<std::pair<std::string, std::string>> photo(WebKitURISchemeRequest* request,
                                                           std::string_view id, bool thumbnail);

  // The next piece of a picked file for the import under `token`: the body of this window's
  // page's POST to the app scheme, the bytes as they are (no base64, no JSON around them).
  Result<void> import_piece(WebKitURISchemeRequest* request, std::string_view token);

 private:
  struct Reply;  // a held script reply with the context its value must be made in
  struct FindRequest {
    Reply* reply;
    std::string query;
    bool backwards;
  };

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_counted(WebKitFindController*, guint count, gpointer self);

  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  // `long_request`: the request's text was long; its memory is given back once answered.
  void invoke(Json& request, Reply* reply, bool long_request);
  void find(std::string query, bool backwards, Reply* reply);
  void find_clear();
  void probe_memory(const Json& request, Reply* reply);
  // After a request that carried a secret, and after a lock: the script engine of this process
  // collects the strings its messages were made of, and the stacks and the allocator let go.
  // `at_lock`: every idle worker wipes its stack too.
  void forget_soon(JSCContext* context, bool at_lock);
  // An answer too long for the reply: into the page by the page module, or fetched by the page.
  void send_long(Reply* reply, std::string text, bool value_only);

  // Whether the request comes from this window's page while it shows the app, by that method.
  bool from_own_page(WebKitURISchemeRequest* request, std::string_view method = "GET") const;

  FrontDoor door_;
  AppState& state_;
  WorkerPool& pool_;
  Handoffs handoffs_;
  WebKitWebView* view_ = nullptr;
  WebKitFindController* finder_ = nullptr;
  std::deque<FindRequest> counting_;  // counts arrive in the order they were asked
  std::string shown_query_;           // the query whose matches are highlighted now
  bool memory_probe_ = false;
  bool forgetting_ = false;    // a forget_soon is pending
  bool meet_workers_ = false;  // and it comes after a lock
};

}  // namespace veyra::shell
