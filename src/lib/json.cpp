/*
 * Wipes the strings of a parsed value, and bounds the nesting of raw text in one pass without
 * parsing it.
 */
#include "lib/json.hpp"

#include "lib/secret.hpp"

namespace veyra {

void wipe_strings(Json& value) noexcept {
  // The nesting is bounded (kMaxJsonDepth) wherever a value comes from outside.
  if (value.is_string()) {
    wipe(value.get_ref<std::string&>());
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) wipe_strings(it.value());
  } else if (value.is_array()) {
    for (Json& item : value) wipe_strings(item);
  }
}

bool json_depth_within(std::string_view text, std::size_t max_depth) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped: in "a\"[" the inner quote does not end the
      // string, so the bracket is not counted.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // A stray closer leaves depth at 0, since the unsigned count would wrap below it.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace veyra
