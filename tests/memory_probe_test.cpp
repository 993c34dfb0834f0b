#include "lib/memory_probe.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "lib/secret.hpp"

namespace veyra {
namespace {

// Built at run time from shifted bytes, so the program's own image never holds the marker.
std::string unshift(std::string_view shifted) {
  std::string out(shifted);
  for (char& c : out) c = static_cast<char>(c - 1);
  return out;
}

std::size_t finds_of(const std::vector<MemoryFind>& finds, std::size_t target) {
  std::size_t n = 0;
  for (const MemoryFind& f : finds) n += f.target == target ? 1 : 0;
  return n;
}

TEST(MemoryProbe, FindsWhatIsHeldAndNothingOnceItIsWiped) {
  std::string held = unshift("qspcf.ifbq.ns.Y8rL3");  // "probe-heap-mr-X7qK2"
  std::string wide;                                   // the same in UTF-16LE
  for (char c : held) wide += {c, '\0'};
  const std::vector<MemoryTarget> targets{memory_target(held), memory_target(wide)};
  auto finds = find_in_memory(0, targets);
  EXPECT_GE(finds_of(finds, 0), 1U);
  EXPECT_GE(finds_of(finds, 1), 1U);
  wipe(held);
  wipe(wide);
  finds = find_in_memory(0, targets);
  EXPECT_EQ(finds.size(), 0U) << finds[0].region;
}

TEST(MemoryProbe, SeesAcrossItsReadsAndToARegionsEdges) {
  // A region of its own between two unreadable pages: reads go a MiB at a time from its start.
  constexpr std::size_t kPage = 4096, kSize = 3 << 20;
  auto* base = static_cast<char*>(
      mmap(nullptr, kSize + 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  mprotect(base, kPage, PROT_NONE);
  mprotect(base + kPage + kSize, kPage, PROT_NONE);
  char* region = base + kPage;
  std::memset(region, '.', kSize);  // every page held, so the region is read as one stream
  const std::string marker = unshift("tusbeemf.nbslfs.R5");  // "straddle-marker-Q4"
  const MemoryTarget target = memory_target(marker);
  for (std::size_t at : {std::size_t{0}, (std::size_t{1} << 20) - 7, (std::size_t{2} << 20) - 1,
                         kSize - marker.size()}) {
    std::memcpy(region + at, marker.data(), marker.size());
    const auto finds = find_in_memory(0, {target});
    bool seen = false;
    for (const MemoryFind& f : finds)
      seen = seen || f.address == reinterpret_cast<std::uintptr_t>(region + at);
    EXPECT_TRUE(seen) << "at " << at;
    explicit_bzero(region + at, marker.size());
  }
  explicit_bzero(const_cast<char*>(marker.data()), marker.size());
  munmap(base, kSize + 2 * kPage);
}

}  // namespace
}  // namespace veyra
