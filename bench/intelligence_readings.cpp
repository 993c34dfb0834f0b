// bench_readings: reading round trips in process, against a loopback proxy that answers at once.
//  1. Backend overhead per reading (round trip minus the time spent inside the server's handler),
//     against a bare HTTP client posting the same bytes to the same server in the same run.
//  2. 32 readings in flight on the worker pool: latency of a sync command while they run,
//     against the same command idle.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "intelligence/model_client.hpp"
#include "intelligence/prompts.hpp"
#include "intelligence/readings.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "lib/worker_pool.hpp"

using namespace veyra;
using Clock = std::chrono::steady_clock;

namespace {

double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

const std::string kReply = [] {
  Json reply = {{"what_i_hear", {"one", "two", "three"}},
                {"pattern", "p"},
                {"tension", "t"},
                {"question", "q"},
                {"reflection", "r"}};
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", reply.dump()}}})}}.dump();
}();

}  // namespace

int main() {
  httplib::Server server;
  // Enough server threads that 32 held readings are held together, not queued.
  server.new_task_queue = [] { return new httplib::ThreadPool(48); };
  std::atomic<long long> handler_ns{0};
  std::atomic<int> delay_ms{0};
  server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    auto t0 = Clock::now();
    if (int d = delay_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
    res.set_content(kReply, "application/json");
    handler_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port) + "/v1/messages";

  AppState state(ServerSettings{"", "", proxy});
  const CommandTable& table = command_table();
  const std::string passage(1500, 'w');
  const std::string body =
      model_request_body(prompts::kMirror, reading_user_message(mirror_reading(), passage), 1000);

  // 1. Overhead per call. Each round alternates the two so drift hits both alike.
  constexpr int kRounds = 300;
  std::vector<double> ours, bare;
  for (int i = 0; i < 20; ++i)
    (void)dispatch(state, table, "mirror_reflect", {{"passage", passage}});
  for (int i = 0; i < kRounds; ++i) {
    handler_ns = 0;
    auto t0 = Clock::now();
    Answer a = dispatch(state, table, "mirror_reflect", {{"passage", passage}});
    double total = us_since(t0);
    if (!a.ok) {
      std::fprintf(stderr, "bench_readings: mirror_reflect failed: %s\n", a.error.c_str());
      return 1;
    }
    ours.push_back(total - handler_ns.load() / 1000.0);

    handler_ns = 0;
    t0 = Clock::now();
    httplib::Client client("127.0.0.1", port);  // a fresh connection, as the backend makes
    auto res = client.Post("/v1/messages", body, "application/json");
    double bare_total = us_since(t0);
    if (!res || res->status != 200) {
      std::fprintf(stderr, "bench_readings: bare client failed\n");
      return 1;
    }
    // The same decoding the backend does: the answer, then the model's text inside it.
    Json outer = Json::parse(res->body);
    Json inner = Json::parse(outer["content"][0]["text"].get<std::string>());
    if (!inner.is_object()) return 1;
    bare.push_back(bare_total - handler_ns.load() / 1000.0);
  }
  const double ours_us = median(ours), bare_us = median(bare);
  std::printf(
      "reading overhead per call (median of %d): backend %.0f us, bare client %.0f us, "
      "ratio %.2f\n",
      kRounds, ours_us, bare_us, ours_us / bare_us);

  // 2. A sync command beside 32 readings in flight; the proxy holds each for 200 ms.
  auto sync_latency = [&](int samples) {
    std::vector<double> v;
    for (int i = 0; i < samples; ++i) {
      auto t0 = Clock::now();
      (void)dispatch(state, table, "vault_status", Json::object());
      v.push_back(us_since(t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return median(v);
  };
  const double idle_us = sync_latency(200);

  delay_ms = 200;
  WorkerPool pool(32);
  std::atomic<int> done{0}, failed{0};
  auto burst_start = Clock::now();
  for (int i = 0; i < 32; ++i) {
    auto call =
        std::make_shared<PreparedCall>(*table.prepare("mirror_reflect", {{"passage", passage}}));
    pool.submit([&, call] {
      if (!run_call(state, *call).ok) ++failed;
      ++done;
    });
    // The test server's listen backlog is 5: simultaneous connects would wait out a SYN retry.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double busy_us = sync_latency(60);
  pool.wait_idle();
  const double burst_ms = us_since(burst_start) / 1000.0;
  if (failed) {
    std::fprintf(stderr, "bench_readings: %d of 32 readings failed\n", failed.load());
    return 1;
  }
  std::printf(
      "sync command latency with 32 readings in flight: %.0f us vs idle %.0f us, "
      "ratio %.2f\n",
      busy_us, idle_us, busy_us / idle_us);
  std::printf(
      "32 readings of 200 ms each, started 1 ms apart: %.0f ms wall, ratio to one reading "
      "%.2f\n",
      burst_ms, burst_ms / 200.0);

  server.stop();
  listener.join();
  return 0;
}
