#pragma once
// Time for the logic: a millisecond tick count and a sleep. Every time-out runs on this seam,
// so that tests with the manual clock pass a 4096 ms time-out in no real time.

#include <cstdint>

namespace tovrik::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; wraps like a 32-bit tick count.
  virtual uint32_t tickMs() = 0;
  virtual void sleepMs(uint32_t ms) = 0;
};

// The real clock: std::chrono::steady_clock and std::this_thread::sleep_for.
Clock& steadyClock();

}  // namespace tovrik::platform
