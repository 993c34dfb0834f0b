#pragma once
// A fresh HOME, a cheap KDF for vaults the test creates, and calls through the real table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "support/testing.hpp"
#include "vault/vault.hpp"

namespace veyra::testing {

class CheapKdf {
 public:
  CheapKdf() : saved_(detail::creation_costs()) { detail::set_creation_costs({64, 1, 2}); }
  ~CheapKdf() { detail::set_creation_costs(saved_); }
  CheapKdf(const CheapKdf&) = delete;
  CheapKdf& operator=(const CheapKdf&) = delete;

 private:
  CreationCosts saved_;
};

inline ServerSettings no_servers() {
  return read_server_settings([](const char*) -> const char* { return nullptr; });
}

class VaultTest : public ::testing::Test {
 protected:
  ScopedHome home;
  CheapKdf cheap;
  AppState state{no_servers()};

  std::filesystem::path vault() const { return home.vault(); }

  // Arguments are taken by value and moved on, as the front doors do: copying a deeply nested
  // value recurses, and the depth tests hand over values no copy could survive.
  Answer call(const std::string& name, Json args = Json::object()) {
    return dispatch(state, command_table(), name, std::move(args));
  }
  Json ok(const std::string& name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.error;
    return a.value;
  }
  std::string err(const std::string& name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << " unexpectedly answered " << a.value.dump();
    return a.error;
  }
  void unlock(const std::string& pass = "correct horse") {
    ok("vault_unlock", {{"passphrase", pass}});
  }
  static Json entry(const std::string& id, const std::string& date, const std::string& text = "t") {
    return {{"id", id}, {"date", date}, {"text", text}, {"mood", 3}, {"tags", Json::array()}};
  }
};

}  // namespace veyra::testing
