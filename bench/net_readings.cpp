// Reading round trips through veyra-host against veyra-dev-services.
//  1. Backend overhead per reading (round trip minus the proxy's own time), against a bare HTTP
//     client sending the same request bytes to the same server in the same run.
//  2. 32 readings in flight at once: vault_status latency during the burst against idle, and the
//     burst's wall time against one reading with the same server delay.
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "host_driver.hpp"
#include "intelligence/prompts.hpp"

namespace {

using hostnet::SortedJson;
using namespace std::chrono_literals;

double ms_since(hostnet::Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(hostnet::Clock::now() - t0).count();
}

// Works on a copy and picks the upper middle value for even counts: 200 samples give index 100. An
// empty vector gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Reads the proxy's running total of its own working time, in microseconds. Callers subtract two
// readings, and take them outside the timed loops because each one is a request to the same
// server.
std::uint64_t busy_us(httplib::Client& c) {
  return SortedJson::parse(c.Get("/__control")->body)["proxy_busy_us"];
}

int fail(const char* what, const SortedJson& answer) {
  std::fprintf(stderr, "bench_net_readings: %s: %s\n", what, answer.dump().c_str());
  return 1;
}

}  // namespace

int main() {
  char home_tmpl[] = "/tmp/veyra-bench-net-XXXXXX";
  const std::string home = ::mkdtemp(home_tmpl);
  int rc = 0;
  {
    hostnet::DevServices dev({"--limit", "4000000000", "--fence", "alternate"});
    // Built after dev, whose addresses it needs, and so destroyed before it.
    hostnet::Host host(home, dev.echo, dev.legacy, dev.proxy);
    httplib::Client control("127.0.0.1", dev.port);

    const std::string passage =
        "The kettle sang again this morning. I wanted to answer it, but I stayed in the chair and "
        "watched the "
        "light move across the floor. Some days the quiet is a room I live in; some days it is a "
        "door.";
    const std::string user =
        "Here is the passage. Reflect it back to me as a mirror.\n\n---\n\n" + passage;
    // The same bytes the backend sends: members in name order, compact.
    SortedJson body = SortedJson::object();
    body["max_tokens"] = 1000;
    body["messages"] = SortedJson::array({SortedJson{{"content", user}, {"role", "user"}}});
    body["model"] = "claude-sonnet-4-5";
    body["system"] = std::string(veyra::prompts::kMirror);
    const std::string request = body.dump();

    constexpr int kWarm = 10, kCalls = 300;
    // Both sides get the same number of untimed calls, which keeps first-use costs out of the
    // comparison.
    for (int i = 0; i < kWarm; ++i) {
      SortedJson a = host.call("mirror_reflect", SortedJson{{"passage", passage}});
      if (!a.contains("ok")) return fail("warm-up reading", a);
      httplib::Client c("127.0.0.1", dev.port);
      c.Post("/v1/messages", request, "application/json");
    }

    // Interleaved rounds so drift on a shared machine hits both sides alike.
    double host_ms = 0, bare_ms = 0;
    std::uint64_t host_busy = 0, bare_busy = 0;
    for (int round = 0; round < 3; ++round) {
      // The proxy counter does not tell the two clients apart, so their loops must not overlap. b0
      // to b1 is the bare client's share, and b1 to the reading after the second loop is the
      // host's.
      std::uint64_t b0 = busy_us(control);
      auto t0 = hostnet::Clock::now();
      for (int i = 0; i < kCalls / 3; ++i) {
        httplib::Client c("127.0.0.1",
                          dev.port);  // a fresh connection per reading, as the backend does
        auto res = c.Post("/v1/messages", request, "application/json");
        if (!res || res->status != 200)
          return fail("bare reading", SortedJson(res ? res->status : -1));
      }
      // The elapsed time is taken before the counter is fetched, so that request is not charged to
      // the readings.
      bare_ms += ms_since(t0);
      std::uint64_t b1 = busy_us(control);
      bare_busy += b1 - b0;
      t0 = hostnet::Clock::now();
      for (int i = 0; i < kCalls / 3; ++i) {
        SortedJson a = host.call("mirror_reflect", SortedJson{{"passage", passage}});
        if (!a.contains("ok")) return fail("host reading", a);
      }
      host_ms += ms_since(t0);
      host_busy += busy_us(control) - b1;
    }
    // Counts the calls really made: 300 / 3 * 3 is 300, and a kCalls of 301 would also give 300.
    const double n = kCalls / 3 * 3;
    // Microseconds in total become milliseconds per call: 90,000 us over 300 calls is 90 ms / 300
    // = 0.3 ms.
    const double host_server = host_busy / 1000.0 / n, bare_server = bare_busy / 1000.0 / n;
    const double host_over = host_ms / n - host_server, bare_over = bare_ms / n - bare_server;
    std::printf("reading round trip (mirror, %d calls each, fresh connection per call)\n",
                static_cast<int>(n));
    std::printf(
        "  veyra-host     %.3f ms/call, proxy's own time %.3f ms -> backend overhead %.3f ms\n",
        host_ms / n, host_server, host_over);
    std::printf(
        "  bare client    %.3f ms/call, proxy's own time %.3f ms -> client overhead  %.3f ms\n",
        bare_ms / n, bare_server, bare_over);
    std::printf("  ratio          backend overhead / bare client overhead = %.2f\n",
                host_over / bare_over);

    // Sync commands while readings are in flight.
    auto vault_status_ms = [&] {
      auto t0 = hostnet::Clock::now();
      SortedJson a = host.call("vault_status");
      double ms = ms_since(t0);
      if (!a.contains("ok")) ms = -1;
      return ms;
    };
    std::vector<double> idle;
    // Taken before the delay is set and with no reading in flight, so these samples are the
    // undisturbed reference.
    for (int i = 0; i < 200; ++i) idle.push_back(vault_status_ms());

    constexpr int kBurst = 32;
    constexpr int kDelayMs = 300;
    // The delay stays in force on the server until it is set back to 0, so it covers both the
    // single reading and the whole burst.
    control.Post("/__control", SortedJson{{"delay_ms", kDelayMs}}.dump(), "application/json");
    auto t_one = hostnet::Clock::now();
    // One reading under the same delay gives the divisor for the burst's wall time.
    SortedJson one = host.call("mirror_reflect", SortedJson{{"passage", passage}});
    const double one_ms = ms_since(t_one);
    if (!one.contains("ok")) return fail("delayed reading", one);

    std::vector<long> ids;
    auto t_burst = hostnet::Clock::now();
    // send returns an id without waiting for the answer, so all the readings are issued before the
    // first one is collected.
    for (int i = 0; i < kBurst; ++i)
      ids.push_back(host.send("mirror_reflect", SortedJson{{"passage", passage}}));
    std::vector<double> during;
    // Sample while the burst is surely still in flight (the first round of readings takes
    // kDelayMs).
    while (ms_since(t_burst) < kDelayMs * 0.8) during.push_back(vault_status_ms());
    int failed = 0;
    // Every id is waited for even after a failure, so no reading is left outstanding when the
    // delay is reset.
    for (long id : ids)
      if (!host.wait(id, 120s).contains("ok")) ++failed;
    // Includes the sampling period, which does not lengthen the result as long as it ends before
    // the delayed answers arrive.
    const double burst_ms = ms_since(t_burst);
    // Comes before the checks below, so the delay is cleared whether or not they end the run.
    control.Post("/__control", SortedJson{{"delay_ms", 0}}.dump(), "application/json");
    if (failed) return fail("burst readings failed", SortedJson(failed));
    // The -1 markers must be caught before the medians are taken, because they would sort to the
    // front and pull the figures down.
    if (std::find(idle.begin(), idle.end(), -1.0) != idle.end() ||
        std::find(during.begin(), during.end(), -1.0) != during.end())
      return fail("vault_status", SortedJson("failed"));

    std::printf("%d readings in flight (proxy delay %d ms)\n", kBurst, kDelayMs);
    std::printf(
        "  vault_status   median %.3f ms during the burst (%zu samples) vs %.3f ms idle: ratio "
        "%.2f\n",
        median(during), during.size(), median(idle), median(during) / median(idle));
    // If one reading takes 310 ms and the burst 341 ms, the ratio is 1.10 and the readings
    // overlapped almost entirely. Answered strictly one after another they would come out near 32.
    std::printf(
        "  wall time      %.0f ms for %d readings vs %.0f ms for one: ratio %.2f (%d = fully "
        "serial)\n",
        burst_ms, kBurst, one_ms, burst_ms / one_ms, kBurst);
    // Writes out the figures while the host and services are still up, before the end of the block
    // shuts them down.
    std::fflush(stdout);
  }
  // The host has been destroyed by now, so its home directory can go.
  std::filesystem::remove_all(home);
  return rc;
}
