/*
 * Runs the capsule commands by name against a local HTTP server with canned replies and checks
 * both ends: the Answer the caller gets and the request the server recorded. A test registers its
 * replies, starts the server, builds an AppState on the server's URL, then calls and looks at
 * seen(). The store tests lean on the base64url codec, itself tested here, to read the sent body
 * and open the capsule again with libsodium. Where table rows share one server, they compare the
 * growth of seen(), not its total. The Limits tests wait in real time.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <thread>

#include "capsules/capsules.hpp"
#include "crypto/base64url.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "net_test_server.hpp"

using namespace veyra;
using namespace veyra::testing;
using namespace std::chrono_literals;

namespace {

// Only the second setting varies; a capsule request that followed one of the others would go to
// port 9 and be missing from seen().
AppState state_with_legacy(const std::string& legacy) {
  return AppState(ServerSettings{"http://127.0.0.1:9", legacy, "http://127.0.0.1:9"});
}

Answer call(AppState& state, const std::string& cmd, const Json& args) {
  return dispatch(state, command_table(), cmd, args);
}

Json letter() {
  return Json::parse(R"({"id":"lt-1","text":"dear one,\nsee you in spring",
    "recipients":[{"name":"Ana","email":"ana@example.org"},{"email":"b@example.org"}],
    "release_date":"2030-04-01","sender_label":null})");
}

// Leaves out release_date and sender_label, which must be sent as null and as an empty string. The
// negative duration shows that the value is passed on as it stands, not clamped to zero.
Json voice_letter(const std::string& audio_b64) {
  return Json{{"id", "lt-2"},
              {"audio_bytes_b64", audio_b64},
              {"media_mime", "audio/webm;codecs=opus"},
              {"duration_seconds", -3},
              {"recipients", Json::array({Json{{"email", "c@example.org"}}})}};
}

// EXPECT and not ASSERT, since ASSERT can only leave a function that returns void. After bad text
// the failure is recorded and an empty vector returned, which open_capsule turns into nullopt by
// its length checks.
std::vector<std::uint8_t> decode(const std::string& b64) {
  auto r = base64url_decode(b64);
  EXPECT_TRUE(r) << b64;
  return r ? *r : std::vector<std::uint8_t>{};
}

// Joins the halves (server half first) and opens the sealed form with the nonce and no AD.
std::optional<std::string> open_capsule(const Json& body) {
  auto server = decode(body["server_key_half_b64"]);
  auto link = decode(body["link_key_half_b64"]);
  auto nonce = decode(body["nonce_b64"]);
  auto sealed = decode(body["ciphertext_b64"]);
  // These lengths must hold before the copies below: two halves of 16 bytes fill the 32-byte key
  // exactly, XChaCha20 takes a 24-byte nonce, and a sealed form shorter than its 16-byte tag would
  // make the size of the plain text wrap round to a huge number.
  if (server.size() != 16 || link.size() != 16 || nonce.size() != 24 || sealed.size() < 16)
    return std::nullopt;
  std::uint8_t key[32];
  std::copy(server.begin(), server.end(), key);
  std::copy(link.begin(), link.end(), key + 16);
  std::string plain(sealed.size() - 16, '\0');
  unsigned long long n = 0;
  // Non-zero means the tag did not match, so swapped halves, a wrong nonce or altered text give
  // nullopt and not garbage.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<std::uint8_t*>(plain.data()), &n,
                                                 nullptr, sealed.data(), sealed.size(), nullptr, 0,
                                                 nonce.data(), key) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace

TEST(Base64Url, EncodesWithoutPaddingAndDecodesStrictly) {
  // RFC 4648 section 10 vectors, without their padding.
  struct Vector {
    const char* bytes;
    const char* text;
  } vectors[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"}};
  // The last row covers the two characters that differ from standard base64: fb ff bf splits into
  // the 6-bit values 62, 63, 62, 63, written - _ - _.
  for (const auto& v : vectors) {
    EXPECT_EQ(base64url_encode(v.bytes), v.text);
    auto back = base64url_decode(v.text);
    ASSERT_TRUE(back) << v.text;
    EXPECT_EQ(std::string(back->begin(), back->end()), v.bytes);
  }
  // Some rows fail on length or bits alone. One or five characters leave a lone character of 6
  // bits, too few for a byte. Zh has a valid length, but its last four bits are 0001 where Zg has
  // 0000; accepting both would give the byte f two spellings.
  for (const char* bad : {"Zg==", "Zg=", "+/+/", "Zm9v Yg", "Z", "Zm9vY", "Zh", "Zm9=", "Zm\n9v"}) {
    auto r = base64url_decode(bad);
    EXPECT_FALSE(r) << bad;
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(CapsuleStore, RoundTripThroughTheHalves) {
  TestServer srv;
  srv.reply("/v1/capsule/store", 201, R"({"id":"srv-77","stored":true})");
  srv.start();
  AppState state = state_with_legacy(srv.url());

  Answer first = call(state, "legacy_capsule_store", {{"payload", letter()}});
  ASSERT_TRUE(first.ok) << first.error;
  Answer second = call(state, "legacy_capsule_store", {{"payload", letter()}});
  ASSERT_TRUE(second.ok) << second.error;

  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  Json body = Json::parse(seen[0].body);
  std::vector<std::string> keys;
  const auto in_order = Json::parse(seen[0].body);
  for (const auto& [k, v] : in_order.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ciphertext_b64", "client_id", "link_key_half_b64",
                                            "nonce_b64", "recipients", "release_date",
                                            "sender_label", "server_key_half_b64"}));
  EXPECT_EQ(body["client_id"], "lt-1");
  EXPECT_EQ(body["release_date"], "2030-04-01");
  EXPECT_EQ(body["sender_label"], "");
  EXPECT_EQ(body["recipients"].dump(),
            R"([{"email":"ana@example.org","name":"Ana"},{"email":"b@example.org","name":null}])");
  // Unpadded base64url writes 3 bytes as 4 characters: the 24-byte nonce gives 32, and a 16-byte
  // half gives 22, that is 128 bits in groups of 6, rounded up.
  EXPECT_EQ(body["nonce_b64"].get<std::string>().size(), 32u);
  EXPECT_EQ(body["server_key_half_b64"].get<std::string>().size(), 22u);
  EXPECT_EQ(body["link_key_half_b64"].get<std::string>().size(), 22u);
  EXPECT_EQ(open_capsule(body), "dear one,\nsee you in spring");

  // The id comes from the server's reply, not from the letter, and the reply's stored member is
  // dropped. The link half must be the one in this same request, or it would not fit the capsule.
  EXPECT_EQ(first.value.dump(),
            R"({"id":"srv-77","link_half_b64":)" + body["link_key_half_b64"].dump() + "}");
  // A fresh key and nonce every time.
  Json again = Json::parse(seen[1].body);
  EXPECT_NE(again["nonce_b64"], body["nonce_b64"]);
  EXPECT_NE(again["server_key_half_b64"], body["server_key_half_b64"]);
  EXPECT_NE(again["link_key_half_b64"], body["link_key_half_b64"]);
  EXPECT_NE(again["ciphertext_b64"], body["ciphertext_b64"]);
}

TEST(CapsuleStore, AudioRoundTripCarriesTheMediaMembers) {
  TestServer srv;
  srv.reply("//v1/capsule/store", 200, "{}");
  srv.start();
  AppState state = state_with_legacy(srv.url() + "/");  // trailing "/": a double slash, sent as is
  std::string audio(300 * 1024, '\0');
  // 131 is odd, so i * 131 modulo 256 runs through all 256 byte values before it repeats: 0, 131,
  // 6, 137 and so on. Zero bytes and bytes above 127 must survive the encoding.
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 131);
  Answer a = call(state, "legacy_capsule_store_audio",
                  {{"payload", voice_letter(base64url_encode(audio))}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["id"], "lt-2");

  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "//v1/capsule/store");
  Json body = Json::parse(seen[0].body);
  EXPECT_EQ(body["media_type"], "audio");
  EXPECT_EQ(body["media_mime"], "audio/webm;codecs=opus");
  EXPECT_EQ(body["duration_seconds"], -3);
  EXPECT_TRUE(body["release_date"].is_null());
  EXPECT_EQ(body["sender_label"], "");
  EXPECT_EQ(body["recipients"].dump(), R"([{"email":"c@example.org","name":null}])");
  EXPECT_EQ(open_capsule(body), audio);
}

// A 2xx reply has to be JSON but need not be an object. Without a string id the command still
// succeeds and falls back on the letter's own id.
TEST(CapsuleStore, ReplyIdOnlyWhenItIsAString) {
  struct Case {
    const char* reply;
    const char* id;
  } cases[] = {{R"({"id":"abc"})", "abc"},
               {"{}", "lt-1"},
               {R"({"id":42})", "lt-1"},
               {"[]", "lt-1"},
               {"\"x\"", "lt-1"}};
  for (const auto& c : cases) {
    TestServer srv;
    srv.reply("/v1/capsule/store", 200, c.reply);
    srv.start();
    AppState state = state_with_legacy(srv.url());
    Answer a = call(state, "legacy_capsule_store", {{"payload", letter()}});
    ASSERT_TRUE(a.ok) << c.reply << ": " << a.error;
    EXPECT_EQ(a.value["id"], c.id) << c.reply;
  }
}

// The path added to the server's URL selects the situation: with the base ending in /busy, the
// store request arrives at /busy/v1/capsule/store and meets the 503.
TEST(CapsuleFailures, EachSituationGivesItsText) {
  TestServer srv;
  srv.reply("/busy/v1/capsule/store", 503, R"({"id":"ignored"})");
  srv.reply("/empty/v1/capsule/store", 201, "");
  srv.reply("/html/v1/capsule/store", 200, "<html>");
  srv.reply("/odd/v1/capsule/store", 599, "");
  srv.reply("/html/v1/capsule/status", 200, "<html>");
  // The brackets are balanced, so this is well-formed JSON, refused for its depth alone.
  srv.reply("/deep/v1/capsule/status", 200,
            "{\"capsules\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
  srv.start();
  const std::string down = closed_port_url();
  const Json ids = {{"ids", Json::array({"a"})}};
  struct Case {
    const char* name;
    std::string base;
    const char* cmd;
    Json args;
    std::string expect;  // exact, or a prefix when it ends in "..."
    // Tells whether this server records a request, not whether one was attempted: the closed-port
    // rows fail elsewhere. The audio decoding rows do point at this server, so false there proves
    // that bad audio is caught before sending.
    bool sends;
  } cases[] = {
      {"store refused",
       srv.url() + "/busy",
       "legacy_capsule_store",
       {{"payload", letter()}},
       "echo: capsule server: 503 Service Unavailable",
       true},
      {"store odd status",
       srv.url() + "/odd",
       "legacy_capsule_store",
       {{"payload", letter()}},
       "echo: capsule server: 599 <unknown status code>",
       true},
      {"store empty 2xx",
       srv.url() + "/empty",
       "legacy_capsule_store",
       {{"payload", letter()}},
       "echo: capsule parse: ...",
       true},
      {"store not JSON",
       srv.url() + "/html",
       "legacy_capsule_store",
       {{"payload", letter()}},
       "echo: capsule parse: ...",
       true},
      {"store down",
       down,
       "legacy_capsule_store",
       {{"payload", letter()}},
       "echo: capsule unreachable: ...",
       false},
      {"store no setting",
       "",
       "legacy_capsule_store",
       {{"payload", letter()}},
       "echo: capsule unreachable: ...",
       false},
      {"audio store down",
       down,
       "legacy_capsule_store_audio",
       {{"payload", voice_letter("AAEC")}},
       "echo: capsule unreachable: ...",
       false},
      {"audio padded",
       srv.url(),
       "legacy_capsule_store_audio",
       {{"payload", voice_letter("AAE=")}},
       "echo: audio decode: ...",
       false},
      {"audio standard alphabet",
       srv.url(),
       "legacy_capsule_store_audio",
       {{"payload", voice_letter("+/8")}},
       "echo: audio decode: ...",
       false},
      {"audio empty",
       srv.url(),
       "legacy_capsule_store_audio",
       {{"payload", voice_letter("")}},
       "echo: audio is empty",
       false},
      {"status down", down, "legacy_queue_status", ids, "echo: status request: ...", false},
      {"status not JSON", srv.url() + "/html", "legacy_queue_status", ids,
       "echo: status parse: ...", true},
      // Passed on whole, so it must be shallow enough to copy without exhausting a stack.
      {"status nested too deep", srv.url() + "/deep", "legacy_queue_status", ids,
       "echo: status parse: ...", true},
  };
  for (const auto& c : cases) {
    size_t before = srv.seen().size();
    AppState state = state_with_legacy(c.base);
    Answer a = call(state, c.cmd, c.args);
    ASSERT_FALSE(a.ok) << c.name << ": " << a.value.dump();
    // Cuts the three dots and asks for more text after the prefix: a bare "echo: audio decode: "
    // fails, because a description has to follow.
    if (c.expect.ends_with("...")) {
      std::string prefix = c.expect.substr(0, c.expect.size() - 3);
      EXPECT_TRUE(a.error.starts_with(prefix) && a.error.size() > prefix.size())
          << c.name << ": " << a.error;
    } else {
      EXPECT_EQ(a.error, c.expect) << c.name;
    }
    EXPECT_EQ(srv.seen().size() - before, c.sends ? 1u : 0u) << c.name;
  }
}

// Three ways to an Answer that succeeds: a 200 whose body is handed over whole, a 404 taken as an
// empty list, and no ids at all. The last row uses a closed port, where a real attempt would end
// in an error, as in CapsuleFailures.
TEST(CapsuleStatus, AsksOnlyWithIdsAndTreatsRefusalAsNoNews) {
  TestServer srv;
  srv.reply("/ok/v1/capsule/status", 200,
            R"({"capsules":[{"id":"a","delivered":true,"any_opened":false}],"extra":1})");
  srv.start();
  struct Case {
    std::string base;
    Json ids;
    std::string result;
    size_t requests;
  } cases[] = {
      {srv.url() + "/ok", Json::array({"a", "b c"}),
       R"({"capsules":[{"id":"a","delivered":true,"any_opened":false}],"extra":1})", 1},
      {srv.url() + "/nothing", Json::array({"a"}), R"({"capsules":[]})", 1},  // 404
      {closed_port_url(), Json::array(), R"({"capsules":[]})", 0},
  };
  for (const auto& c : cases) {
    size_t before = srv.seen().size();
    AppState state = state_with_legacy(c.base);
    Answer a = call(state, "legacy_queue_status", {{"ids", c.ids}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value.dump(), c.result);
    EXPECT_EQ(srv.seen().size() - before, c.requests);
  }
  auto seen = srv.seen();
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"ids":["a","b c"]})");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
}

// Encoding keeps the id one path segment: in a/../b c the slashes become %2F and the space %20,
// while a bare .. becomes %2E%2E, as a dot segment could otherwise be resolved away to
// /v1/capsule/. A 404 counts as cancelled; 409, 500 and no answer do not.
TEST(CapsuleCancel, IdIsOnePathSegmentAndOnlyAServerAnswerCountsAsCancelled) {
  // Registered before the catch-all: the first matching handler answers.
  TestServer srv;
  srv.reply("/v1/capsule/cancel/refused", 500, "nope");
  srv.reply("/v1/capsule/cancel/delivered", 409, "{}");
  srv.reply("/v1/capsule/cancel/gone", 404, "{}");
  srv.reply("/v1/capsule/cancel/.*", 200, "{}");
  srv.start();
  struct Case {
    std::string base;
    std::string id;
    std::string target;  // empty: nothing reaches the server
    std::string error;   // empty: answers null; otherwise the error text begins so
  } cases[] = {
      {srv.url(), "lt-1", "/v1/capsule/cancel/lt-1", ""},
      {srv.url(), "a/../b c", "/v1/capsule/cancel/a%2F..%2Fb%20c", ""},
      {srv.url(), "..", "/v1/capsule/cancel/%2E%2E", ""},
      {srv.url(), "?x#y", "/v1/capsule/cancel/%3Fx%23y", ""},
      // the server no longer holds it: nothing left to deliver
      {srv.url(), "gone", "/v1/capsule/cancel/gone", ""},
      {srv.url(), "refused", "/v1/capsule/cancel/refused",
       "echo: capsule server: 500 Internal Server Error"},
      {srv.url(), "delivered", "/v1/capsule/cancel/delivered",
       "echo: capsule server: 409 Conflict"},
      {closed_port_url(), "lt-1", "", "echo: capsule unreachable: "},
      {"", "lt-1", "", "echo: capsule unreachable: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.id);
    size_t before = srv.seen().size();
    AppState state = state_with_legacy(c.base);
    Answer a = call(state, "legacy_capsule_cancel", {{"id", c.id}});
    if (c.error.empty()) {
      ASSERT_TRUE(a.ok) << a.error;
      EXPECT_TRUE(a.value.is_null());
    } else {
      ASSERT_FALSE(a.ok);
      // The final space marks a prefix; complete texts end in a word, such as Conflict, and are
      // compared exactly.
      if (c.error.back() == ' ') {  // a prefix, then the client's description
        EXPECT_EQ(a.error.rfind(c.error, 0), 0u) << a.error;
        EXPECT_GT(a.error.size(), c.error.size()) << a.error;
      } else {
        EXPECT_EQ(a.error, c.error);
      }
    }
    auto seen = srv.seen();
    if (c.target.empty()) {
      EXPECT_EQ(seen.size(), before);
    } else {
      ASSERT_EQ(seen.size(), before + 1);
      EXPECT_EQ(seen.back().method, "DELETE");
      EXPECT_EQ(seen.back().target, c.target);
    }
  }
}

TEST(CapsulePayloads, MalformedRecordsAreRefusedBeforeAnythingIsSent) {
  TestServer srv;
  srv.reply("/v1/capsule/store", 200, "{}");
  srv.start();
  AppState state = state_with_legacy(srv.url());
  // Works on a copy and returns it, so calls can be nested to change two members. A discarded
  // value means removal; null could not be that mark, because it is itself tested as a value.
  auto with = [](Json p, const std::string& key, Json value) {
    if (value.is_discarded())
      p.erase(key);
    else
      p[key] = std::move(value);
    return p;
  };
  const Json gone = Json(Json::value_t::discarded);
  struct Case {
    const char* cmd;
    Json payload;
    // Unknown members are ignored and release_date and sender_label may be absent, but a member
    // that is present must have its type. The duration 12.0 is refused although whole, being a
    // floating-point number, and 9223372036854775808 is one more than the largest signed 64-bit
    // integer.
    bool accepted;
  } cases[] = {
      {"legacy_capsule_store", letter(), true},
      {"legacy_capsule_store", with(with(letter(), "release_date", gone), "sender_label", gone),
       true},
      {"legacy_capsule_store", with(letter(), "unknown", 1), true},
      {"legacy_capsule_store", with(letter(), "id", gone), false},
      {"legacy_capsule_store", with(letter(), "text", 5), false},
      {"legacy_capsule_store", with(letter(), "recipients", "ana"), false},
      {"legacy_capsule_store", with(letter(), "recipients", Json::array({Json{{"name", "x"}}})),
       false},
      {"legacy_capsule_store",
       with(letter(), "recipients", Json::array({Json{{"email", "e"}, {"name", 1}}})), false},
      {"legacy_capsule_store", with(letter(), "release_date", 20300401), false},
      {"legacy_capsule_store", with(letter(), "sender_label", false), false},
      {"legacy_capsule_store_audio", voice_letter("AAEC"), true},
      {"legacy_capsule_store_audio", with(voice_letter("AAEC"), "duration_seconds", 12.5), false},
      {"legacy_capsule_store_audio", with(voice_letter("AAEC"), "duration_seconds", 12.0), false},
      {"legacy_capsule_store_audio", with(voice_letter("AAEC"), "duration_seconds", "12"), false},
      {"legacy_capsule_store_audio",
       with(voice_letter("AAEC"), "duration_seconds", 9223372036854775808ull), false},
      {"legacy_capsule_store_audio", with(voice_letter("AAEC"), "media_mime", gone), false},
      {"legacy_capsule_store_audio", with(voice_letter("AAEC"), "audio_bytes_b64", nullptr), false},
      {"legacy_capsule_store", Json::array(), false},
  };
  for (const auto& c : cases) {
    size_t before = srv.seen().size();
    Answer a = call(state, c.cmd, {{"payload", c.payload}});
    EXPECT_EQ(a.ok, c.accepted) << c.payload.dump() << ": " << a.error;
    EXPECT_EQ(srv.seen().size() - before, c.accepted ? 1u : 0u);
    if (!c.accepted) {
      // The colon matters: without it, an error naming legacy_capsule_store_audio would also pass
      // for legacy_capsule_store.
      EXPECT_TRUE(a.error.starts_with(std::string(c.cmd) + ":")) << a.error;
      EXPECT_NE(a.error.find("payload"), std::string::npos) << a.error;
    }
  }
}

TEST(Limits, WrittenStoreAndStatusGiveUpAfterEightSeconds) {
  TestServer srv;
  srv.stall("/v1/capsule/store").stall("/v1/capsule/status");
  srv.start();
  AppState state = state_with_legacy(srv.url());
  Answer store{}, status{};
  std::chrono::milliseconds store_took{}, status_took{};
  // The status call runs beside the store call on the same AppState, so the test takes about 8
  // seconds and not 16. The thread alone writes status and status_took, and they are read only
  // after join().
  std::thread t([&] {
    status_took = timed([&] {
      status = call(state, "legacy_queue_status", {{"ids", Json::array({"a"})}});
    });
  });
  store_took = timed([&] { store = call(state, "legacy_capsule_store", {{"payload", letter()}}); });
  t.join();
  ASSERT_FALSE(store.ok);
  EXPECT_TRUE(store.error.starts_with("echo: capsule unreachable: ")) << store.error;
  ASSERT_FALSE(status.ok);
  EXPECT_TRUE(status.error.starts_with("echo: status request: ")) << status.error;
  // The lower bound proves that the limit was waited out and the call did not fail early. The
  // upper bound leaves 1.5 seconds for a slow machine.
  for (auto took : {store_took, status_took}) {
    EXPECT_GE(took, 7900ms);
    EXPECT_LT(took, 9500ms);
  }
}

TEST(Limits, AudioStoreOutlastsTheWrittenLimit) {
  TestServer srv;
  // The reply comes one second after the limit for written capsules, so only a longer limit lets
  // the call succeed. The audio is just three bytes (AAEC is 00 01 02), so that longer limit does
  // not depend on a large recording.
  srv.delayed("/v1/capsule/store", 9s, R"({"id":"late"})");
  srv.start();
  AppState state = state_with_legacy(srv.url());
  Answer a = call(state, "legacy_capsule_store_audio", {{"payload", voice_letter("AAEC")}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["id"], "late");
}

// A cancel without an answer is reported as a failure, since the server may still hold the
// capsule; it must not look like the null that means cancelled.
TEST(Limits, CancelGivesUpAfterFiveSecondsAndSaysSo) {
  TestServer srv;
  srv.stall("/v1/capsule/cancel/lt-1");
  srv.start();
  AppState state = state_with_legacy(srv.url());
  Answer a{};
  auto took = timed([&] { a = call(state, "legacy_capsule_cancel", {{"id", "lt-1"}}); });
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.error.rfind("echo: capsule unreachable: ", 0), 0u) << a.error;
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 6500ms);
}
