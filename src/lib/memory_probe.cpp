#include "lib/memory_probe.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veyra {

namespace {

constexpr std::uint64_t kFirstBase = 1000003;
constexpr std::uint64_t kSecondBase = 0x100000001b3;
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kPage = 4096;

std::uint64_t hash_of(const unsigned char* p, std::size_t n, std::uint64_t base) {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < n; ++i) h = h * base + p[i];
  return h;
}

std::uint64_t power(std::uint64_t base, std::size_t n) {
  std::uint64_t r = 1;
  for (std::size_t i = 0; i < n; ++i) r *= base;
  return r;
}

struct Region {
  std::uintptr_t start, end;
  std::string label;
};

// Each thread's stack pointer (from its syscall file, which a thread of this process may read)
// and its name, so a find on a stack says whose it is.
std::vector<std::pair<std::uintptr_t, std::string>> thread_stacks(const std::string& proc) {
  std::vector<std::pair<std::uintptr_t, std::string>> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
    std::ifstream syscall(task.path() / "syscall");
    std::string nr, a1, a2, a3, a4, a5, a6, sp;
    if (!(syscall >> nr >> a1 >> a2 >> a3 >> a4 >> a5 >> a6 >> sp) || !sp.starts_with("0x"))
      continue;
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    out.emplace_back(std::stoull(sp, nullptr, 16), "[stack of " + name + "]");
  }
  return out;
}

