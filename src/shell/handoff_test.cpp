// Long answers waiting for the page: each token works once, for a while, and for nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/handoff.hpp"

namespace veyra::shell {
namespace {

using Clock = Handoffs::Clock;

TEST(Handoffs, AnAnswerIsHandedOverOnceUnderItsOwnToken) {
  Handoffs h;
  const auto now = Clock::now();
  // 300,000 bytes is above kHandoffFrom (262,144), a length that really takes the handoff.
  const std::string a = h.put(std::string(300'000, 'a'), now);
  const std::string b = h.put("[\"b\"]", now);
  EXPECT_TRUE(is_handoff_token(a)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(h.waiting(), 2u);

  // The later answer is taken first: the order of the puts does not bind the order of the takes.
  EXPECT_EQ(h.take(b, now), "[\"b\"]");
  EXPECT_EQ(h.take(b, now), std::nullopt) << "a token works once";
  EXPECT_EQ(h.take(a, now), std::string(300'000, 'a'));
  EXPECT_EQ(h.waiting(), 0u);
}

TEST(Handoffs, NoOtherTextFetchesAnAnswer) {
  Handoffs h;
  const auto now = Clock::now();
  const std::string token = h.put("[1]", now);
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string flipped = token;
  // This one keeps the right length and digits, so only the lookup itself can turn it down, not a
  // check of the token's form.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  for (const std::string& other : {std::string(), token.substr(0, 63), token + "0", upper, flipped,
                                   token + "/", "../" + token})
    EXPECT_EQ(h.take(other, now), std::nullopt) << other;
  // The failed tries above must not have used up the real answer.
  EXPECT_EQ(h.take(token, now), "[1]");
}

TEST(Handoffs, AnswersNobodyFetchesAreDropped) {
  Handoffs h;
  const auto now = Clock::now();
  const std::string late = h.put("[1]", now);
  // Put at 59 s. At 60 s, the time of both takes below, the first answer has just reached its
  // lifetime and counts as expired, while this one is 1 s old.
  const std::string fresh = h.put("[2]", now + Handoffs::kLifetime - std::chrono::seconds(1));
  EXPECT_EQ(h.take(late, now + Handoffs::kLifetime), std::nullopt);
  EXPECT_EQ(h.waiting(), 1u) << "the expired answer is gone, not only refused";
  EXPECT_EQ(h.take(fresh, now + Handoffs::kLifetime), "[2]");

  h.put("[3]", now);
  h.put("[4]", now);
  h.clear();
  EXPECT_EQ(h.waiting(), 0u);
}

TEST(Handoffs, TokensDoNotRepeat) {
  Handoffs h;
  std::set<std::string> seen;
  // The text is the same each time, so the tokens cannot get their difference from it. A repeated
  // token would leave the set smaller than 1000.
  for (int i = 0; i < 1000; ++i) seen.insert(h.put("x"));
  EXPECT_EQ(seen.size(), 1000u);
  for (const std::string& t : seen) EXPECT_TRUE(is_handoff_token(t)) << t;
}

TEST(Handoffs, TokenShape) {
  const std::string good(64, 'f');
  EXPECT_TRUE(is_handoff_token(good));
  EXPECT_TRUE(is_handoff_token(std::string(32, '0') + std::string(32, '9')));
  // Each entry breaks one rule: the length, or one character outside 0-9 and a-f. The last is 64
  // long with its zero byte counted, so a check that stopped at the zero would see only 63.
  for (const std::string& bad :
       {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g'),
        std::string(64, 'A'), std::string(63, 'a') + "/", std::string(63, 'a') + '\0'})
    EXPECT_FALSE(is_handoff_token(bad)) << bad;
}

}  // namespace
}  // namespace veyra::shell
