/*
 * Real Clock over std::chrono::steady_clock; steadyClock() hands out one function-local instance.
 */
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace tovrik::platform {
namespace {

class SteadyClock final : public Clock {
 public:
  uint32_t tickMs() override {
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits of the millisecond count, so ticks wrap about every 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

Clock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace tovrik::platform
