// veyra-host keeps neither the passphrase nor an entry's words once it has locked: its request
// lines, parse trees and answers are wiped as they go, and what it frees is overwritten. The scan
// reads the child's own memory (lib/memory_probe.hpp), which a parent may.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "host_driver.hpp"
#include "lib/memory_probe.hpp"

namespace {

using hostnet::SortedJson;

// Built at run time from shifted bytes: only the texts sent reach the host.
std::string unshift(std::string_view shifted) {
  std::string out(shifted);
  for (char& c : out) c = static_cast<char>(c - 1);
  return out;
}

std::string where(const std::vector<veyra::MemoryFind>& finds, std::size_t target) {
  std::string out;
  for (const auto& f : finds)
    if (f.target == target) out += f.region + "\n";
  return out;
}

TEST(HostMemory, NothingOfThePassphraseOrTheWordsStaysAfterLock) {
  char tmpl[] = "/tmp/veyra-host-memory-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string home = tmpl;
  const std::string passphrase =
      unshift("ipdl.nbsl!Uw5y!sjwfs!88!Qe");  // hock-mark Tv4x river 77 Pd
  const std::string words = unshift("Ifspot!xbef!Km9s!uispvhi!uif!tbmu!nbstit");
  const std::vector<veyra::MemoryTarget> targets{veyra::memory_target(passphrase),
                                                 veyra::memory_target(words)};
  {
    hostnet::Host host(home, "http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9");
    ASSERT_TRUE(host.wait(host.send("vault_unlock", {{"passphrase", passphrase}})).contains("ok"));

    // Half a request, its end not yet sent: the host holds the words now, and the scan sees them.
    const std::string save = SortedJson{{"id", 100},
                                        {"cmd", "entry_save"},
                                        {"args",
                                         {{"entry",
                                           {{"id", "e-1"},
                                            {"date", "2025-05-01"},
                                            {"text", words},
                                            {"mood", 3},
                                            {"tags", SortedJson::array()},
                                            {"metrics", nullptr}}}}}}
                                 .dump();
    host.send_bytes(save);
    std::string held;
    for (int i = 0; i < 100 && held.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      held = where(veyra::find_in_memory(host.pid(), targets), 1);
    }
    EXPECT_NE(held, "") << "the words never reached the host";
    host.send_bytes("\n");
    ASSERT_TRUE(host.wait(100).contains("ok")) << host.wait(100).dump();

    const SortedJson listed = host.wait(host.send("entry_load_all"));
    ASSERT_NE(listed.dump().find(words), std::string::npos) << listed.dump();
    ASSERT_TRUE(host.wait(host.send("vault_lock")).contains("ok"));

    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto finds = veyra::find_in_memory(host.pid(), targets);
    EXPECT_EQ(where(finds, 0), "") << "the passphrase stayed";
    EXPECT_EQ(where(finds, 1), "") << "the words stayed";
  }
  std::filesystem::remove_all(home);
}

}  // namespace
