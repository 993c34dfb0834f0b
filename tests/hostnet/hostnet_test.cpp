// The eleven network commands end to end: veyra-host against veyra-dev-services, and against
// servers that fail, stop or stall.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "host_driver.hpp"

namespace {

using hostnet::SortedJson;
using namespace std::chrono_literals;

// Compared whole, so any change to the host's wording fails here. The three escaped bytes are the
// UTF-8 form of the right arrow, written out so that the check does not depend on how the source
// is encoded.
const std::string kRateLimit =
    "echo: Rate limit reached. The free tier resets within 24h, or you can paste your own "
    "Anthropic key in "
    "Settings \xE2\x86\x92 Intelligence to keep going.";

// Owns one scratch directory from construction to destruction. Declare it before the Host that
// writes into it: locals and members are destroyed in reverse order, so the directory then goes
// last.
class TempHome {
 public:
  // mkdtemp replaces the six X in the buffer it is given, so the template must be a writable
  // string and the path is taken from the call's result.
  TempHome() {
    auto base = std::filesystem::temp_directory_path() / "veyra-hostnet-XXXXXX";
    std::string tmpl = base.string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempHome() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  // The outbox is sealed in the vault (its lines are checked in the echoes suite); never in the
  // clear.
  bool queued() const {
    // True needs both halves: the sealed file is there and the plain .jsonl is not. An outbox
    // written in the clear therefore fails a test that expects a queued echo.
    return std::filesystem::exists(path_ / "Veyra" / "pending_floats.vrj") &&
           !std::filesystem::exists(path_ / "Veyra" / "pending_floats.jsonl");
  }

 private:
  std::filesystem::path path_;
};

// The contains check must come first, since reading a missing key of a const JSON value is not
// checked by the library. A missing or non-string err gives false instead of throwing.
bool starts_with(const SortedJson& answer, const std::string& prefix) {
  // rfind with position 0 can match only at the very start: "echo: feed status: 503" passes for
  // "echo: feed status: ", while the same words further in do not.
  return answer.contains("err") && answer["err"].is_string() &&
         answer["err"].get<std::string>().rfind(prefix, 0) == 0;
}

// Gives each test its own home, servers and host, because the tests count requests, echoes and
// capsules from zero. Commands go through host_, while control_ talks straight to the servers: a
// POST to /__control arms a failure or sets a limit, and a GET returns what they have recorded so
// far.
class HostNet : public ::testing::Test {
 protected:
  HostNet()
      : host_(home_.path().string(), dev_.echo, dev_.legacy, dev_.proxy),
        control_("127.0.0.1", dev_.port) {}

