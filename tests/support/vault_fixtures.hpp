#pragma once
// What the committed vault fixtures (tests/data/vaults) hold, shared by the program that wrote
// them and the tests that open them.
#include <string>

#include "lib/json.hpp"
#include "vault/vault.hpp"

namespace veyra::testing::fixtures {

// The fast KDF of the test suites: every fixture opens in milliseconds.
inline constexpr CreationCosts kCosts{64, 1, 2};
inline constexpr const char* kPassphrase = "fixture passphrase";
// format2 and reseal-cut-short: the passphrase format1's was changed to.
inline constexpr const char* kChangedPassphrase = "fixture passphrase, changed";
inline constexpr const char* kTodos = R"([{"id":"t-1","text":"water the lemon tree"}])";

inline Json entries() {
  Json metrics = {{"wordCount", 5},   {"valence", 0.25},   {"selfFocus", 0.5}, {"intensity", 0.125},
                  {"futureRatio", 0}, {"richness", 0.875}, {"extra", nullptr}};
  return Json::array({
      {{"id", "e-1767312000000"},
       {"date", "2026-01-02"},
       {"text", "Snow on the roofs. I kept the fire going all day."},
       {"mood", 4},
       {"tags", Json::array({"winter"})},
       {"metrics", metrics}},
      {{"id", "e-1767398400000"},
       {"date", "2026-01-03"},
       {"text", "Café with R. — we talked about the move.\nTwo lines."},
       {"mood", 2},
       {"tags", Json::array()}},
      {{"id", "imp-0a1b2c3d"},
       {"date", "2025-12-31"},
       {"text", "Imported from the old notebook."},
       {"mood", 3},
       {"tags", Json::array({"imported"})}},
  });
}

inline Json reflection() {
  return {{"id", "r-1767312000000"},
          {"date", "2026-01-02"},
          {"entryText", "Snow on the roofs. I kept the fire going all day."},
          {"reflection", {{"mirror", "A quiet, warm day."}}}};
}

}  // namespace veyra::testing::fixtures
