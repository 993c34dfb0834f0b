#include "lib/wiping_allocator.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace veyra {

namespace {

constexpr char kAllocatorSet[] = "VEYRA_ALLOCATOR_SET";  // holds the GLIBC_TUNABLES there were
constexpr char kTunables[] = "glibc.malloc.tcache_count=0:glibc.malloc.perturb=85";

void restore(const char* tunables) {
  unsetenv("Malloc");
  if (tunables != nullptr && *tunables != '\0')
    setenv("GLIBC_TUNABLES", tunables, 1);
  else
    unsetenv("GLIBC_TUNABLES");
  unsetenv(kAllocatorSet);
}

}  // namespace

void restart_with_wiping_allocator(char** argv, bool engine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)argv;  // a sanitizer's allocator stands in for both
  (void)engine;
#else
  if (std::getenv(kAllocatorSet) != nullptr) return;
  const char* had = std::getenv("GLIBC_TUNABLES");
  const std::string before = had != nullptr ? had : "";
  const std::string tunables = before.empty() ? kTunables : before + ":" + kTunables;
  setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  if (engine) setenv("Malloc", "1", 1);
  setenv(kAllocatorSet, before.c_str(), 1);
  // By its own path, not /proc/self/exe: the process keeps its name.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) execv(self.c_str(), argv);
  // Could not start again: this process goes on with the allocators it has.
  restore(before.c_str());
#endif
}

void clear_allocator_choices() {
  const char* had = std::getenv(kAllocatorSet);
  if (had == nullptr) return;
  const std::string before = had;
  restore(before.c_str());
}

}  // namespace veyra
