// veyra-dev-services: local stand-ins for the echo server, the capsule delivery server, the
// model proxy and a local model server.
#include <pthread.h>
#include <signal.h>
#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services.hpp"

namespace {

// The defaults in this text are typed by hand. A change to the fallback port in main, or to the
// defaults in the options, has to be repeated here.
const char* kUsage = R"(usage: veyra-dev-services [options]

Stands in locally for the three services the app talks to, and for a model server on this
machine (OpenAI-compatible, as the usual local ones are), so it runs with no internet.
Every service is on one port unless given its own.

  --host ADDR          address to listen on (default 127.0.0.1)
  --port N             port for all three services (default 8910; 0 picks a free one)
  --echo-port N        port of the echo server alone
  --capsule-port N     port of the capsule delivery server alone
  --proxy-port N       port of the model proxy alone
  --local-port N       port of the local model server alone (GET /v1/models, POST
                       /v1/chat/completions; its one model is "veyra-stand-in")
  --broken-json N      the local server's first N replies are broken JSON (default 0)
  --limit N            readings allowed per usage window (default 20)
  --window SECONDS     length of the usage window (default 86400)
  --delay MS           wait this long before every answer (default 0)
  --data FILE          keep echoes and capsules in FILE (default: memory only)
  --fence MODE         wrap readings in a ```json fence: never, always, alternate (default)
  --feed-size N        echoes shown in the feed (default 50)
  --verbose            one line on stderr per reading and per forced failure
  --help               this text

At start one line per service names the variable to set, e.g.
  echo server     VEYRA_ECHO_SERVER=http://127.0.0.1:8910
  capsule server  VEYRA_LEGACY_SERVER=http://127.0.0.1:8910
  model proxy     VEYRA_API_PROXY=http://127.0.0.1:8910/v1/messages
  local model     http://127.0.0.1:8910 (model veyra-stand-in)

Control (tests): POST /__control with a JSON object, on any port:
  {"fail":"mirror|dream|float|voice|reading|usage|echo|feed|store|status|cancel",
   "with":"status|not_json|no_text|invalid_json|empty|slow", "status":500, "count":1,
   "body":"...", "delay_ms":N}      the next `count` matching requests fail that way
  {"delay_ms":N}                     delay before every answer from now on
  {"limit":N} {"used":N}             change the allowance
  {"broken_json":N}                  the local server's next N replies are broken JSON
  {"reset":true}                     forget echoes, capsules, usage and armed failures
GET /__control shows counts, usage, armed failures, the last requests (header names only)
and the kind and user message of the last reading served or refused.
Recipients' links: GET /v1/capsule/open/<id>?link=<link half> once delivered.
)";

template <typename T>
bool parse_number(const std::string& text, T& out) {
  // Succeeds only if the whole text is a number that fits T: "80" passes, while "80x", " 80",
  // "+80" and an overflowing value fail. On "80x" the value 80 has already been written to out, so
  // callers must go by the result and not by out.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// Returns 2 for a bad command line, so a script can tell it from the 1 that main returns when
// startup fails.
int fail_usage(const std::string& message) {
  std::cerr << "veyra-dev-services: " << message << "\n(see --help)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  devsvc::Options opts;
  // Optional rather than plain int, because 0 is a real choice (a free port) and must be told
  // apart from an option that was not given.
  std::optional<int> all_port, echo_port, capsule_port, proxy_port, local_port;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--verbose") {
      opts.verbose = true;
      continue;
    }
    // Every option handled below takes a value, so the flags without one are dealt with above. The
    // name has not been checked yet at this point, which is why the message covers both an unknown
    // option and a missing value.
    if (i + 1 >= args.size()) return fail_usage("unknown option or missing value: " + a);
    // Takes the next argument as the value whatever it looks like: "--host --verbose" sets the
    // host to "--verbose". Both references stay valid because args no longer changes.
    const std::string& v = args[++i];
    auto port = [&](std::optional<int>& slot) {
      int p;
      // p has no value until parse_number succeeds, so the parse must stay first in this
      // condition. The slot is written only for 0 to 65535.
      if (!parse_number(v, p) || p < 0 || p > 65535) return false;
      slot = p;
      return true;
    };
    bool ok = true;
    if (a == "--host")
      opts.host = v;
    else if (a == "--port")
      ok = port(all_port);
    else if (a == "--echo-port")
      ok = port(echo_port);
    else if (a == "--capsule-port")
      ok = port(capsule_port);
    else if (a == "--proxy-port")
      ok = port(proxy_port);
    else if (a == "--local-port")
      ok = port(local_port);
    else if (a == "--broken-json")
      ok = parse_number(v, opts.broken_json);
    else if (a == "--limit")
      ok = parse_number(v, opts.limit);
    else if (a == "--window")
      ok = parse_number(v, opts.window_seconds) && opts.window_seconds > 0;
    else if (a == "--delay")
      ok = parse_number(v, opts.delay_ms);
    else if (a == "--data") {
      opts.data_file = v;
      ok = !v.empty();
    } else if (a == "--feed-size")
      ok = parse_number(v, opts.feed_size);
    else if (a == "--fence") {
      if (v == "never")
        opts.fence = devsvc::Fence::Never;
      else if (v == "always")
        opts.fence = devsvc::Fence::Always;
      else if (v == "alternate")
        opts.fence = devsvc::Fence::Alternate;
      else
        ok = false;
    } else {
      return fail_usage("unknown option: " + a);
    }
    if (!ok) return fail_usage("bad value for " + a + ": " + v);
  }
  // A service's own port wins over --port, and --port over the default. With --port 9000
  // --echo-port 9001 the echo server gets 9001 and the other three share 9000.
  const int base = all_port.value_or(8910);
  opts.echo_port = echo_port.value_or(base);
  opts.capsule_port = capsule_port.value_or(base);
  opts.proxy_port = proxy_port.value_or(base);
  opts.local_port = local_port.value_or(base);

  // A positive result means the library was already initialised, so only a negative one is a
  // failure.
  if (sodium_init() < 0) {
    std::cerr << "veyra-dev-services: libsodium failed to start\n";
    return 1;
  }

  // Signals are taken by sigwait below; every server thread inherits the block.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Without this, writing to a client that has hung up could end the process; with it the write
  // just returns an error.
  signal(SIGPIPE, SIG_IGN);

  devsvc::Services services(opts);
  // check_writable runs only when load reported no error, and its result lands in the same
  // variable, so the message below prints whichever failed first.
  if (auto err = services.load(); err || (err = services.check_writable())) {
    std::cerr << "veyra-dev-services: " << *err << "\n";
    return 1;
  }

  // One server per distinct port; port 0 asks for a free port, each 0 separately.
  struct Listener {
    int requested;
    // Held by pointer because a server cannot be copied or moved, while the vector moves its
    // elements as it grows.
    std::unique_ptr<httplib::Server> server;
    int port = 0;
    std::vector<std::string> services;
  };
  std::vector<Listener> listeners;
  // The returned reference holds only until the next call, which may grow the vector, so callers
  // use it at once. With --port 0 alone all four services ask for 0, the first call creates a
  // listener and the others share it. With only --echo-port 0, all_port is empty and does not
  // equal 0, so echo gets its own free port and the rest share 8910.
  auto listener_for = [&](int port) -> Listener& {
    if (port != 0)
      for (auto& l : listeners)
        if (l.requested == port) return l;
    if (port == 0 && all_port == 0 && !listeners.empty() && listeners.front().requested == 0)
      return listeners.front();
    listeners.push_back({port, std::make_unique<httplib::Server>(), 0, {}});
    return listeners.back();
  };
  listener_for(opts.echo_port).services.push_back("echo");
  listener_for(opts.capsule_port).services.push_back("capsule");
  listener_for(opts.proxy_port).services.push_back("proxy");
  listener_for(opts.local_port).services.push_back("local");

  for (auto& l : listeners) {
    auto& s = *l.server;
    // Readings in flight at once each hold a connection; the default pool of 8 would queue them.
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB, the largest request body accepted.
    s.set_payload_max_length(64u << 20);
    for (const auto& name : l.services) {
      if (name == "echo") services.mount_echo(s);
      if (name == "capsule") services.mount_capsule(s);
      if (name == "proxy") services.mount_proxy(s);
      if (name == "local") services.mount_local(s);
    }
    // Control is mounted on each listener, and all of them use the one services object, so a
    // failure armed through one port also applies to a service on another.
    services.mount_control(s);
    if (l.requested == 0) {
      l.port = s.bind_to_any_port(opts.host);
    } else {
      l.port = s.bind_to_port(opts.host, l.requested) ? l.requested : -1;
    }
    // A failed bind is -1 on either path. Binding happens here, before a thread exists, so
    // returning leaves nothing to join and the addresses printed below are already held.
    if (l.port <= 0) {
      std::cerr << "veyra-dev-services: cannot listen on " << opts.host << ":" << l.requested
                << " (in use, or not an address of this machine)\n";
      return 1;
    }
  }

  auto url = [&](const Listener& l) {
    std::string host = opts.host.find(':') != std::string::npos ? "[" + opts.host + "]" : opts.host;
    if (host == "0.0.0.0") host = "127.0.0.1";
    return "http://" + host + ":" + std::to_string(l.port);
  };
  for (const auto& l : listeners)
    for (const auto& name : l.services) {
      if (name == "echo") std::printf("echo server     VEYRA_ECHO_SERVER=%s\n", url(l).c_str());
      if (name == "capsule")
        std::printf("capsule server  VEYRA_LEGACY_SERVER=%s\n", url(l).c_str());
      if (name == "proxy")
        std::printf("model proxy     VEYRA_API_PROXY=%s/v1/messages\n", url(l).c_str());
      if (name == "local")
        std::printf("local model     %s (model %s)\n", url(l).c_str(), devsvc::kLocalModelId);
    }
  // When stdout is a pipe it is buffered in blocks, and main now waits for a signal, so without
  // the flush a script reading these lines could wait forever.
  std::fflush(stdout);

  std::vector<std::thread> threads;
  // Each thread keeps a reference to its listener, so the vector must not grow or shrink from here
  // until the joins are done.
  for (auto& l : listeners) threads.emplace_back([&l] { l.server->listen_after_bind(); });

  int sig = 0;
  sigwait(&signals, &sig);
  services.shutdown();
  // Stopping a server makes its listen_after_bind return; a join before the stop would never
  // finish.
  for (auto& l : listeners) l.server->stop();
  for (auto& t : threads) t.join();
  std::fprintf(stderr, "veyra-dev-services: stopped (%s)\n",
               sig == SIGINT ? "interrupt" : "terminate");
  return 0;
}
