#pragma once
// Looks for byte strings in a process's readable memory without being given them: each is named
// by two rolling hashes of its bytes, so asking for one never brings it in. The window answers
// journeys with it (only under --automation) and tests scan veyra-host, to show that a lock leaves
// no passphrase or entry text behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veyra {

struct MemoryTarget {
  std::size_t length = 0;  // 1 to kMaxTargetLength bytes
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

inline constexpr std::size_t kMaxTargetLength = 4096;

// Where one target was seen: the mapping's name ("[heap]", "[stack]", a file, or "[anon]"), its
// permissions and the address.
struct MemoryFind {
  std::size_t target;
  std::string region;
  std::uintptr_t address;
};

// The two hashes the probe compares: polynomial, modulo 2^64, over two odd bases.
MemoryTarget memory_target(std::string_view bytes);

// Every place (up to `max_finds`) where a target's bytes stand in a readable mapping of process
// `pid` (0: this one; another must be one this process may trace, e.g. its child). Targets longer
// than kMaxTargetLength or empty are never found.
std::vector<MemoryFind> find_in_memory(int pid, const std::vector<MemoryTarget>& targets,
                                       std::size_t max_finds = 64);

}  // namespace veyra
