/*
 * Runs queued tasks oldest first while ready() holds, taking each out before calling it; running_
 * turns away nested runs.
 */
#include "window/deferred_tasks.h"

namespace tovrik::window {

void DeferredTasks::run(const std::function<bool()>& ready) {
  if (running_) return;
  running_ = true;
  while (ready() && !tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.erase(tasks_.begin());
    task();
  }
  running_ = false;
}

}  // namespace tovrik::window
