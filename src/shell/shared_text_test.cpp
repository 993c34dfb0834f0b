/*
 * Plays sender and receiver in one process, checking that texts cross unchanged, that oversized
 * claims are refused and that the memory is wiped.
 */
#include "shell/shared_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace veyra::shell {
namespace {

std::string read_back(const SharedText& sent, std::size_t announced) {
  // map_shared_text closes the descriptor it gets, so it is given a duplicate and `sent` keeps its
  // own.
  const char* data = map_shared_text(dup(sent.fd()), announced);
  if (data == nullptr) return "<refused>";
  std::string got(data, announced);
  release_mapping(data, announced);
  return got;
}

TEST(SharedText, CrossesWholeWhateverItHolds) {
  std::string big(3 << 20, '\0');
  // The shifted term changes every 512 bytes, so neighbouring pages differ and a misplaced one
  // would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
  for (const std::string& text :
       {std::string(), std::string("["), std::string("ünï\0cödé", 12), big}) {
    auto sent = SharedText::copy_of(text);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->size(), text.size());
    EXPECT_EQ(sent->text(), text);
    EXPECT_EQ(read_back(*sent, text.size()), text);
  }
}

TEST(SharedText, AReceiverIsRefusedMoreThanWasSent) {
  auto sent = SharedText::copy_of(std::string(5000, 'x'));
  ASSERT_TRUE(sent.has_value());
  // 1 << 20 is 1048576 bytes, far above the 5000 held, so the size check refuses before mapping.
  EXPECT_EQ(read_back(*sent, 1 << 20), "<refused>");
  EXPECT_EQ(map_shared_text(-1, 10), nullptr);
}

TEST(SharedText, TheSenderWipesTheBytesWhenItLetsGo) {
  const std::string secret(10000, 's');
  auto sent = SharedText::copy_of(secret);
  ASSERT_TRUE(sent.has_value());
  // A reader that still maps the memory sees what the sender leaves there.
  const char* seen = map_shared_text(dup(sent->fd()), secret.size());
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(std::string(seen, secret.size()), secret);
  // Runs the sender's destructor. The reader's own mapping keeps the memory alive, so the zeros
  // can still be read.
  sent.reset();
  EXPECT_EQ(std::string(seen, secret.size()), std::string(secret.size(), '\0'));
  release_mapping(seen, secret.size());
}

}  // namespace
}  // namespace veyra::shell
