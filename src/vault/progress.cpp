/*
 * Holds the single progress slot, created on the first call.
 */
#include "vault/progress.hpp"

namespace veyra {

TaskProgress& task_progress() {
  static TaskProgress p;
  return p;
}

}  // namespace veyra
