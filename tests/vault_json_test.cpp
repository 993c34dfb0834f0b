// The listing's own JSON reader must agree with the library on everything it accepts and
// refuse everything the library refuses.
#include <gtest/gtest.h>

#include "lib/json.hpp"
#include "vault/fast_json.hpp"

using veyra::parse_json_fast;

// Runs both readers over each text and compares twice, because the library's == treats 1 and 1.0,
// or 0.0 and -0.0, as equal while their dumps differ.
TEST(FastJson, AgreesWithTheLibrary) {
  const std::string cases[] = {
      R"({"id":"e-1","date":"2026-01-01","text":"plain","mood":3,"tags":[],"metrics":null})",
      R"( { "a" : [ 1 , -2 , 3.5 , -0 , 0.0 , 1e3 , 1E-3 , 2.5e+2 , -0.0 ] } )",
      R"({"n":18446744073709551615,"m":-9223372036854775808,"f":0.1,"g":123456789.000001})",
      R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u00e9\u20ac","\ud83d\ude00","caf\u00E9"])",
      "[\"caf\xc3\xa9 \xf0\x9f\x99\x82 \xe2\x82\xac\"]",
      R"({"dup":1,"dup":2})",
      R"({"deep":{"deeper":{"deepest":[[[]],{}]}},"t":true,"f":false,"z":null})",
      R"("just a string")",
      "42",
      "\t\r\n[]\n",
  };
  for (const auto& text : cases) {
    auto fast = parse_json_fast(text);
    ASSERT_TRUE(fast) << text;
    veyra::Json lib = veyra::Json::parse(text);
    EXPECT_EQ(*fast, lib) << text;
    EXPECT_EQ(fast->dump(), lib.dump()) << text;  // same number kinds too
  }
}

TEST(FastJson, RefusesWhatTheLibraryRefuses) {
  const std::string cases[] = {
      "",
      " ",
      "{",
      "}",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "[01]",
      "[1.]",
      "[.5]",
      "[+1]",
      "[1e]",
      "[-]",
      "[tru]",
      "[nul]",
      "[1] x",
      "{} {}",
      "[\"\\x\"]",
      "[\"\\u12\"]",
      "[\"\\ud800\"]",
      "[\"\\udc00\"]",
      "[\"\\ud800\\u0041\"]",
      "[\"a\nb\"]",
      "[\"\x01\"]",
      "[\"\xff\"]",
      "[\"\xc3\"]",
      "[\"\xed\xa0\x80\"]",
      "[\"abc",
      "['a']",
      "[NaN]",
      "[Infinity]",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parse_json_fast(text)) << text;
    // With exceptions turned off, the library returns a discarded value for bad text. Checking it
    // here proves that the case list itself holds only invalid JSON.
    EXPECT_TRUE(veyra::Json::parse(text, nullptr, false).is_discarded()) << text;
  }
}

// Each whole number is one step past a limit accepted in the first test, and 1e400 is beyond the
// largest double, about 1.8e308.
TEST(FastJson, LeavesOutOfRangeNumbersAndDeepNestingToTheLibrary) {
  const std::string cases[] = {"[18446744073709551616]", "[-9223372036854775809]", "[1e400]",
                               std::string(300, '[') + std::string(300, ']')};
  // The nested case is 600 brackets long, so a failure prints just its first 40 characters.
  for (const auto& text : cases) EXPECT_FALSE(parse_json_fast(text)) << text.substr(0, 40);
}