std::vector<Region> readable_regions(const std::string& proc, std::uintptr_t skip_start,
                                     std::uintptr_t skip_end) {
  std::vector<Region> out;
  const auto stacks = thread_stacks(proc);
  std::ifstream maps(proc + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode, path;
    in >> range >> perms >> offset >> dev >> inode;
    std::getline(in >> std::ws, path);
    const auto dash = range.find('-');
    if (dash == std::string::npos || perms.empty() || perms[0] != 'r') continue;
    // The kernel's own pages, and devices, which reading could disturb.
    if (path == "[vvar]" || path == "[vvar_vclock]" || path == "[vsyscall]" ||
        path.starts_with("/dev/"))
      continue;
    Region r{std::stoull(range.substr(0, dash), nullptr, 16),
             std::stoull(range.substr(dash + 1), nullptr, 16),
             (path.empty() ? std::string("[anon]") : path) + " " + perms + " " + range};
    if (r.start < skip_end && skip_start < r.end) continue;  // the probe's own buffer
    for (const auto& [sp, name] : stacks)
      if (path.empty() && r.start <= sp && sp < r.end) r.label = name + " " + perms + " " + range;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

MemoryTarget memory_target(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return {bytes.size(), hash_of(p, bytes.size(), kFirstBase),
          hash_of(p, bytes.size(), kSecondBase)};
}

std::vector<MemoryFind> find_in_memory(int pid, const std::vector<MemoryTarget>& targets,
                                       std::size_t max_finds) {
  const std::string proc = pid == 0 ? "/proc/self" : "/proc/" + std::to_string(pid);
  std::vector<MemoryFind> finds;
  // One rolling hash per distinct length.
  struct Roll {
    std::size_t length;
    std::uint64_t drop;  // kFirstBase^(length-1)
    std::uint64_t h = 0;
  };
  std::vector<Roll> rolls;
  std::size_t longest = 0;
  for (const MemoryTarget& t : targets) {
    if (t.length == 0 || t.length > kMaxTargetLength) continue;
    if (std::none_of(rolls.begin(), rolls.end(),
                     [&](const Roll& r) { return r.length == t.length; }))
      rolls.push_back({t.length, power(kFirstBase, t.length - 1)});
    longest = std::max(longest, t.length);
  }
  if (rolls.empty()) return finds;

  const std::size_t room = kChunk + kMaxTargetLength;
  void* mapped = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return finds;
  auto* buf = static_cast<unsigned char*>(mapped);
  const auto buf_at = reinterpret_cast<std::uintptr_t>(buf);
  const int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);

  auto check = [&](const Roll& roll, const unsigned char* window, std::uintptr_t at,
                   const Region& region) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const MemoryTarget& t = targets[i];
      if (t.length != roll.length || t.first != roll.h) continue;
      if (hash_of(window, t.length, kSecondBase) != t.second) continue;
      if (finds.size() < max_finds) finds.push_back({i, region.label, at});
    }
  };

  // A run of pages that hold something, scanned as one stream.
  auto scan = [&](std::uintptr_t from, std::uintptr_t to, const Region& region) {
    std::size_t carry = 0;  // bytes kept at the front of buf from the read before
    std::uintptr_t next = from;
    while (next < to && finds.size() < max_finds) {
      const std::size_t want = std::min<std::uintptr_t>(kChunk, to - next);
      const ssize_t got = pread(mem, buf + carry, want, static_cast<off_t>(next));
      if (got <= 0) {
        // An unreadable page: the window starts again after it.
        next = (next / kPage + 1) * kPage;
        carry = 0;
        continue;
      }
      const std::size_t n = carry + static_cast<std::size_t>(got);
      const std::uintptr_t base = next - carry;  // the address of buf[0]
      for (Roll& roll : rolls) {
        if (n < roll.length) continue;
        // buf[0..carry) was seen already: start where the first new window ends.
        const std::size_t first_end = std::max(roll.length, carry + 1);
        roll.h = hash_of(buf + first_end - roll.length, roll.length, kFirstBase);
        check(roll, buf + first_end - roll.length, base + first_end - roll.length, region);
        for (std::size_t i = first_end; i < n; ++i) {
          roll.h = (roll.h - buf[i - roll.length] * roll.drop) * kFirstBase + buf[i];
          check(roll, buf + i + 1 - roll.length, base + i + 1 - roll.length, region);
        }
      }
      next += static_cast<std::uintptr_t>(got);
      carry = std::min(n, longest - 1);
      std::memmove(buf, buf + n - carry, carry);
    }
  };

  // Only pages that hold something (in memory or in swap) are read: the engine reserves tens of
  // GiB it never touches, and reading those would take minutes of zeros.
  const int pagemap = open((proc + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  constexpr std::size_t kBlock = 512;  // pages whose entries are read at once
  std::uint64_t entries[kBlock];
  for (const Region& region :
       mem < 0 ? std::vector<Region>{}
               : readable_regions(proc, pid == 0 ? buf_at : 0, pid == 0 ? buf_at + room : 0)) {
    if (pagemap < 0) {
      scan(region.start, region.end, region);
      continue;
    }
    std::uintptr_t run = 0;  // the start of the current run of held pages, 0 for none
    for (std::uintptr_t at = region.start; at < region.end && finds.size() < max_finds;) {
      const std::size_t pages = std::min<std::uintptr_t>(kBlock, (region.end - at) / kPage);
      const ssize_t got = pread(pagemap, entries, pages * sizeof(std::uint64_t),
                                static_cast<off_t>(at / kPage * sizeof(std::uint64_t)));
      const std::size_t known = got > 0 ? static_cast<std::size_t>(got) / sizeof(std::uint64_t) : 0;
      for (std::size_t i = 0; i < pages; ++i) {
        // Bit 63: present; bit 62: swapped. Without an answer the page is read anyway.
        const bool held = i >= known || (entries[i] >> 62) != 0;
        const std::uintptr_t page = at + i * kPage;
        if (held && run == 0) run = page;
        if (!held && run != 0) {
          scan(run, page, region);
          run = 0;
        }
      }
      at += pages * kPage;
    }
    if (run != 0) scan(run, region.end, region);
  }
  if (pagemap >= 0) close(pagemap);
  if (mem >= 0) close(mem);
  // The buffer held copies of whatever it read.
  explicit_bzero(buf, room);
  munmap(buf, room);
  return finds;
}

}  // namespace veyra
