#pragma once
// The virtual clock: time moves only when someone sleeps or advances it, so a 4096 ms time-out
// passes in no real time. Thread-safe, so a simulated device may charge time from its side.
//
// A read time-out is many polls that bring nothing; polled out one millisecond at a time it
// costs thousands of polls. The simulated device that knows when its next byte can come sets an
// idle handler: given the longest wait, it passes the time in which nothing can arrive (on its
// own side too), so that the wait ends at the next deadline in one step.

#include <atomic>
#include <functional>

#include "platform/clock.h"

namespace tovrik::platform {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint32_t startMs = 0) : now_(startMs) {}
  uint32_t tickMs() override { return now_.load(); }
  void sleepMs(uint32_t ms) override { advance(ms); }
  void awaitInput(uint32_t ms) override {
    if (idle_) idle_(ms);
  }
  void advance(uint32_t ms) { now_.fetch_add(ms); }
  // Set before the clock is shared with another thread, and cleared by the handler's owner
  // before it goes; none: every wait is polled out.
  void setIdleHandler(std::function<void(uint32_t most)> handler) { idle_ = std::move(handler); }

 private:
  std::atomic<uint32_t> now_;
  std::function<void(uint32_t)> idle_;
};

}  // namespace tovrik::platform
