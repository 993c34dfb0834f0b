// The local reading route through veyra-host against veyra-dev-services' local model server.
//  1. What the local route adds to a reading (round trip minus the stand-in's own answer time),
//     against a bare HTTP client sending the same request bytes to the same server in the same
//     run, and against the remote route (the stand-in proxy). Target: at most 5 ms per reading.
//  2. The Settings probe of the three usual loopback ports, all closed. Target: at most 350 ms.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host_driver.hpp"
#include "intelligence/prompts.hpp"

namespace {

using hostnet::SortedJson;
using Json = hostnet::SortedJson;

double ms_since(hostnet::Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(hostnet::Clock::now() - t0).count();
}

// Sorts its own copy. An even count takes the upper of the two middle values, so 20 samples give
// the eleventh smallest, and an empty vector gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Returns 1 so that main can report and leave in a single return statement. Callers without a JSON
// answer wrap a short text or a status number instead.
int fail(const char* what, const Json& answer) {
  std::fprintf(stderr, "bench_local_route: %s: %s\n", what, answer.dump().c_str());
  return 1;
}

bool port_open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return open;
}

}  // namespace

int main() {
  char home_tmpl[] = "/tmp/veyra-bench-local-XXXXXX";
  // mkdtemp fills in the template array and returns a pointer to it; the string keeps its own copy
  // of the path.
  const std::string home = ::mkdtemp(home_tmpl);
  {
    // Declared before host, so it is destroyed after it: the services outlive the process that was
    // given their addresses.
    hostnet::DevServices dev({"--limit", "4000000000", "--fence", "never"});
    hostnet::Host host(home, dev.echo, dev.legacy, dev.proxy);
    httplib::Client control("127.0.0.1", dev.port);
    const std::string local = "http://127.0.0.1:" + std::to_string(dev.port);
    if (Json a = host.call("vault_unlock", {{"passphrase", "bench passphrase"}}); !a.contains("ok"))
      return fail("unlock", a);

    const std::string passage =
        "The kettle sang again this morning. I wanted to answer it, but I stayed in the chair and "
        "watched the light move across the floor. Some days the quiet is a room I live in; some "
        "days it is a door.";
    const std::string user =
        "Here is the passage. Reflect it back to me as a mirror.\n\n---\n\n" + passage;
    // The bytes the local route sends, member for member.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    // ordered_json writes members in insertion order, so the order of these assignments is the
    // order in the request. Moving one changes the bytes that the bare client sends.
    body["model"] = "veyra-stand-in";
    body["messages"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"role", "system"},
                                {"content", std::string(veyra::prompts::kMirror)}},
         nlohmann::ordered_json{{"role", "user"}, {"content", user}}});
    body["max_tokens"] = 1000;
    body["temperature"] = 0.4;
    body["stream"] = false;
    const std::string request = body.dump();

    // Each reading of a counter is itself an HTTP request, so the loops below take them outside
    // the timed stretches. The counters are used only as differences between two readings.
    auto state = [&] { return Json::parse(control.Get("/__control")->body); };
    auto local_busy = [&] { return state()["local"]["busy_us"].get<std::uint64_t>(); };
    auto proxy_busy = [&] { return state()["proxy_busy_us"].get<std::uint64_t>(); };
    auto route = [&](const Json& args) {
      Json a = host.call("intelligence_route_set", args);
      return a.contains("ok");
    };
    // Kept as a value because every round ends by returning to this route after the remote calls.
    const Json to_local = {
        {"route", "local"}, {"local_url", local}, {"local_model", "veyra-stand-in"}};
    if (!route(to_local)) return fail("route", Json("local refused"));

    constexpr int kWarm = 10, kCalls = 300;
    // Untimed calls on the local route and the bare client, so first-use costs stay out of the
    // rounds. The remote route gets no warm-up here.
    for (int i = 0; i < kWarm; ++i) {
      Json a = host.call("mirror_reflect", Json{{"passage", passage}});
      if (!a.contains("ok")) return fail("warm-up reading", a);
      httplib::Client c("127.0.0.1", dev.port);
      c.Post("/v1/chat/completions", request, "application/json");
    }

    // Interleaved rounds so drift on a shared machine hits every side alike.
    double host_ms = 0, bare_ms = 0, remote_ms = 0;
    std::uint64_t host_busy = 0, bare_busy = 0, remote_busy = 0;
    for (int round = 0; round < 3; ++round) {
      // One counter covers both the bare client and the local route, since both reach the same
      // model endpoint. b1 therefore closes the bare share and opens the host share, and no other
      // local reading may run in between.
      std::uint64_t b0 = local_busy();
      auto t0 = hostnet::Clock::now();
      for (int i = 0; i < kCalls / 3; ++i) {
        httplib::Client c("127.0.0.1", dev.port);  // a fresh connection, as the backend makes
        auto res = c.Post("/v1/chat/completions", request, "application/json");
        // With no response at all there is no status to show, so -1 is reported in its place.
        if (!res || res->status != 200) return fail("bare reading", Json(res ? res->status : -1));
      }
      bare_ms += ms_since(t0);
      std::uint64_t b1 = local_busy();
      bare_busy += b1 - b0;
      t0 = hostnet::Clock::now();
      for (int i = 0; i < kCalls / 3; ++i) {
        Json a = host.call("mirror_reflect", Json{{"passage", passage}});
        if (!a.contains("ok")) return fail("local reading", a);
      }
      host_ms += ms_since(t0);
      host_busy += local_busy() - b1;

      // The route is switched before the counter is read and the clock started, so the cost of
      // switching is charged to neither side.
      if (!route({{"route", "remote"}})) return fail("route", Json("remote refused"));
      std::uint64_t p0 = proxy_busy();
      t0 = hostnet::Clock::now();
      for (int i = 0; i < kCalls / 3; ++i) {
        Json a = host.call("mirror_reflect", Json{{"passage", passage}});
        if (!a.contains("ok")) return fail("remote reading", a);
      }
      remote_ms += ms_since(t0);
      remote_busy += proxy_busy() - p0;
      // Without this the next round's local loop would run over the remote route and its server
      // time would be missing from the local counter.
      if (!route(to_local)) return fail("route", Json("local refused"));
    }
    // The integer division comes first, so n is the number of calls really made: 300 here, and
    // still 300 if kCalls were 301.
    const double n = kCalls / 3 * 3;
    // The totals are in milliseconds and the counters in microseconds, hence the division by 1000.
    // For example, 600 ms over 300 calls is 2 ms each; 150,000 us of server time is 0.5 ms each,
    // which leaves 1.5 ms added.
    const double host_over = host_ms / n - host_busy / 1000.0 / n;
    const double bare_over = bare_ms / n - bare_busy / 1000.0 / n;
    const double remote_over = remote_ms / n - remote_busy / 1000.0 / n;
    std::printf("local route, mirror reading (%d calls each, fresh connection per call)\n",
                static_cast<int>(n));
    std::printf("  local route    %.3f ms/call, stand-in's own time %.3f ms -> added %.3f ms\n",
                host_ms / n, host_busy / 1000.0 / n, host_over);
    std::printf("  bare client    %.3f ms/call, stand-in's own time %.3f ms -> client %.3f ms\n",
                bare_ms / n, bare_busy / 1000.0 / n, bare_over);
    std::printf("  remote route   %.3f ms/call, stand-in's own time %.3f ms -> added %.3f ms\n",
                remote_ms / n, remote_busy / 1000.0 / n, remote_over);
    std::printf("  ratios         local / bare client = %.2f, local / remote route = %.2f\n",
                host_over / bare_over, host_over / remote_over);
    // The verdict is only printed. A missed target still ends with exit status 0; non-zero is for
    // calls that failed.
    std::printf("  target         added <= 5 ms per reading: %s (%.3f ms)\n",
                host_over <= 5.0 ? "met" : "MISSED", host_over);

    // The probe asks 11434, 8080 and 1234 on 127.0.0.1; here it is timed with all three closed.
    bool any_open = false;
    // A listener on one of these ports would turn the figure into a measure of that program's
    // answer, so the section is skipped if any is open.
    for (int p : {11434, 8080, 1234}) any_open = any_open || port_open(p);
    if (any_open) {
      std::printf("status probe   skipped: one of 11434, 8080, 1234 is open on this machine\n");
    } else {
      std::vector<double> probe, status;
      for (int i = 0; i < 20; ++i) {
        auto t0 = hostnet::Clock::now();
        Json a = host.call("intelligence_local_probe");
        probe.push_back(ms_since(t0));
        // With all three ports closed the list has to be empty. A server in it means that the
        // timing no longer describes closed ports.
        if (!a.contains("ok") || !a["ok"]["servers"].empty()) return fail("probe", a);
        t0 = hostnet::Clock::now();
        host.call("vault_status");
        status.push_back(ms_since(t0));
      }
      // The target is held against the slowest of the 20 runs, so a single slow probe is enough to
      // miss it, whatever the median says.
      const double worst = *std::max_element(probe.begin(), probe.end());
      std::printf("status probe of three closed ports (20 runs)\n");
      std::printf(
          "  probe          median %.3f ms, worst %.3f ms vs vault_status %.3f ms: ratio %.1f\n",
          median(probe), worst, median(status), median(probe) / median(status));
      std::printf("  target         <= 350 ms: %s (worst %.3f ms; each port's limit is 300 ms)\n",
                  worst <= 350.0 ? "met" : "MISSED", worst);
    }
    // Pushes the figures out before host and dev are shut down at the end of this block.
    std::fflush(stdout);
  }
  // Runs after the inner block has destroyed the host, so nothing started here is still using the
  // directory.
  std::filesystem::remove_all(home);
  return 0;
}