  // Arms the servers for a command that follows, so it must run before that command. An ASSERT
  // here returns from arm alone: the failure is recorded, but the calling test carries on.
  void arm(const SortedJson& control) {
    auto res = control_.Post("/__control", control.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }
  // Each call fetches a new snapshot, so a before-and-after comparison needs two calls.
  SortedJson server_state() { return SortedJson::parse(control_.Get("/__control")->body); }
  // Filters the servers' own record by exact path, so a test can check what was really sent and
  // not only what the host answered.
  std::vector<SortedJson> requests_to(const std::string& path) {
    std::vector<SortedJson> out;
    const SortedJson state = server_state();
    for (const auto& r : state["requests"])
      if (r["path"] == path) out.push_back(r);
    return out;
  }

  // The order of these members matters. host_ is built from the URLs of dev_ and the path of
  // home_, so both must come first; on the way out the host goes before its servers, and the
  // directory last.
  TempHome home_;
  hostnet::DevServices dev_;
  hostnet::Host host_;
  httplib::Client control_;
};

// ---- readings and usage -----------------------------------------------------------------

const std::string kSummary =
    "STYLE ADJECTIVES: spare, watchful, warm, tentative\n"
    "NEAREST AUTHOR NEIGHBORS: Writer One (81%)\n"
    "DOMINANT LEXICAL TERRITORIES (top 5): the sea [tide, salt, shore]\n"
    "MOST RECURRING WORDS (top 12): tide, hands, morning\n"
    "PROFILE TENDENCIES: inward\n"
    "TOTAL WORDS WRITTEN: 4200";

// One reading command with its single argument and the shape of its answer. The argument name is
// part of the case because voice_reading takes "summary" where the others take "passage".
struct ReadingCase {
  std::string cmd, arg, text;
  std::vector<std::pair<std::string, SortedJson::value_t>> keys;
  std::string grounded;  // a word of the text that the reading must carry
};

// Also drives the exhausted-allowance and nothing-listens tests. The float test picks its passage
// by index 2, so a case inserted before float_anonymize would change what that test sends.
const std::vector<ReadingCase> kReadings = {
    {"mirror_reflect",
     "passage",
     "The kettle sang again. I wanted to answer, but I stayed in the chair.",
     {{"what_i_hear", SortedJson::value_t::array},
      {"pattern", SortedJson::value_t::string},
      {"tension", SortedJson::value_t::string},
      {"question", SortedJson::value_t::string},
      {"reflection", SortedJson::value_t::string}},
     "kettle"},
    {"dream_interpret",
     "passage",
     "I was in a flooded station and the clock had no hands.",
     {{"image", SortedJson::value_t::string},
      {"lenses", SortedJson::value_t::array},
      {"shadow", SortedJson::value_t::string},
      {"waking_thread", SortedJson::value_t::string},
      {"question", SortedJson::value_t::string}},
     "station"},
    {"float_anonymize",
     "passage",
     "I told Marta in Porto that I was tired of pretending. She only nodded.",
     {{"essence", SortedJson::value_t::string},
      {"full", SortedJson::value_t::string},
      {"redactions", SortedJson::value_t::array}},
     "pretending"},
    {"voice_reading", "summary", kSummary, {{"text", SortedJson::value_t::string}}, "tide"},
};

TEST_F(HostNet, FourReadingsComeBackAsJsonWithTheirSchemaKeys) {
  // Twice each: the stand-in fences every other reply, so both shapes pass through the client's
  // cleaning.
  for (int round = 0; round < 2; ++round)
    for (const auto& c : kReadings) {
      SCOPED_TRACE(c.cmd);
      SortedJson a = host_.call(c.cmd, SortedJson{{c.arg, c.text}});
      ASSERT_TRUE(a.contains("ok")) << a.dump();
      const SortedJson& r = a["ok"];
      ASSERT_TRUE(r.is_object()) << r.dump();
      // The count together with the loop below makes the key set exact. For mirror_reflect that
      // means five members, all five named, so an extra member passed through by the host fails.
      EXPECT_EQ(r.size(), c.keys.size()) << r.dump();
      // value() falls back to a null JSON when the key is missing, so an absent member shows up as
      // a type mismatch under its name and does not throw.
      for (const auto& [key, type] : c.keys)
        EXPECT_EQ(r.value(key, SortedJson()).type(), type) << key;
      // Searches the whole dumped answer, so the word may sit in whichever member carries it. It
      // ties the reading to the text sent: a canned reply without "kettle" would fail the first
      // case.
      EXPECT_NE(r.dump().find(c.grounded), std::string::npos) << r.dump();
    }
  SortedJson dream = host_.call("dream_interpret", SortedJson{{"passage", "the red door"}})["ok"];
  EXPECT_EQ(dream["lenses"].size(), 3u);
  // The float never hands back the name or the city it was given.
  SortedJson fl = host_.call("float_anonymize", SortedJson{{"passage", kReadings[2].text}})["ok"];
  EXPECT_EQ(fl.dump().find("Marta"), std::string::npos);
  EXPECT_EQ(fl.dump().find("Porto"), std::string::npos);
}

TEST_F(HostNet, ProxyRequestsCarryNoCredentialAndStatusReportsUsage) {
  ASSERT_TRUE(host_.call("mirror_reflect", SortedJson{{"passage", "one"}}).contains("ok"));
  ASSERT_TRUE(host_.call("voice_reading", SortedJson{{"summary", "two"}}).contains("ok"));
  auto sent = requests_to("/v1/messages");
  ASSERT_EQ(sent.size(), 2u) << server_state().dump();
  for (const auto& r : sent) {
    EXPECT_EQ(r["method"], "POST");
    const auto& h = r["headers"];
    // Headers are recorded as a list of names. Finding "content-type" also proves that the names
    // are kept in lower case, without which the search for the forbidden ones below could miss
    // them.
    EXPECT_NE(std::find(h.begin(), h.end(), "content-type"), h.end());
    for (auto forbidden : {"x-api-key", "anthropic-version", "authorization"})
      EXPECT_EQ(std::find(h.begin(), h.end(), forbidden), h.end()) << forbidden;
  }

  SortedJson status = host_.call("intelligence_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  const SortedJson& s = status["ok"];
  EXPECT_EQ(s["mode"], "proxy");
  EXPECT_EQ(s["proxy_url"], dev_.proxy);
  ASSERT_TRUE(s["proxy_usage"].is_object()) << s.dump();
  // Two readings were made above, so two are counted; asking for the usage does not add to the
  // figure.
  EXPECT_EQ(s["proxy_usage"]["used"], 2);
  EXPECT_EQ(s["proxy_usage"]["limit"], 20);
  // 86400 seconds is 24 hours, the longest wait that the rate-limit text promises.
  EXPECT_LE(s["proxy_usage"]["resets_in_seconds"].get<long>(), 86400);
  // Only the three members, in name order; the proxy's window_seconds is not passed on.
  std::string usage = s["proxy_usage"].dump();
  EXPECT_EQ(usage.rfind("{\"limit\":", 0), 0u) << usage;
  // A missing resets_in_seconds would give npos, the largest value, and fail this comparison; that
  // "used" is present was checked above.
  EXPECT_LT(usage.find("resets_in_seconds"), usage.find("used"));
  EXPECT_EQ(usage.find("window_seconds"), std::string::npos);
  EXPECT_EQ(requests_to("/v1/usage").size(), 1u);
}

TEST_F(HostNet, ModelFailuresArriveAsTheirTexts) {
  struct Case {
    SortedJson control;
    std::string text;
    bool prefix_only;
  };
  // The status cases pin how the text is built: number, reason phrase, then body. 529 has no
  // registered phrase, hence the placeholder, and 429 is replaced by the free-tier text. The two
  // JSON cases fail at different depths: not_json already at the proxy's reply, invalid_json only
  // at the JSON the model wrote inside it.
  const std::vector<Case> cases = {
      {{{"fail", "mirror"}, {"status", 500}, {"body", "oops"}},
       "echo: proxy 500 Internal Server Error: oops",
       false},
      {{{"fail", "reading"}, {"status", 529}, {"body", "busy"}},
       "echo: proxy 529 <unknown status code>: busy",
       false},
      {{{"fail", "reading"}, {"status", 429}}, kRateLimit, false},
      {{{"fail", "reading"}, {"with", "invalid_json"}}, "echo: parse model json: ", true},
      {{{"fail", "reading"}, {"with", "no_text"}}, "echo: no text in response", false},
      {{{"fail", "reading"}, {"with", "not_json"}}, "echo: proxy decode: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control.dump());
    arm(c.control);
    SortedJson a = host_.call("mirror_reflect", SortedJson{{"passage", "a quiet morning"}});
    // The decode errors end in a detail that is not pinned, so only their start is compared; the
    // other texts must match to the last character.
    if (c.prefix_only)
      EXPECT_TRUE(starts_with(a, c.text)) << a.dump();
    else
      EXPECT_EQ(a.value("err", ""), c.text) << a.dump();
    // Each failure is armed once: the next reading is whole again ("try again" works).
    EXPECT_TRUE(
        host_.call("mirror_reflect", SortedJson{{"passage", "a quiet morning"}}).contains("ok"));
  }

  // The allowance runs out: the proxy's 429 becomes the free-tier text, for every reading.
  arm(SortedJson{{"limit", 0}});
  // Unlike an armed failure, the limit stays in force after one request, so a single arm serves
  // all four commands.
  for (const auto& c : kReadings)
    EXPECT_EQ(host_.call(c.cmd, SortedJson{{c.arg, c.text}}).value("err", ""), kRateLimit) << c.cmd;
  SortedJson status = host_.call("intelligence_status")["ok"];
  EXPECT_EQ(status["proxy_usage"]["limit"], 0);

  // A usage endpoint that fails leaves the figures out and the command whole.
  arm(SortedJson{{"fail", "usage"}, {"status", 500}});
  // From here status holds the whole answer, not its "ok" member as above, because the test must
  // tell a null proxy_usage from a failed command.
  status = host_.call("intelligence_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_TRUE(status["ok"]["proxy_usage"].is_null());
  arm(SortedJson{{"fail", "usage"}, {"with", "not_json"}});
  EXPECT_TRUE(host_.call("intelligence_status")["ok"]["proxy_usage"].is_null());
}

TEST_F(HostNet, WithAStoredKeyStatusNeedsNoProxy) {
  SortedJson unlocked =
      host_.call("vault_unlock", SortedJson{{"passphrase", "correct horse battery"}}, 60s);
  ASSERT_TRUE(unlocked.contains("ok")) << unlocked.dump();
  // The key is stored after the unlock, and the vault_lock at the end of the test takes it out of
  // use again.
  ASSERT_TRUE(host_.call("api_key_set", SortedJson{{"key", "sk-test-not-real"}}).contains("ok"));
  SortedJson s = host_.call("intelligence_status");
  ASSERT_TRUE(s.contains("ok")) << s.dump();
  // Compares the whole object, so a further member, such as the key itself, would fail. proxy_url
  // is still reported although the mode no longer uses it.
  EXPECT_EQ(s["ok"], (SortedJson{{"mode", "vault_key"},
                                 {"proxy_url", dev_.proxy},
                                 {"proxy_usage", nullptr},
                                 {"route", "remote"}}));
  EXPECT_TRUE(requests_to("/v1/usage").empty());
  // Locking empties the key slot: back to the proxy.
  ASSERT_TRUE(host_.call("vault_lock").contains("ok"));
  EXPECT_EQ(host_.call("intelligence_status")["ok"]["mode"], "proxy");
}

// ---- echoes -----------------------------------------------------------------------------------

TEST_F(HostNet, SharedEchoesComeBackInTheFeed) {
  // Success is "ok" with a null value. The "missing" default keeps that apart from an answer with
  // no "ok" at all, which a null default would hide.
  EXPECT_EQ(
      host_.call("echo_share", SortedJson{{"essence", "first light"}, {"full", "the whole of it"}})
          .value("ok", SortedJson("missing")),
      nullptr);
  // `full` may be left out: it then counts as null.
  SortedJson absent = host_.call("echo_share", SortedJson{{"essence", "second\nlight"}});
  EXPECT_TRUE(absent.contains("ok")) << absent.dump();
  SortedJson feed = host_.call("echo_feed");
  ASSERT_TRUE(feed.contains("ok")) << feed.dump();
  ASSERT_EQ(feed["ok"].size(), 2u);
  // The newest echo comes first, and the line break inside the essence survives the round trip.
  EXPECT_EQ(feed["ok"][0]["fragment"], "second\nlight");
  EXPECT_EQ(feed["ok"][1]["fragment"], "first light");
  for (const auto& item : feed["ok"]) {
    // Three members are id, fragment and posted_hour, so the `full` text that was shared does not
    // come back in the feed.
    EXPECT_EQ(item.size(), 3u);
    EXPECT_TRUE(item["id"].is_string() && item["posted_hour"].is_string());
  }
  EXPECT_FALSE(home_.queued());
}

TEST_F(HostNet, ARefusedShareGoesToTheOutboxAndFeedFailuresAreTexts) {
  arm(SortedJson{{"fail", "echo"}, {"status", 500}});
  // The outbox is sealed in the vault, so the vault is opened before the share that has to be
  // queued.
  ASSERT_TRUE(host_.call("vault_unlock", SortedJson{{"passphrase", "pw"}}).contains("ok"));
  // The server answers 500 and the caller still gets "ok"; the file in the outbox is what shows
  // that the echo was not delivered.
  EXPECT_TRUE(host_.call("echo_share", SortedJson{{"essence", "kept for later"}, {"full", nullptr}})
                  .contains("ok"));
  EXPECT_TRUE(home_.queued());

  struct Case {
    SortedJson control;
    std::string prefix;
  };
  // A success status is not enough. The empty 204, the object where a list belongs, and the item
  // without posted_hour all pass the status check and must then fail as decode errors.
  const std::vector<Case> cases = {
      {{{"fail", "feed"}, {"status", 503}}, "echo: feed status: "},
      {{{"fail", "feed"}, {"with", "not_json"}}, "echo: feed decode: "},
      {{{"fail", "feed"}, {"with", "empty"}, {"status", 204}}, "echo: feed decode: "},
      {{{"fail", "feed"}, {"status", 200}, {"body", R"({"items":[]})"}}, "echo: feed decode: "},
      {{{"fail", "feed"}, {"status", 200}, {"body", R"([{"id":"1","fragment":"x"}])"}},
       "echo: feed decode: "},
  };
  for (const auto& c : cases) {
    arm(c.control);
    SortedJson a = host_.call("echo_feed");
    EXPECT_TRUE(starts_with(a, c.prefix)) << c.control.dump() << " -> " << a.dump();
  }
}

// ---- capsules -------------------------------------------------------------------------------

SortedJson letter(const std::string& id, const SortedJson& release) {
  // The release date may be null, which makes a held letter. The second recipient has no name, so
  // each letter sent also covers that member being left out.
  return SortedJson{
      {"id", id},
      {"text", "to be opened later, " + id},
      {"recipients", SortedJson::array({SortedJson{{"email", "kin@example.org"}, {"name", "Kin"}},
                                        SortedJson{{"email", "b@example.org"}}})},
      {"release_date", release},
      {"sender_label", nullptr}};
}

TEST_F(HostNet, CapsulesAreStoredCheckedCancelledAndReported) {
  // The stand-in answers 2xx only when the two halves open the ciphertext, so an id back means a
  // sound seal.
  SortedJson past =
      host_.call("legacy_capsule_store", SortedJson{{"payload", letter("lt-past", "2020-01-01")}});
  SortedJson later =
      host_.call("legacy_capsule_store", SortedJson{{"payload", letter("lt-later", "2999-01-01")}});
  // The audio is base64 without padding, and the payload carries no release_date, which is why
  // this capsule is expected to stay undelivered below.
  SortedJson audio = host_.call(
      "legacy_capsule_store_audio",
      SortedJson{{"payload",
                  SortedJson{{"id", "lt-voice"},
                             {"audio_bytes_b64", "GkXfo59ChoEBQveBAULygQRC84EIQoKEd2VibQ"},
                             {"media_mime", "audio/webm;codecs=opus"},
                             {"duration_seconds", 12},
                             {"recipients",
                              SortedJson::array({SortedJson{{"email", "kin@example.org"}}})}}}});
  for (const auto* a : {&past, &later, &audio}) {
    ASSERT_TRUE(a->contains("ok")) << a->dump();
    // The "cap-" id is given by the server and differs from the client's "lt-" id; the status and
    // cancel calls below use the server's.
    EXPECT_EQ((*a)["ok"]["id"].get<std::string>().rfind("cap-", 0), 0u) << a->dump();
    // 22 characters is the length of 16 bytes in unpadded base64: 128 bits at 6 bits a character
    // make 21.3, rounded up.
    EXPECT_EQ((*a)["ok"]["link_half_b64"].get<std::string>().size(), 22u);
  }
  const std::string past_id = past["ok"]["id"], later_id = later["ok"]["id"],
                    audio_id = audio["ok"]["id"];

  SortedJson status = host_.call(
      "legacy_queue_status", SortedJson{{"ids", SortedJson::array({past_id, later_id, audio_id})}});
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  const SortedJson& caps = status["ok"]["capsules"];
  // The answers are read by position, so they must come in the order the ids were asked: past,
  // later, audio.
  ASSERT_EQ(caps.size(), 3u);
  EXPECT_EQ(caps[0]["delivered"], true);
  EXPECT_EQ(caps[1]["delivered"], false);
  EXPECT_EQ(caps[2]["delivered"], false);  // held: no release date
  for (const auto& c : caps) EXPECT_EQ(c["any_opened"], false);

  EXPECT_EQ(host_.call("legacy_capsule_cancel", SortedJson{{"id", later_id}})
                .value("ok", SortedJson("missing")),
            nullptr);
  EXPECT_EQ(
      host_.call(
          "legacy_queue_status",
          SortedJson{{"ids", SortedJson::array({later_id})}})["ok"]["capsules"][0]["cancelled"],
      true);

  // An id with "/" and a space travels as one encoded segment (the stand-in also cancels by client
  // id).
  ASSERT_TRUE(
      host_.call("legacy_capsule_store", SortedJson{{"payload", letter("lt/with space", nullptr)}})
          .contains("ok"));
  EXPECT_TRUE(
      host_.call("legacy_capsule_cancel", SortedJson{{"id", "lt/with space"}}).contains("ok"));
  // The record holds the path decoded. Had the host sent the slash and space raw, the id would not
  // have travelled as one segment.
  EXPECT_EQ(requests_to("/v1/capsule/cancel/lt/with space").size(), 1u);
  // Past, later, audio and the one with a space make four: cancelling marks a capsule but leaves
  // it in the count.
  EXPECT_EQ(server_state()["capsules"], 4);

  // No ids: answered without asking the server.
  const auto before = server_state()["requests"].size();
  EXPECT_EQ(host_.call("legacy_queue_status", SortedJson{{"ids", SortedJson::array()}})["ok"],
            (SortedJson{{"capsules", SortedJson::array()}}));
  // Equal counts also rely on the control requests being left out of the record, since a snapshot
  // is itself a request.
  EXPECT_EQ(server_state()["requests"].size(), before);

  struct Bad {
    std::string b64, text;
    bool prefix_only;
  };
  // "AAAA=" is refused for its stray padding. "AA+/" would be valid in the standard base64
  // alphabet, so its refusal pins the URL-safe one.
  for (const auto& b : std::vector<Bad>{{"", "echo: audio is empty", false},
                                        {"AAAA=", "echo: audio decode: ", true},
                                        {"AA+/", "echo: audio decode: ", true}}) {
    SortedJson a =
        host_.call("legacy_capsule_store_audio",
                   SortedJson{{"payload", SortedJson{{"id", "lt-bad"},
                                                     {"audio_bytes_b64", b.b64},
                                                     {"media_mime", "audio/webm"},
                                                     {"duration_seconds", 1},
                                                     {"recipients", SortedJson::array()}}}});
    EXPECT_TRUE(b.prefix_only ? starts_with(a, b.text) : a.value("err", "") == b.text)
        << b.b64 << " -> " << a.dump();
  }
  // Still the four from before: none of the bad recordings was stored.
  EXPECT_EQ(server_state()["capsules"], 4);
}

TEST_F(HostNet, CapsuleServerFailuresArriveAsTheirTextsOrAsNothing) {
  // `expect` takes three forms, told apart in the loop: an "err" prefix, an "ok" object of which
  // just the listed members are compared, or another "ok" value compared whole.
  struct Case {
    SortedJson control;
    std::string cmd;
    SortedJson args;
    SortedJson expect;  // {"err": prefix} or {"ok": value}
  };
  const SortedJson store_args = SortedJson{{"payload", letter("lt-x", "2030-01-01")}};
  const SortedJson status_args = SortedJson{{"ids", SortedJson::array({"cap-1"})}};
  // Not each odd reply is an error. A store answered with {} falls back to the client's own id,
  // "lt-x"; a 404 on status means no capsules; a 404 on cancel counts as done. A 500 on cancel is
  // still reported.
  const std::vector<Case> cases = {
      {{{"fail", "store"}, {"status", 503}},
       "legacy_capsule_store",
       store_args,
       {{"err", "echo: capsule server: 503 Service Unavailable"}}},
      {{{"fail", "store"}, {"with", "empty"}},
       "legacy_capsule_store",
       store_args,
       {{"err", "echo: capsule parse: "}}},
      {{{"fail", "store"}, {"status", 200}, {"body", "{}"}},
       "legacy_capsule_store",
       store_args,
       {{"ok", {{"id", "lt-x"}}}}},
      {{{"fail", "status"}, {"status", 404}},
       "legacy_queue_status",
       status_args,
       {{"ok", {{"capsules", SortedJson::array()}}}}},
      {{{"fail", "status"}, {"with", "not_json"}},
       "legacy_queue_status",
       status_args,
       {{"err", "echo: status parse: "}}},
      {{{"fail", "cancel"}, {"status", 500}},
       "legacy_capsule_cancel",
       SortedJson{{"id", "cap-1"}},
       {{"err", "echo: capsule server: 500 Internal Server Error"}}},
      {{{"fail", "cancel"}, {"status", 404}},
       "legacy_capsule_cancel",
       SortedJson{{"id", "cap-1"}},
       {{"ok", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control.dump());
    arm(c.control);
    SortedJson a = host_.call(c.cmd, c.args);
    if (c.expect.contains("err")) {
      EXPECT_TRUE(starts_with(a, c.expect["err"])) << a.dump();
    } else if (c.expect["ok"].is_object()) {
      ASSERT_TRUE(a.contains("ok")) << a.dump();
      // Walks the expected members, not the answer's, so others such as link_half_b64 may be
      // present without failing the case.
      for (const auto& [k, v] : c.expect["ok"].items()) EXPECT_EQ(a["ok"][k], v) << k;
    } else {
      EXPECT_EQ(a.value("ok", SortedJson("missing")), c.expect["ok"]) << a.dump();
    }
  }
}

TEST_F(HostNet, BaseUrlsAreUsedVerbatimSoATrailingSlashMissesThePaths) {
  TempHome home;
  // A second host on the fixture's servers but with its own home, so the outbox check below must
  // ask `home`, not home_. The proxy URL is a full endpoint and now ends in a slash; the other two
  // are bases that get a path appended.
  hostnet::Host slashed(home.path().string(), dev_.echo + "/", dev_.legacy + "/", dev_.proxy + "/");
  ASSERT_TRUE(slashed.call("vault_unlock", SortedJson{{"passphrase", "pw"}}).contains("ok"));
  // The text ends right after the colon because the 404 came with an empty body.
  EXPECT_EQ(slashed.call("mirror_reflect", SortedJson{{"passage", "x"}}).value("err", ""),
            "echo: proxy 404 Not Found: ");
  EXPECT_TRUE(slashed.call("intelligence_status")["ok"]["proxy_usage"].is_null());
  EXPECT_TRUE(
      slashed.call("echo_share", SortedJson{{"essence", "x"}, {"full", nullptr}}).contains("ok"));
  EXPECT_TRUE(home.queued());
  EXPECT_TRUE(starts_with(slashed.call("echo_feed"), "echo: feed status: "));
  EXPECT_EQ(slashed.call("legacy_capsule_store", SortedJson{{"payload", letter("lt-1", nullptr)}})
                .value("err", ""),
            "echo: capsule server: 404 Not Found");
  // The share and the store both looked normal to the host, so the servers are asked directly that
  // nothing arrived.
  EXPECT_EQ(server_state()["echoes"], 0);
  EXPECT_EQ(server_state()["capsules"], 0);
}

// ---- servers that are down or slow ---------------------------------------------------------

TEST(HostNetDown, EveryCommandAnswersWhenNothingListens) {
  TempHome home;
  const std::string base = "http://127.0.0.1:" + std::to_string(hostnet::closed_port());
  // One closed port stands for all three servers. The proxy argument needs its path, as it is the
  // whole endpoint, while the other two are bare bases.
  hostnet::Host host(home.path().string(), base, base, base + "/v1/messages");
  ASSERT_TRUE(host.call("vault_unlock", SortedJson{{"passphrase", "pw"}}).contains("ok"));

  for (const auto& c : kReadings)
    EXPECT_TRUE(starts_with(host.call(c.cmd, SortedJson{{c.arg, c.text}}), "echo: proxy http: "))
        << c.cmd;
  EXPECT_EQ(host.call("intelligence_status")["ok"],
            (SortedJson{{"mode", "proxy"},
                        {"proxy_url", base + "/v1/messages"},
                        {"proxy_usage", nullptr},
                        {"route", "remote"}}));
  EXPECT_TRUE(host.call("echo_share", SortedJson{{"essence", "nobody home"}, {"full", nullptr}})
                  .contains("ok"));
  EXPECT_TRUE(home.queued());
  EXPECT_TRUE(starts_with(host.call("echo_feed"), "echo: feed http: "));
  EXPECT_TRUE(starts_with(
      host.call("legacy_capsule_store", SortedJson{{"payload", letter("lt-1", nullptr)}}),
      "echo: capsule unreachable: "));
  // The negative duration is not refused: the error is the network's, so the payload got past the
  // host's own checks.
  EXPECT_TRUE(starts_with(
      host.call("legacy_capsule_store_audio",
                SortedJson{{"payload", SortedJson{{"id", "a"},
                                                  {"audio_bytes_b64", "AAEC"},
                                                  {"media_mime", "audio/ogg"},
                                                  {"duration_seconds", -3},
                                                  {"recipients", SortedJson::array()}}}}),
      "echo: capsule unreachable: "));
  EXPECT_TRUE(starts_with(host.call("legacy_capsule_cancel", SortedJson{{"id", "cap-1"}}),
                          "echo: capsule unreachable: "));
  // The status command has its own prefix, although it asks the same server as the store and
  // cancel commands above.
  EXPECT_TRUE(starts_with(
      host.call("legacy_queue_status", SortedJson{{"ids", SortedJson::array({"cap-1"})}}),
      "echo: status request: "));

  // The three servers share a text prefix; the kind beside the text says which one failed.
  EXPECT_EQ(host.call("mirror_reflect", SortedJson{{"passage", "p"}}).value("kind", ""), "model");
  EXPECT_EQ(host.call("echo_feed").value("kind", ""), "echo_server");
  EXPECT_EQ(host.call("legacy_queue_status", SortedJson{{"ids", SortedJson::array({"c"})}})
                .value("kind", ""),
            "capsule_server");
  EXPECT_EQ(host.call("no_such_command").value("kind", ""), "args");
  ASSERT_TRUE(host.call("vault_lock").contains("ok"));
  EXPECT_EQ(host.call("todos_load").value("kind", ""), "locked");
}

TEST(HostNetDown, ADeepRequestIsRefusedAndTheHostLivesOn) {
  TempHome home;
  const std::string base = "http://127.0.0.1:" + std::to_string(hostnet::closed_port());
  hostnet::Host host(home.path().string(), base, base, base + "/v1/messages");
  // An ignored argument 100,000 levels deep used to take the host down while it was copied.
  host.send_raw(R"({"id":99,"cmd":"vault_status","args":{"x":)" + std::string(100000, '[') +
                std::string(100000, ']') + "}}");
  // Id 1 shows that the raw line used up no number of the driver's own, and 99 stays clear of that
  // count. An answer to this later request also proves that the host is still running.
  EXPECT_EQ(host.call("vault_status"), (SortedJson{{"id", 1}, {"ok", false}}));
  // Answered with its own id all the same: the caller waits for that id.
  EXPECT_EQ(host.wait(99).value("kind", ""), "args");
}

TEST(HostNetSlow, TimeLimitsHoldAgainstAStallingServer) {
  TempHome home;
  hostnet::DevServices dev;
  hostnet::Host host(home.path().string(), dev.echo, dev.legacy, dev.proxy);
  ASSERT_TRUE(host.call("vault_unlock", SortedJson{{"passphrase", "pw"}}).contains("ok"));
  httplib::Client control("127.0.0.1", dev.port);
  // Each target stalls for 9 seconds, longer than the largest bound below, 6.5, so an answer in
  // time can come only from the host's own limit and not from the server.
  for (const auto* target : {"echo", "usage", "cancel"})
    ASSERT_EQ(control
                  .Post("/__control",
                        SortedJson{{"fail", target}, {"with", "slow"}, {"delay_ms", 9000}}.dump(),
                        "application/json")
                  ->status,
              200);

  // All three at once, so the slowest limit bounds the test.
  auto t0 = hostnet::Clock::now();
  long share = host.send("echo_share", SortedJson{{"essence", "slow river"}, {"full", nullptr}});
  long status = host.send("intelligence_status");
  long cancel = host.send("legacy_capsule_cancel", SortedJson{{"id", "cap-1"}});
  // Measures from the common start, not from each send. The 20-second wait outlasts the 9-second
  // stall, so a host without limits would still answer and fail on the time.
  auto seconds_until = [&](long id, SortedJson& answer) {
    answer = host.wait(id, 20s);
    return std::chrono::duration<double>(hostnet::Clock::now() - t0).count();
  };
  SortedJson a;
  double t = seconds_until(share, a);
  EXPECT_TRUE(a.contains("ok")) << a.dump();
  // The lower bound shows that the share really waited for the server before giving up, the upper
  // one that its limit held. Only then is the echo looked for in the outbox.
  EXPECT_GE(t, 2.9);
  EXPECT_LT(t, 4.5);
  EXPECT_TRUE(home.queued());
  // This time includes the wait for the share, so it can be no shorter than the share's; that is
  // why there is an upper bound and no lower one.
  t = seconds_until(status, a);
  EXPECT_TRUE(a.contains("ok") && a["ok"]["proxy_usage"].is_null()) << a.dump();
  EXPECT_LT(t, 4.5);
  t = seconds_until(cancel, a);
  EXPECT_TRUE(starts_with(a, "echo: capsule unreachable: ")) << a.dump();
  // The window also shows that the commands overlap. Had the cancel begun only after the share's
  // 2.9 seconds, its own 4.9 would have ended at 7.8, past the 6.5 allowed.
  EXPECT_GE(t, 4.9);
  EXPECT_LT(t, 6.5);
}

}  // namespace
