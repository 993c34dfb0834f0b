#pragma once
// The journal's listing as JSON text. A record the store wrote is already the exact text the
// listing answers for it, so such records go out as they were opened, never parsed into objects
// and written out again.
#include <cstddef>
#include <optional>
#include <string_view>

namespace veyra {

// Where an entry's date lies inside its record.
struct DateSpan {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// If `plain` is byte for byte what the listing answers for it (the stored form: members in their
// order, strings escaped as written, numbers as written, valid UTF-8), the span of its date's
// characters (a date with escapes does not count); otherwise nothing, and the caller parses it.
std::optional<DateSpan> stored_form_entry(std::string_view plain);

}  // namespace veyra
