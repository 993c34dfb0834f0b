#pragma once
// Readings from a model server on this machine, through the OpenAI-compatible chat API that the
// usual local servers speak: POST /v1/chat/completions, GET /v1/models.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "lib/json.hpp"
#include "net/http.hpp"

namespace veyra {

inline constexpr double kLocalTemperature = 0.4;
inline constexpr std::string_view kJsonRetryNote = "Reply with valid JSON only.";
// The loopback ports where the usual local servers listen by default, asked by the probe.
inline constexpr int kProbePorts[] = {11434, 8080, 1234};
inline constexpr std::chrono::milliseconds kProbeLimit{300};
inline constexpr std::chrono::milliseconds kModelListLimit{2000};

struct LocalServer {
  std::string base;  // as the route keeps it: a loopback address, perhaps ending in "/v1"
  std::string model;
};

// base + path, where a base that already ends in "/v1" does not get a second one.
std::string local_endpoint(std::string_view base, std::string_view path);

// {"model","messages":[system,user],"max_tokens","temperature","stream":false}, compact.
std::string local_request_body(std::string_view model, std::string_view system,
                               std::string_view user, std::uint32_t max_tokens);

// One reading: the reply's content through the same cleaning and parsing as the remote path.
// Content that does not parse is asked for once more with the parse error and kJsonRetryNote
// appended to the user message; a second failure keeps the model's text as the error's details.
// Every failure is kind Model, but a stop through `cancel` (kind Cancelled).
Result<Json> call_local_model(const LocalServer& server, std::string_view system,
                              std::string_view user, std::uint32_t max_tokens,
                              std::chrono::milliseconds limit, net::CancelSignal* cancel = nullptr);

// The first request after start may wait for a cold model to load; later ones get `warm`.
// The cold wait is VEYRA_LOCAL_FIRST_WAIT_S seconds (default 120), read once.
std::chrono::milliseconds local_limit(std::chrono::milliseconds warm);
// Whether a local server has answered anything since start (the cold wait is then over).
bool local_model_warm();

struct LocalModels {
  bool reachable = false;
  std::vector<std::string> models;  // ids from GET /v1/models
  std::string error;                // why not, when not reachable or not a model list
};
LocalModels local_models(std::string_view base, std::chrono::milliseconds limit = kModelListLimit);
Json local_models_json(const LocalModels& m);

// Asks kProbePorts on 127.0.0.1 at once, each within kProbeLimit: {"servers": [{"url",
// "models"}]} for the ones answering a model list, in port order. Nothing else is asked.
Json probe_local_servers();

}  // namespace veyra
