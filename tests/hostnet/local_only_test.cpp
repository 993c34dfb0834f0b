// Under the local route, readings reach the model server on this machine and nothing else: the
// four readings run in a network namespace that has only a loopback device, with every connect()
// of veyra-host recorded by strace.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host_driver.hpp"

namespace {

using hostnet::SortedJson;
namespace fs = std::filesystem;

constexpr int kLocalPort = 18911;  // a fresh namespace has every port free

bool on_path(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Runs the check below inside `unshare -rn` (a user and network namespace of its own, where only
// lo exists and is brought up); this process is the one outside.
TEST(LocalOnly, ReadingsConnectOnlyToTheLocalServersPort) {
  if (std::getenv("VEYRA_IN_LOOPBACK_NETNS") == nullptr) {
    if (!on_path("unshare") || !on_path("strace") || !on_path("ip"))
      GTEST_SKIP() << "needs unshare, ip and strace (scripts/setup installs them)";
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "this machine allows no user namespaces";
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string cmd =
        "VEYRA_IN_LOOPBACK_NETNS=1 unshare -rn sh -c 'ip link set lo up && exec \"$0\" "
        "--gtest_filter=LocalOnly.ReadingsConnectOnlyToTheLocalServersPort' '" +
        std::string(self) + "'";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check inside failed";
    return;
  }

  // Inside: nothing but loopback can be reached, and strace sees every connection attempt.
  EXPECT_EQ(slurp("/proc/net/route").find("\n"), slurp("/proc/net/route").rfind("\n"))
      << "a route other than loopback exists in this namespace";
  hostnet::DevServices dev({"--local-port", std::to_string(kLocalPort)});
  const std::string local = "http://127.0.0.1:" + std::to_string(kLocalPort);

  auto work = fs::temp_directory_path() / "veyra-local-only";
  fs::remove_all(work);
  fs::create_directories(work / "home");
  {
    std::ofstream req(work / "requests");
    int id = 0;
    auto line = [&](const std::string& cmd, const SortedJson& args) {
      req << SortedJson{{"id", ++id}, {"cmd", cmd}, {"args", args}}.dump() << "\n";
    };
    line("vault_unlock", {{"passphrase", "correct horse battery"}});
    line("intelligence_route_set",
         {{"route", "local"}, {"local_url", local}, {"local_model", "veyra-stand-in"}});
    line("mirror_reflect", {{"passage", "The kettle sang while I wrote to Ana in Lisbon."}});
    line("dream_interpret", {{"passage", "A door in the sea, and my mother behind it."}});
    line("float_anonymize", {{"passage", "At the clinic on Rua Augusta I finally said it."}});
    line("voice_reading", {{"summary", "adjectives: plain, unhurried\nrecurring words: kettle"}});
  }
  // LeakSanitizer cannot work under ptrace; the sanitizer tree's host would stop at exit.
  const std::string cmd = "env ASAN_OPTIONS=detect_leaks=0 HOME=" + (work / "home").string() +
                          " VEYRA_ECHO_SERVER=" + dev.echo + " VEYRA_LEGACY_SERVER=" + dev.legacy +
                          " VEYRA_API_PROXY=" + dev.proxy + " strace -f -qq -e trace=connect -o " +
                          (work / "connects").string() + " " +
                          hostnet::program("VEYRA_HOST_BIN", "veyra-host") + " < " +
                          (work / "requests").string() + " > " + (work / "answers").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  std::ifstream answers(work / "answers");
  std::string a;
  int answered = 0;
  while (std::getline(answers, a)) {
    SortedJson j = SortedJson::parse(a);
    EXPECT_TRUE(j.contains("ok")) << a;
    if (j["id"].get<int>() > 2) {
      EXPECT_TRUE(j["ok"].is_object()) << a;
    }
    ++answered;
  }
  EXPECT_EQ(answered, 6);

  // Every inet connection the host tried went to the local server's port on loopback.
  const std::string trace = slurp(work / "connects");
  const std::regex inet(
      R"(connect\(\d+, \{sa_family=AF_INET6?, sin6?_port=htons\((\d+)\), (.*?)\}, )");
  int connects = 0;
  for (std::sregex_iterator it(trace.begin(), trace.end(), inet), end; it != end; ++it) {
    ++connects;
    EXPECT_EQ((*it)[1].str(), std::to_string(kLocalPort)) << it->str();
    const std::string where = (*it)[2].str();
    EXPECT_TRUE(where.find("127.0.0.1") != std::string::npos ||
                where.find("::1") != std::string::npos)
        << it->str();
  }
  EXPECT_GE(connects, 4) << trace;

  // And the stand-in agrees: four local readings, none through the proxy.
  httplib::Client control("127.0.0.1", dev.port);
  SortedJson state = SortedJson::parse(control.Get("/__control")->body);
  EXPECT_EQ(state["local"]["readings_served"], 4);
  EXPECT_EQ(state["readings_served"], 0);
  fs::remove_all(work);
}
