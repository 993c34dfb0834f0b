#pragma once
// Base64url without padding (RFC 4648 section 5), strict in both directions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace veyra {

std::string base64url_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64url_encode(std::string_view bytes) {
  return base64url_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Refuses "=", the standard alphabet's "+" and "/", impossible lengths and stray trailing bits.
// The error is a description of the first fault.
Result<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text);

}  // namespace veyra
