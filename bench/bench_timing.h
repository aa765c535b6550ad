#pragma once
// Timing a piece of work inside a benchmark's loop, for benchmarks that measure it side by side
// with a reference in the same iteration and report the ratio.

#include <chrono>
#include <functional>

namespace tovrik::bench {

// Wall-clock seconds that `work` takes.
inline double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tovrik::bench
