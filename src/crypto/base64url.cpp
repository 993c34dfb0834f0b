/*
 * Converts bytes to unpadded base64url text and back. Encoding takes three bytes at a time and
 * then a short tail. Decoding checks the symbols and the length first, then collects bits, so its
 * main loop needs no error path.
 */
#include "crypto/base64url.hpp"

namespace veyra {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int value_of(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}
}  // namespace

std::string base64url_encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // The exact length, rounded up: 1 byte needs 2 characters, 2 need 3, and 3 need 4.
  out.reserve((size * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = size - i;
  if (rest == 1) {
    std::uint32_t v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text) {
  using Err = Unexpected<std::string>;
  // A separate pass, so that value_of can't return -1 in the loop below, where it would corrupt
  // the bits.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (value_of(static_cast<unsigned char>(text[i])) < 0)
      return Err{"invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) +
                 ", offset " + std::to_string(i)};
  }
  // One symbol left over carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return Err{"invalid input length " + std::to_string(text.size())};

  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    // At most 6 bits wait between rounds, so older ones may shift out of the top. "QQ" gives 16
    // and 16, hence byte 65 with four zero bits left; "QR" leaves 0001 and is refused below.
    acc = (acc << 6) | static_cast<std::uint32_t>(value_of(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, or two texts would decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return Err{"invalid last symbol " + std::to_string(static_cast<unsigned char>(text.back())) +
               ", offset " + std::to_string(text.size() - 1)};
  return out;
}

}  // namespace veyra
