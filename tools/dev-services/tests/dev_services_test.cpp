// The stand-in services in process: readings keep their schema, capsules are really checked,
// the allowance counts, armed failures fire once, and the data file survives a restart.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services.hpp"

namespace {

using devsvc::Json;

// Initialising at namespace scope runs sodium_init() before main, so seal() can draw random bytes
// and encrypt in any test without setup of its own.
const int sodium_ready = sodium_init();

// ---- schema checks the interface relies on ------------------------------------------

bool is_string_array(const Json& j, std::size_t min, std::size_t max) {
  if (!j.is_array() || j.size() < min || j.size() > max) return false;
  for (const auto& s : j)
    if (!s.is_string() || s.get<std::string>().empty()) return false;
  return true;
}

// The contains() test has to come first: j is const, and nlohmann's const operator[] has undefined
// behaviour for a key that is not there. A key holding null or a number gives false.
bool non_empty_string(const Json& j, const char* key) {
  return j.contains(key) && j[key].is_string() && !j[key].get<std::string>().empty();
}

// A failed ASSERT here returns from this helper only, so the caller's loop still goes on to the
// next passage. The scoped trace puts the kind and the passage into each failure message, which is
// the only way to tell the looped cases apart.
void expect_schema(devsvc::ReadingKind kind, const Json& r, const std::string& passage) {
  SCOPED_TRACE(devsvc::kind_name(kind) + std::string(" of: ") + passage);
  ASSERT_TRUE(r.is_object());
  switch (kind) {
    case devsvc::ReadingKind::Mirror:
      EXPECT_TRUE(is_string_array(r["what_i_hear"], 3, 5)) << r.dump();
      for (auto k : {"pattern", "tension", "question", "reflection"})
        EXPECT_TRUE(non_empty_string(r, k)) << k;
      // The list plus the four strings make five keys, so an additional field in a mirror reading
      // fails here.
      EXPECT_EQ(r.size(), 5u);
      break;
    case devsvc::ReadingKind::Dream:
      ASSERT_TRUE(r["lenses"].is_array());
      // Three lenses are required even when no authors were supplied, which is how reading_of()
      // calls the dream reading.
      EXPECT_EQ(r["lenses"].size(), 3u);
      for (const auto& l : r["lenses"])
        EXPECT_TRUE(non_empty_string(l, "who") && non_empty_string(l, "lens"));
      for (auto k : {"image", "shadow", "waking_thread", "question"})
        EXPECT_TRUE(non_empty_string(r, k)) << k;
      break;
    case devsvc::ReadingKind::Float:
      EXPECT_TRUE(non_empty_string(r, "essence"));
      EXPECT_TRUE(non_empty_string(r, "full"));
      // At least one redaction entry must be present even for an empty passage, because the
      // passage list in the schema test includes one.
      EXPECT_TRUE(is_string_array(r["redactions"], 1, 20));
      break;
    case devsvc::ReadingKind::Voice:
      EXPECT_TRUE(non_empty_string(r, "text"));
      EXPECT_EQ(r.size(), 1u);
      break;
  }
  // Whatever the passage, the reply must be sendable as JSON text.
  EXPECT_NO_THROW((void)r.dump());
}

// Gives the four generators one signature so that a test can loop over kinds. The dream reading
// gets an empty author list, which makes it fill in the names under "who" by itself.
Json reading_of(devsvc::ReadingKind k, const std::string& passage) {
  switch (k) {
    case devsvc::ReadingKind::Mirror: return devsvc::mirror_reading(passage);
    case devsvc::ReadingKind::Dream: return devsvc::dream_reading(passage, {});
    case devsvc::ReadingKind::Float: return devsvc::float_result(passage);
    case devsvc::ReadingKind::Voice: return devsvc::voice_reading(passage);
  }
  // Reached only for a value outside the enumerators. The null Json it returns fails the
  // is_object() check in expect_schema().
  return {};
}

TEST(Readings, EveryKindKeepsItsSchemaWhateverThePassage) {
  // The passages cover the edges of text handling: nothing, only whitespace, a single word,
  // repeated words, names with dates, multi-byte scripts, text that contains the separator and a
  // code fence, a 3000-letter word, and bare punctuation. The multi-byte ones matter for the final
  // dump() in expect_schema(): nlohmann throws on invalid UTF-8, so a reading that cut a character
  // in half would be caught there.
  const std::vector<std::string> passages = {
      "",
      "   \n\n  ",
      "tired",
      "I keep saying yes to things I don't want. I am tired, but I still say yes. Tired of it.",
      "Met Anna at the café in Lisbon on Tuesday, 14 March 2019. She said I was 34 and should know "
      "better.",
      "Zimna woda. Śnieg na dachu — cisza… 雪が降る。 Ещё раз?!",
      "A line with --- inside\n\n---\n\n```json\n{\"not\": \"mine\"}\n```",
      std::string(3000, 'a') + " b. " + std::string(200, '.') + "?",
      "'''' \" \xE2\x80\x9C \xE2\x80\x9D ... -- !!",
  };
  // Four kinds by nine passages gives 36 readings, each built afresh and checked on its own.
  for (auto kind : {devsvc::ReadingKind::Mirror, devsvc::ReadingKind::Dream,
                    devsvc::ReadingKind::Float, devsvc::ReadingKind::Voice})
    for (const auto& p : passages) expect_schema(kind, reading_of(kind, p), p);
}

TEST(Readings, AreGroundedInThePassage) {
  const std::string passage =
      "The lighthouse kept blinking while I waited. I wanted to call, but the lighthouse said "
      "nothing.";
  Json m = devsvc::mirror_reading(passage);
  EXPECT_NE(m.dump().find("lighthouse"), std::string::npos);
  EXPECT_NE(m["tension"].get<std::string>().find("I wanted to call"), std::string::npos)
      << m["tension"];
  Json d = devsvc::dream_reading(passage, {"First Author", "Second Author", "Third Author"});
  EXPECT_EQ(d["image"], "the lighthouse");
  // Authors are used in the order given, so the lens at index 1 carries the second name.
  EXPECT_EQ(d["lenses"][1]["who"], "Second Author");

  // A voice reading is made from a profile of labelled lines rather than from prose. The label
  // texts are part of the input format, so keep them as they are when editing the values.
  const std::string summary =
      "STYLE ADJECTIVES: spare, tentative, watchful, warm\n"
      "NEAREST AUTHOR NEIGHBORS: Writer One (82%), Writer Two (77%)\n"
      "DOMINANT LEXICAL TERRITORIES (top 5): the sea [tide, salt, shore]; the body [hands, breath, "
      "skin]\n"
      "MOST RECURRING WORDS (top 12): tide, hands, morning, light\n"
      "PROFILE TENDENCIES: inward, tentative\n"
      "TOTAL WORDS WRITTEN: 5120";
  std::string v = devsvc::voice_reading(summary)["text"];
  // Each part comes from a different line of the profile: the word total, the first adjective, the
  // first recurring word, the first territory, the first neighbour and the first tendency. The
  // escaped bytes are UTF-8 curly quotes, so "tide" has to appear quoted and not merely somewhere
  // in the text.
  for (auto part :
       {"5120", "spare", "\xE2\x80\x9Ctide\xE2\x80\x9D", "the sea", "Writer One", "inward"})
    EXPECT_NE(v.find(part), std::string::npos) << part << " missing from: " << v;
}

TEST(Readings, AnonymisingRemovesIdentifyingDetailsAndNamesOnlyCategories) {
  // Strings in gone must not occur anywhere in the result, those in kept must occur, and
  // categories must equal the redaction list in wording, count and order.
  struct Case {
    std::string text;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
    std::vector<std::string> categories;
  };
  // Counts are of mentions, not of distinct people: "Mara" twice gives "2 personal names", while
  // "Sam Lee" is one. A date written over several words is one too, so "March 14, 2021" yields "a
  // specific date". In the same sentence Boston and Elm Street together make "2 place names".
  // Capitals alone do not make a name, as "Today" stays.
  const std::vector<Case> cases = {
      {"I called Anna from Lisbon again.",
       {"Anna", "Lisbon"},
       {"I called", "again"},
       {"1 personal name", "a place name"}},
      {"Mara's voice was kind. Mara left early.",
       {"Mara"},
       {"Someone's voice"},
       {"2 personal names"}},
      {"On Tuesday in 2019 I turned 34.",
       {"Tuesday", "2019", "34"},
       {"I turned that age"},
       {"2 specific dates", "an age"}},
      {"When Daniel left Boston in March 14, 2021, I stayed on Elm Street with 3 cats.",
       {"Daniel", "Boston", "March", "14", "2021", "Elm"},
       {"on a street", "some cats"},
       {"1 personal name", "2 place names", "a specific date", "a number that could identify"}},
      {"Write to me at jo.doe@example.org please.",
       {"jo.doe", "example.org"},
       {"please"},
       {"an email address"}},
      {"Today I walked in New York with Sam Lee.",
       {"New York", "Sam", "Lee"},
       {"Today I walked"},
       {"1 personal name", "a place name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = devsvc::anonymize(c.text);
    for (const auto& g : c.gone) EXPECT_EQ(a.text.find(g), std::string::npos) << a.text;
    for (const auto& k : c.kept) EXPECT_NE(a.text.find(k), std::string::npos) << a.text;
    // Comparing whole vectors also catches an extra category, which the substring checks on the
    // text would miss.
    EXPECT_EQ(a.redactions, c.categories);
  }
  // Mostly names and places: only a much smaller essence is safe, and full repeats it.
  Json f = devsvc::float_result("Anna, Ben and Carl met Dora in Paris on Friday.");
  EXPECT_EQ(f["full"], f["essence"]);
  // The reason for the reduction is appended after the ordinary categories, hence back().
  EXPECT_EQ(f["redactions"].back(),
            "reduced significantly because identifying details were structural");
  // Searching the dumped object covers all its fields at once, including the redaction list, which
  // may describe a name but must not repeat it.
  EXPECT_EQ(f.dump().find("Anna"), std::string::npos);
}

TEST(Readings, KindComesFromTheTemplateKeysAndPassageFromBehindTheLeadIn) {
  struct Case {
    std::string prompt;
    std::optional<devsvc::ReadingKind> kind;
  };
  // The prompts are fragments, and their surrounding text is not valid JSON, so the kind must be
  // found from the key names inside the prompt. A prompt with no known shape gives nullopt; the
  // proxy test below expects such a request to be refused with 400.
  const std::vector<Case> cases = {
      {R"(... shape: {"what_i_hear": ["..."], "pattern": "..."})", devsvc::ReadingKind::Mirror},
      {R"(... {"image": "...", "lenses": [{"who": "A"}], "waking_thread": "..."})",
       devsvc::ReadingKind::Dream},
      {R"(... {"essence": "...", "full": "...", "redactions": ["..."]})",
       devsvc::ReadingKind::Float},
      {R"(You are a Voice Reader. Respond ONLY with a JSON object: {"text": "..."})",
       devsvc::ReadingKind::Voice},
      {"You are a helpful assistant.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(devsvc::detect_kind(c.prompt), c.kind) << c.prompt;

  // Only the first separator ends the lead-in. A later one belongs to the writer's passage and has
  // to come through unchanged.
  EXPECT_EQ(devsvc::passage_of("Here is the dream. Attend to it.\n\n---\n\nfish\n\n---\n\nrain"),
            "fish\n\n---\n\nrain");
  // The profile's lead-in has no "---" line, so here the blank line alone marks where the passage
  // starts.
  EXPECT_EQ(devsvc::passage_of("Here is the structured profile.\n\nSTYLE ADJECTIVES: a"),
            "STYLE ADJECTIVES: a");
  // A separator with nothing after it gives an empty passage, not the lead-in.
  EXPECT_EQ(
      devsvc::passage_of("Here is the passage. Reflect it back to me as a mirror.\n\n---\n\n"), "");
  // Spacing around the colon varies between the three entries on purpose: names are found in each
  // form and returned in the order of the template.
  EXPECT_EQ(
      devsvc::lens_authors(R"([{"who": "A B", "lens": "x"}, {"who":"C"}, {"who" : "D E F"}])"),
      (std::vector<std::string>{"A B", "C", "D E F"}));
}

TEST(Base64Url, DecodingIsStrict) {
  // Three characters carry 18 bits, enough for the two bytes of "hi" with two bits left over.
  EXPECT_EQ(devsvc::b64url_decode("aGk"), "hi");
  EXPECT_EQ(devsvc::b64url_decode(""), "");
  // The two characters that differ from standard base64 are both used here. '_' is 63, '-' is 62
  // and '8' is 60, so the bits 111111 111110 111100 give the bytes ff ef.
  EXPECT_EQ(devsvc::b64url_decode("_-8"), std::string("\xff\xef", 2));
  // Refused in turn are padding, excess padding, the standard alphabet's '+' and '/', an inner
  // space, a lone character whose six bits cannot fill a byte, and a trailing newline.
  for (auto bad : {"aGk=", "aGk==", "a+b/", "aG k", "a", "aGk\n"})
    EXPECT_FALSE(devsvc::b64url_decode(bad)) << bad;
  std::string bytes = "\x00\xff\xfe binary";
  EXPECT_EQ(devsvc::b64url_decode(devsvc::b64url_encode(bytes)), bytes);
}

// ---- the services over HTTP ------------------------------------------------------------

struct FakeClock {
  // Atomic because the test thread moves the time forward while the server's threads may be
  // reading it. The unit is seconds.
  std::atomic<std::int64_t> now{1'800'000'000};
  // The day is separate from now, so advancing the seconds never changes it. No test writes to it
  // after the server has started, which is why a plain string is enough. Capsule tests rely on
  // this exact day to decide what is due.
  std::string today = "2027-01-15";
  // Both functions capture this, so the FakeClock has to outlive whatever holds the returned
  // Clock. Tests declare fc ahead of Running for that reason.
  devsvc::Clock clock() {
    return devsvc::Clock{[this] { return now.load(); }, [this] { return today; }};
  }
};

// Runs the services on a real HTTP server in a background thread, for the lifetime of the object.
// Members are destroyed in reverse order, so services_ is declared before server_ to outlive the
// handlers mounted on it. The data file is not loaded here; a test that wants it calls
// services().load().
class Running {
 public:
  // Routes are mounted before the thread starts, so no request can meet a half-filled route table.
  // Binding first on any free port fixes port_ before client() needs it, and lets test processes
  // run side by side. The wait at the end ensures the server is accepting, and that a very short
  // test cannot call stop() before listening has begun.
  explicit Running(devsvc::Options opts, FakeClock& fc) : services_(std::move(opts), fc.clock()) {
    services_.mount_echo(server_);
    services_.mount_capsule(server_);
    services_.mount_proxy(server_);
    services_.mount_local(server_);
    services_.mount_control(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind() return, which lets join() finish. The join cannot be left
  // out: destroying a thread that is still joinable terminates the process.
  ~Running() {
    services_.shutdown();
    server_.stop();
    thread_.join();
  }
  httplib::Client client() { return httplib::Client("127.0.0.1", port_); }
  devsvc::Services& services() { return services_; }

 private:
  devsvc::Services services_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// With fences off, the text of a reply can be parsed as JSON directly. The proxy test that wants
// fenced replies sets the option again itself.
devsvc::Options quiet_options() {
  devsvc::Options o;
  o.fence = devsvc::Fence::Never;
  return o;
}

// Uses EXPECT with an early return because gtest's ASSERT macros need a void function. A failed
// connection gives a null Json, and a body that is not JSON gives a discarded value instead of an
// exception, so the caller's own checks still run.
Json post_json(httplib::Client& c, const std::string& path, const Json& body, int expect_status) {
  auto res = c.Post(path.c_str(), body.dump(), "application/json");
  EXPECT_TRUE(res);
  if (!res) return {};
  EXPECT_EQ(res->status, expect_status) << path << ": " << res->body;
  return Json::parse(res->body, nullptr, false);
}

// Builds a request the proxy accepts, with the system prompt at top level and exactly one user
// message. The refusal tests start from this body and break one thing at a time.
Json messages_body(const std::string& system, const std::string& user) {
  Json b = Json::object();
  b["max_tokens"] = 1000;
  b["messages"] = Json::array({Json{{"role", "user"}, {"content", user}}});
  b["model"] = "m";
  b["system"] = system;
  return b;
}

// Holds just enough of the mirror template's keys for the kind to be recognised.
const std::string kMirrorPrompt =
    R"(Respond ONLY with a JSON object: {"what_i_hear": ["..."], "pattern": "..."})";

// The window of 100 seconds and the limit of 2 are small so that one test can walk through
// filling, refusal and renewal by moving the fake clock.
TEST(Proxy, AnswersInTheMessagesShapeCountsUsageAndRefusesPastTheLimit) {
  FakeClock fc;
  auto opts = quiet_options();
  opts.limit = 2;
  opts.window_seconds = 100;
  opts.fence = devsvc::Fence::Alternate;
  Running run(opts, fc);
  auto c = run.client();

  auto body = messages_body(kMirrorPrompt,
                            "Here is the passage.\n\n---\n\nThe kettle sang. I did not move.");
  Json first = post_json(c, "/v1/messages", body, 200);
  ASSERT_TRUE(first["content"][0]["text"].is_string());
  // This first reply has to be unfenced, since a fence would make the parse throw.
  Json r1 = Json::parse(first["content"][0]["text"].get<std::string>());
  EXPECT_TRUE(r1.contains("what_i_hear"));
  // Every other reply comes fenced.
  std::string second = post_json(c, "/v1/messages", body, 200)["content"][0]["text"];
  // rfind with position 0 can only match at the very start, so this is a starts-with test.
  EXPECT_EQ(second.rfind("```json\n", 0), 0u);
  EXPECT_TRUE(second.ends_with("\n```"));

  Json limited = post_json(c, "/v1/messages", body, 429);
  EXPECT_EQ(limited["error"]["type"], "rate_limit_error");
  fc.now += 40;
  auto usage = c.Get("/v1/usage");
  ASSERT_TRUE(usage);
  // 40 of the 100 seconds have passed, leaving 60. Used stays at 2 although three requests were
  // made, because the refused one is not counted. Comparing the whole object also rules out extra
  // fields.
  EXPECT_EQ(Json::parse(usage->body),
            (Json{{"used", 2}, {"limit", 2}, {"resets_in_seconds", 60}, {"window_seconds", 100}}));
  // A new window starts once the old one has run out.
  fc.now += 60;
  // The clock now stands exactly 100 seconds after the first request, so the window's end counts
  // as already over. This request opens the next window, and used restarts at 1.
  post_json(c, "/v1/messages", body, 200);
  EXPECT_EQ(Json::parse(c.Get("/v1/usage")->body)["used"], 1);
}

TEST(Proxy, RefusesRequestsThatAreNotAReading) {
  FakeClock fc;
  Running run(quiet_options(), fc);
  auto c = run.client();
  Json no_template = messages_body("You are helpful.", "hi");
  Json two_messages = messages_body(kMirrorPrompt, "hi");
  two_messages["messages"].push_back(two_messages["messages"][0]);
  Json block_content = messages_body(kMirrorPrompt, "hi");
  // Content given as a list of blocks is refused here; only a plain string is taken.
  block_content["messages"][0]["content"] = Json::array({Json{{"type", "text"}, {"text", "hi"}}});
  Json no_max = messages_body(kMirrorPrompt, "hi");
  no_max.erase("max_tokens");
  // Besides the four altered bodies, a bare array checks that a body which is valid JSON but not
  // an object gets the same error type.
  for (const auto& b : {no_template, two_messages, block_content, no_max, Json::array()}) {
    Json err = post_json(c, "/v1/messages", b, 400);
    EXPECT_EQ(err["error"]["type"], "invalid_request_error") << b.dump();
  }
  // Refusals spend none of the allowance.
  EXPECT_EQ(Json::parse(c.Get("/v1/usage")->body)["used"], 0);
}

// Unlike messages_body(), the system prompt travels as the first message. The order matters to the
// local model test, which removes element 0 to leave the user message alone.
Json chat_body(const std::string& model, const std::string& system, const std::string& user) {
  return Json{{"model", model},
              {"messages", Json::array({Json{{"role", "system"}, {"content", system}},
                                        Json{{"role", "user"}, {"content", user}}})},
              {"max_tokens", 1000},
              {"temperature", 0.4},
              {"stream", false}};
}

TEST(LocalModel, ListsItsModelAndAnswersInThePassagesWordsBrokenFirstWhenAsked) {
  FakeClock fc;
  auto opts = quiet_options();
  // Arms one broken reply from the start, so the first request gets unreadable text and the second
  // a proper reading.
  opts.broken_json = 1;
  Running run(opts, fc);
  auto c = run.client();
  auto models = c.Get("/v1/models");
  ASSERT_TRUE(models);
  EXPECT_EQ(Json::parse(models->body)["data"][0]["id"], devsvc::kLocalModelId);

  const std::string user = "Here is the passage.\n\n---\n\nThe kettle sang. I did not move.";
  auto content = [&](const Json& reply) {
    return reply["choices"][0]["message"]["content"].get<std::string>();
  };
  // The status is still 200: the fault lies in the model's text, not in the HTTP exchange, so a
  // caller has to notice it by parsing.
  Json broken =
      post_json(c, "/v1/chat/completions", chat_body("veyra-stand-in", kMirrorPrompt, user), 200);
  EXPECT_TRUE(Json::parse(content(broken), nullptr, false).is_discarded()) << content(broken);
  // The second try carries the parse error after the passage; the reading is of the passage.
  Json good = post_json(c, "/v1/chat/completions",
                        chat_body("veyra-stand-in", kMirrorPrompt,
                                  user + "\n\nYour last reply could not be read (parse model json: "
                                         "x). Reply with valid JSON only."),
                        200);
  Json reading = Json::parse(content(good));
  EXPECT_NE(reading.dump().find("kettle"), std::string::npos) << reading.dump();
  // The retry note follows the passage in the same message, so it must be cut off before the
  // reading is made.
  EXPECT_EQ(reading.dump().find("Reply with valid JSON"), std::string::npos) << reading.dump();

  Json state = Json::parse(c.Get("/__control")->body);
  // The broken reply counts as served too, which makes two.
  EXPECT_EQ(state["local"]["readings_served"], 2);
  EXPECT_EQ(state["readings_served"], 0);  // the proxy's count is its own
  EXPECT_EQ(state["usage"]["used"], 0);

  // The same setting can be changed while the server runs, and the control state reports it back.
  post_json(c, "/__control", Json{{"broken_json", 2}}, 200);
  EXPECT_EQ(Json::parse(c.Get("/__control")->body)["local"]["broken_json"], 2);

  // Another model, a stream, or one message only: refused as the usual servers refuse them.
  post_json(c, "/v1/chat/completions", chat_body("llama3", kMirrorPrompt, user), 404);
  Json stream = chat_body("veyra-stand-in", kMirrorPrompt, user);
  stream["stream"] = true;
  post_json(c, "/v1/chat/completions", stream, 400);
  Json one = chat_body("veyra-stand-in", kMirrorPrompt, user);
  // Dropping the system message leaves the user message alone.
  one["messages"].erase(0);
  post_json(c, "/v1/chat/completions", one, 400);
}

TEST(Control, ArmedFailuresFireForTheirTargetOnlyAndOnlyCountTimes) {
  FakeClock fc;
  Running run(quiet_options(), fc);
  auto c = run.client();
  auto mirror = messages_body(kMirrorPrompt, "x\n\n---\n\nsome words here");
  auto voice = messages_body(R"({"text": "..."})",
                             "Here is the structured profile.\n\nTOTAL WORDS WRITTEN: 10");

  // The count is spent only by matching requests. The voice request in between leaves it at 2, the
  // next two mirror requests use it up, and the third mirror request succeeds.
  post_json(c, "/__control", Json{{"fail", "mirror"}, {"count", 2}}, 200);
  post_json(c, "/v1/messages", voice, 200);  // another kind is untouched
  EXPECT_EQ(post_json(c, "/v1/messages", mirror, 500)["error"]["type"], "api_error");
  post_json(c, "/v1/messages", mirror, 500);
  post_json(c, "/v1/messages", mirror, 200);

  struct Case {
    Json control;
    int status;
    std::string body_has;
  };
  // The first three keep status 200 and damage only the body, at different depths: text that is
  // not pure JSON, a reply with no content, and a body that is no JSON at all. The last sets
  // status and body itself. The target "reading" also catches a mirror request.
  const std::vector<Case> cases = {
      {{{"fail", "reading"}, {"with", "invalid_json"}}, 200, "Here is your reading"},
      {{{"fail", "reading"}, {"with", "no_text"}}, 200, "\"content\":[]"},
      {{{"fail", "reading"}, {"with", "not_json"}}, 200, "<html>"},
      {{{"fail", "reading"}, {"status", 503}, {"body", "down for a nap"}}, 503, "down for a nap"},
  };
  // No count is given, so each case fires once and is spent before the next is armed.
  for (const auto& k : cases) {
    post_json(c, "/__control", k.control, 200);
    auto res = c.Post("/v1/messages", mirror.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status) << k.control.dump();
    EXPECT_NE(res->body.find(k.body_has), std::string::npos) << res->body;
  }
  for (const auto& bad : {Json{{"fail", "everything"}}, Json{{"fail", "echo"}, {"with", "explode"}},
                          Json{{"fail", "echo"}, {"count", 0}}, Json{{"delay_ms", -1}}})
    post_json(c, "/__control", bad, 400);
  // An empty list shows two things: the armed failures above were used up, and none of the four
  // refused control requests left anything behind.
  EXPECT_TRUE(Json::parse(c.Get("/__control")->body)["failures"].empty());
}

TEST(Control, RequestLogKeepsHeaderNamesButNeverTheirValues) {
  FakeClock fc;
  Running run(quiet_options(), fc);
  auto c = run.client();
  httplib::Headers h = {{"X-Api-Key", "sk-very-secret"}};
  c.Post("/v1/messages", h, messages_body(kMirrorPrompt, "a").dump(), "application/json");
  std::string log = c.Get("/__control")->body;
  // Header names are logged in lower case, although the request sent X-Api-Key.
  EXPECT_NE(log.find("x-api-key"), std::string::npos);
  // The search runs over the entire control reply, so the value may not turn up in another field
  // either.
  EXPECT_EQ(log.find("sk-very-secret"), std::string::npos);
}

TEST(Control, ShowsTheLastReadingsMessageEvenWhenItFails) {
  FakeClock fc;
  Running run(quiet_options(), fc);
  auto c = run.client();
  EXPECT_TRUE(Json::parse(c.Get("/__control")->body)["last_reading"].is_null());
  post_json(c, "/__control", Json{{"fail", "mirror"}}, 200);
  c.Post("/v1/messages",
         messages_body(kMirrorPrompt, "Here is the passage.\n\n---\n\nThe kettle sang.").dump(),
         "application/json");
  Json last = Json::parse(c.Get("/__control")->body)["last_reading"];
  EXPECT_EQ(last["kind"], "mirror");
  // The complete user message is kept, lead-in and separator included, not just the passage that a
  // reading would be made from.
  EXPECT_EQ(last["message"], "Here is the passage.\n\n---\n\nThe kettle sang.");
  post_json(c, "/__control", Json{{"reset", true}}, 200);
  EXPECT_TRUE(Json::parse(c.Get("/__control")->body)["last_reading"].is_null());
}

TEST(Echo, SharesComeBackInTheFeedNewestFirst) {
  FakeClock fc;
  Running run(quiet_options(), fc);
  auto c = run.client();
  // A null full and a missing full, as in the next request, are both accepted.
  post_json(c, "/v1/echo/submit-unauthenticated", Json{{"essence", "first"}, {"full", nullptr}},
            201);
  post_json(c, "/v1/echo/submit-unauthenticated", Json{{"essence", "second\nline"}}, 201);
  // Refused are a missing essence, one that is not a string, one of only whitespace, a full that
  // is a number, and a body that is not an object. The feed size checked below shows that none of
  // them was stored.
  for (const auto& bad : {Json{{"full", "x"}}, Json{{"essence", 3}}, Json{{"essence", " \n"}},
                          Json{{"essence", "x"}, {"full", 1}}, Json::array()})
    post_json(c, "/v1/echo/submit-unauthenticated", bad, 400);
  Json feed = Json::parse(c.Get("/v1/echo/feed")->body);
  ASSERT_EQ(feed.size(), 2u);
  // The clock does not move between the two shares, so the order has to come from the order of
  // arrival and not from the time. The newline inside the text is kept.
  EXPECT_EQ(feed[0]["fragment"], "second\nline");
  EXPECT_EQ(feed[1]["fragment"], "first");
  for (const auto& item : feed) {
    // Exactly three fields go out, so anything else stored with a share would show up as a failure
    // here.
    EXPECT_EQ(item.size(), 3u);
    EXPECT_TRUE(item["id"].is_string());
    EXPECT_EQ(item["posted_hour"].get<std::string>().size(), 20u);  // 2027-01-15T10:00:00Z
  }
}

// ---- capsules: the server really opens what it is given ----------------------------------

struct Sealed {
  Json body;
  // Kept beside the body because a recipient presents it in the link when opening the capsule.
  std::string link_half;
};

// Encrypts text under a fresh key and nonce and splits the key: bytes 0 to 15 become the server
// half and bytes 16 to 31 the link half. Joined in the other order they make a different key,
// which the "halves swapped" case depends on. A null release means no date is set.
Sealed seal(const std::string& client_id, const std::string& text, const Json& release) {
  unsigned char key[32], nonce[24];
  randombytes_buf(key, sizeof key);
  randombytes_buf(nonce, sizeof nonce);
  // The 16 extra bytes hold the authentication tag that the cipher appends to the text, so "dear
  // you" with its 8 bytes becomes 24.
  std::string ct(text.size() + 16, '\0');
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(ct.data()), &n,
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             text.size(), nullptr, 0, nullptr, nonce, key);
  // The length is passed explicitly because key and nonce bytes may be zero, which would end a C
  // string early.
  auto s = [](const unsigned char* p, std::size_t len) {
    return std::string(reinterpret_cast<const char*>(p), len);
  };
  Json b = Json::object();
  b["ciphertext_b64"] = devsvc::b64url_encode(ct);
  b["client_id"] = client_id;
  b["link_key_half_b64"] = devsvc::b64url_encode(s(key + 16, 16));
  b["nonce_b64"] = devsvc::b64url_encode(s(nonce, 24));
  b["recipients"] = Json::array({Json{{"email", "a@example.org"}, {"name", nullptr}}});
  b["release_date"] = release;
  b["sender_label"] = "";
  b["server_key_half_b64"] = devsvc::b64url_encode(s(key, 16));
  return {b, b["link_key_half_b64"]};
}

TEST(Capsules, StoreOnlyWhatTheHalvesOpen) {
  FakeClock fc;
  Running run(quiet_options(), fc);
  auto c = run.client();
  Sealed good = seal("lt-1", "dear you", "2027-01-10");
  Json stored = post_json(c, "/v1/capsule/store", good.body, 201);
  ASSERT_TRUE(stored["id"].is_string());

  struct Case {
    std::string name;
    std::function<void(Json&)> spoil;
    int status;
  };
  // Status 422 is for a well-formed body whose parts do not decrypt, 400 for one that is
  // malformed. Each case breaks one rule only: the replacement nonce of 24 'n' bytes has the right
  // length, and 32 '+' characters would be 24 bytes in standard base64, so just the alphabet is
  // wrong there.
  const std::vector<Case> cases = {
      {"halves swapped",
       [](Json& b) { std::swap(b["server_key_half_b64"], b["link_key_half_b64"]); }, 422},
      {"other nonce", [](Json& b) { b["nonce_b64"] = devsvc::b64url_encode(std::string(24, 'n')); },
       422},
      {"padded half",
       [](Json& b) { b["link_key_half_b64"] = b["link_key_half_b64"].get<std::string>() + "=="; },
       400},
      {"standard alphabet", [](Json& b) { b["nonce_b64"] = std::string(32, '+'); }, 400},
      {"short nonce", [](Json& b) { b["nonce_b64"] = devsvc::b64url_encode("abc"); }, 400},
      {"no recipients", [](Json& b) { b["recipients"] = Json::array(); }, 400},
      {"recipient without email",
       [](Json& b) {
         b["recipients"] = Json::array({Json{{"name", "x"}}});
       },
       400},
      {"release not a day", [](Json& b) { b["release_date"] = "soon"; }, 400},
      {"sender label null", [](Json& b) { b["sender_label"] = nullptr; }, 400},
      {"audio without mime",
       [](Json& b) {
         b["media_type"] = "audio";
         b["duration_seconds"] = 3;
       },
       400},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Sealed anew for each case so that changes do not add up. The null release date is itself
    // valid, as the held capsule in the next test shows, so a refusal comes from spoil alone.
    Sealed s = seal("lt-bad", "x", nullptr);
    k.spoil(s.body);
    post_json(c, "/v1/capsule/store", s.body, k.status);
  }
  // Only the good capsule is counted; the refused ones left nothing behind.
  EXPECT_EQ(Json::parse(c.Get("/__control")->body)["capsules"], 1);
}

TEST(Capsules, StatusCancelReplaceAndOpen) {
  FakeClock fc;
  Running run(quiet_options(), fc);
  auto c = run.client();
  Sealed past = seal("lt-past", "to be read", "2027-01-15");  // today: due now
  Sealed later = seal("lt-later", "not yet", "2030-06-01");
  // The slash and the space in this client id are there for the cancel request below, where they
  // must survive percent-encoding.
  Sealed held = seal("lt/held one", "by hand", nullptr);
  std::string past_id = post_json(c, "/v1/capsule/store", past.body, 201)["id"];
  std::string later_id = post_json(c, "/v1/capsule/store", later.body, 201)["id"];
  std::string held_id = post_json(c, "/v1/capsule/store", held.body, 201)["id"];

  auto status = [&](const std::vector<std::string>& ids) {
    return post_json(c, "/v1/capsule/status", Json{{"ids", ids}}, 200)["capsules"];
  };
  Json s = status({past_id, later_id, held_id, "cap-unknown"});
  // An unknown id is left out of the answer rather than making the request fail, and the others
  // keep the order in which they were asked for.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]["delivered"], true);
  EXPECT_EQ(s[1]["delivered"], false);
  EXPECT_EQ(s[2]["delivered"], false);
  for (const auto& item : s) EXPECT_EQ(item["any_opened"], false);

  // A recipient's link opens a delivered capsule, and only with its own half.
  EXPECT_EQ(c.Get(("/v1/capsule/open/" + past_id + "?link=" + later.link_half).c_str())->status,
            403);
  // Here the half is the right one, but the release date of 2030 is still ahead, so the capsule
  // stays shut.
  EXPECT_EQ(c.Get(("/v1/capsule/open/" + later_id + "?link=" + later.link_half).c_str())->status,
            403);
  auto opened = c.Get(("/v1/capsule/open/" + past_id + "?link=" + past.link_half).c_str());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->body, "to be read");
  // Opening is remembered and shows in the next status reply.
  EXPECT_EQ(status({past_id})[0]["any_opened"], true);

  // Ids travel as one percent-encoded segment; the client id is accepted as well.
  auto del = c.Delete("/v1/capsule/cancel/lt%2Fheld%20one");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 200) << del->body;
  // A cancelled capsule is marked and still listed, which is why it counts in the total of three
  // further down.
  EXPECT_EQ(status({held_id})[0]["cancelled"], true);
  // This capsule has already been delivered, so cancelling conflicts with its state. That differs
  // from an id that does not exist, which gives 404.
  EXPECT_EQ(c.Delete(("/v1/capsule/cancel/" + past_id).c_str())->status, 409);
  EXPECT_EQ(c.Delete("/v1/capsule/cancel/nothing-here")->status, 404);

  // An edited letter replaces its capsule under the same server id.
  Sealed edited = seal("lt-later", "edited", "2027-01-01");
  // The matching client id makes this a replacement. Its new date lies before today, so the
  // capsule counts as delivered at once.
  EXPECT_EQ(post_json(c, "/v1/capsule/store", edited.body, 201)["id"], later_id);
  EXPECT_EQ(status({later_id})[0]["delivered"], true);
  EXPECT_EQ(Json::parse(c.Get("/__control")->body)["capsules"], 3);

  for (const auto& bad : {Json::object(), Json{{"ids", "x"}}, Json{{"ids", {1}}}})
    post_json(c, "/v1/capsule/status", bad, 400);
}

TEST(DataFile, EchoesAndCapsulesSurviveARestartAndABadFileIsLeftAlone) {
  FakeClock fc;
  // The process id keeps test runs that happen at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("devsvc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto opts = quiet_options();
  opts.data_file = (dir / "data.json").string();
  std::string cap_id;
  {
    Running run(opts, fc);
    auto c = run.client();
    post_json(c, "/v1/echo/submit-unauthenticated", Json{{"essence", "kept"}}, 201);
    cap_id = post_json(c, "/v1/capsule/store", seal("lt-1", "x", "2027-01-01").body, 201)["id"];
  }
  // The mask leaves only the permission bits, and the comparison is exact: the owner may read and
  // write, and nobody else has access.
  EXPECT_EQ(std::filesystem::status(opts.data_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    devsvc::Services again(opts, fc.clock());
    // load() gives a value that tests false on success and true on failure, as the loop over bad
    // files shows.
    ASSERT_FALSE(again.load());
    Running run(opts, fc);
    ASSERT_FALSE(run.services().load());
    auto c = run.client();
    EXPECT_EQ(Json::parse(c.Get("/v1/echo/feed")->body)[0]["fragment"], "kept");
    EXPECT_EQ(post_json(c, "/v1/capsule/status", Json{{"ids", {cap_id}}},
                        200)["capsules"][0]["delivered"],
              true);
  }
  // The three fail at different stages: text that does not parse, valid JSON of the wrong
  // top-level type, and the right outer shape with an unusable echo entry.
  for (const std::string bad : {"{not json", "[]", R"({"echoes":[{"id":1}]})"}) {
    { std::ofstream(opts.data_file, std::ios::trunc) << bad; }
    // The stream above lives in its own block, so it is flushed and closed before load() reads the
    // file.
    devsvc::Services s(opts, fc.clock());
    EXPECT_TRUE(s.load()) << bad;
    std::ifstream in(opts.data_file);
    // The content must match byte for byte after the failed load and before s is destroyed, so a
    // failed load neither repairs nor empties the file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bad);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
