#pragma once
// Readings made from the writer's own words, so a demo against the stand-in proxy feels real.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsvc {

using Json = nlohmann::ordered_json;

enum class ReadingKind { Mirror, Dream, Float, Voice };

const char* kind_name(ReadingKind k);
std::optional<ReadingKind> kind_from_name(std::string_view name);

// Which reading a system prompt asks for, judged by the key names of its reply template.
std::optional<ReadingKind> detect_kind(std::string_view system_prompt);

// The writer's text: what follows the lead-in (and the "---" separator when there is one).
std::string passage_of(std::string_view user_message);

// The `who` values the dream prompt's template names, in order.
std::vector<std::string> lens_authors(std::string_view system_prompt);

Json mirror_reading(std::string_view passage);
Json dream_reading(std::string_view passage, const std::vector<std::string>& authors);
Json float_result(std::string_view passage);
Json voice_reading(std::string_view summary);

// Helpers exposed for tests.
std::vector<std::string> split_sentences(std::string_view text);

struct Anonymized {
  std::string text;
  std::vector<std::string> redactions;  // categories, never the removed details
  std::size_t replaced = 0;             // words replaced
  std::size_t words = 0;                // words seen
};
Anonymized anonymize(std::string_view text);

}  // namespace devsvc
