#pragma once
// GTK calls our code from C; an exception must never unwind through the main loop.
#include <cstdio>
#include <exception>

namespace veyra::shell {

template <class F>
void guarded(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veyra: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "veyra: %s failed\n", where);
  }
}

}  // namespace veyra::shell
