#pragma once
// A clock for stall tests: still until armed, then every reading jumps by a fixed step, so a
// 60 s stall passes at the transport's next look at the clock without any real wait.

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace tovrik::testing {

class SteppingClock final : public platform::Clock {
 public:
  uint32_t tickMs() override { return now_ += step_.load(); }
  void sleepMs(uint32_t ms) override { now_ += ms; }
  void arm(uint32_t stepMs) { step_ = stepMs; }

 private:
  std::atomic<uint32_t> now_{1000};
  std::atomic<uint32_t> step_{0};
};

}  // namespace tovrik::testing
