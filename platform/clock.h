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
  // A caller that polls for input says that it will go on polling for at most `ms` more. The
  // real clock lets the polls take their time; the manual clock passes at once the part of it in
  // which nothing can arrive (see ManualClock::setIdleHandler).
  virtual void awaitInput(uint32_t ms) { (void)ms; }
};

// The real clock: std::chrono::steady_clock and std::this_thread::sleep_for.
Clock& steadyClock();

}  // namespace tovrik::platform
