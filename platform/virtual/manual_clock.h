#pragma once
// The virtual clock: time moves only when someone sleeps or advances it, so a 4096 ms time-out
// passes in no real time. Thread-safe, so a simulated device may charge time from its side.

#include <atomic>

#include "platform/clock.h"

namespace tovrik::platform {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint32_t startMs = 0) : now_(startMs) {}
  uint32_t tickMs() override { return now_.load(); }
  void sleepMs(uint32_t ms) override { advance(ms); }
  void advance(uint32_t ms) { now_.fetch_add(ms); }
  uint64_t sleptTotalMs() const { return now_.load(); }

 private:
  std::atomic<uint32_t> now_;
};

}  // namespace tovrik::platform
