#pragma once
// Events that must not be lost while a command runs (a cable removal, a close, a posted search
// result) wait here, in the order they came, until the window is idle again.

#include <functional>
#include <vector>

namespace tovrik::window {

class DeferredTasks {
 public:
  void add(std::function<void()> task) { tasks_.push_back(std::move(task)); }
  // Runs the waiting tasks in order while `ready()` holds. A task that ends in a command runs
  // this again; that inner call returns at once and the outer loop carries on.
  void run(const std::function<bool()>& ready);
  void clear() { tasks_.clear(); }

 private:
  std::vector<std::function<void()>> tasks_;
  bool running_ = false;
};

}  // namespace tovrik::window
