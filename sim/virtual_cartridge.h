#pragma once
// The virtual cartridge: the cable adapter and the cartridge's link software, driven
// synchronously by the host's reports. Each output report is fed to the adapter (kind 0x80
// carries up to 62 bytes for the cartridge; 0x02 then 0x04 start the adapter up), each feature
// report poll is answered with up to 62 of the bytes the cartridge has sent. Every report costs
// clock time (at least 1 ms), so a host waiting for bytes that never come still reaches its
// time-out, on the manual clock in no real time.
//
// The link software answers the handshake (0xEE -> 0x9A, 0x03 -> 0x21, command -> 0x69 or
// 0x04) and runs the exchange of each known command from a table of handlers; the service
// exchanges are further entries of the same table.

#include <array>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/hid_backend.h"
#include "sim/cartridge_state.h"
#include "sim/device_task.h"
#include "sim/fault_plan.h"

namespace tovrik::platform {
class Clock;
class ManualClock;
}

namespace tovrik::sim {

class VirtualCartridge;
using CommandHandler = DeviceTask (*)(VirtualCartridge&);

// Clock time each report costs; never less than 1 ms.
struct TimingModel {
  uint32_t outputReportMs = 1;
  uint32_t featureReportMs = 1;
};

// The command set's exchanges (sim/command_handlers.cpp).
void installCommandSetHandlers(VirtualCartridge& cartridge);

class VirtualCartridge {
 public:
  explicit VirtualCartridge(platform::Clock& clock, CartridgeState state = CartridgeState::makeDefault(),
                            TimingModel timing = {});
  ~VirtualCartridge();
  VirtualCartridge(const VirtualCartridge&) = delete;
  VirtualCartridge& operator=(const VirtualCartridge&) = delete;

  // The adapter's side of the cable.
  enum class WriteResult { Completed, Stalled, Gone };
  WriteResult outputReport(std::span<const uint8_t, platform::kHidReportSize> report);
  // False when the device has vanished.
  bool featureReport(std::span<uint8_t, platform::kHidReportSize> report);
  bool present() const { return !vanished_; }
  // Counts the times the adapter was plugged in; a handle from an earlier plug stays gone.
  uint32_t generation() const { return generation_; }
  // Pulls the adapter out: every handle to it is gone.
  void unplug() { vanished_ = true; }
  // Plugs the adapter back in after it vanished; it waits for its start-up reports again.
  void replug();
  // Time passing while the host waits for a write (charged to the clock).
  void charge(uint32_t ms);
  // The host waits up to `most` ms for bytes: passes the part of it in which none can reach the
  // host (nothing queued or due for it, no withheld byte of either direction falling due, no
  // report fault that counts polls). On a manual clock this is its idle handler.
  void passQuietTime(uint32_t most);
  // Bytes that crossed the cable so far, each way (before faults).
  uint64_t bytesToCartridge() const { return bytesToCartridge_; }
  uint64_t bytesToPc() const { return bytesToPc_; }

  void addFault(const Fault& fault);
  void clearFaults();
  // Faults not yet used up.
  std::vector<Fault> pendingFaults() const;

  CartridgeState& state() { return state_; }
  const CartridgeState& state() const { return state_; }
  void setHandler(uint8_t command, CommandHandler handler) { handlers_[command] = handler; }
  bool hasHandler(uint8_t command) const { return handlers_[command] != nullptr; }

  // What the cartridge has seen: the ids of the commands it accepted, and report counts.
  const std::vector<uint8_t>& acceptedCommands() const { return accepted_; }
  uint64_t outputReportCount() const { return outputReports_; }
  uint64_t featureReportCount() const { return featureReports_; }
  bool adapterStarted() const { return started_; }

  // For the handlers: the bytes from the PC (suspending until they are there) and to it.
  struct InputAwaiter {
    VirtualCartridge& cartridge;
    size_t width;  // 1, 2 or 4 bytes, big-endian
    bool await_ready() const { return cartridge.input_.size() >= width; }
    void await_suspend(std::coroutine_handle<> waiting) {
      cartridge.waiting_ = waiting;
      cartridge.needed_ = width;
    }
    uint32_t await_resume();
  };
  struct SomeAwaiter {
    VirtualCartridge& cartridge;
    size_t most;
    bool await_ready() const { return !cartridge.input_.empty(); }
    void await_suspend(std::coroutine_handle<> waiting) {
      cartridge.waiting_ = waiting;
      cartridge.needed_ = 1;
    }
    std::vector<uint8_t> await_resume();
  };
  struct PeekAwaiter {
    VirtualCartridge& cartridge;
    bool await_ready() const { return !cartridge.input_.empty(); }
    void await_suspend(std::coroutine_handle<> waiting) {
      cartridge.waiting_ = waiting;
      cartridge.needed_ = 1;
    }
    uint8_t await_resume() { return cartridge.input_.front(); }
  };
  InputAwaiter readByte() { return {*this, 1}; }
  InputAwaiter readWord() { return {*this, 2}; }
  InputAwaiter readLong() { return {*this, 4}; }
  SomeAwaiter readSome(size_t most) { return {*this, most}; }
  PeekAwaiter peekByte() { return {*this}; }
  void sendByte(uint8_t value);
  void sendWord(uint16_t value);
  void sendLong(uint32_t value);
  void sendBytes(std::span<const uint8_t> bytes);
  // Uses up one strike of a fault of this kind, if one is armed.
  std::optional<Fault> strike(FaultKind kind);

 private:
  struct ArmedFault {
    Fault fault;
    uint64_t base = 0;  // the counter of its direction when it was armed
    uint32_t strikesLeft = 1;
    uint32_t passesLeft = 0;  // chances let pass before a reply fault strikes (its position)
    bool used = false;
  };
  struct TimedByte {
    uint64_t readyAtMs;
    uint8_t value;
  };

  DeviceTask run();
  void advance(uint32_t ms);
  void deliver(uint8_t byte);
  void releaseDelayedInput();
  void pump();
  bool byteFault(Direction direction, uint64_t index, uint8_t& byte, uint64_t& delayMs);

  platform::Clock& clock_;
  platform::ManualClock* manualClock_ = nullptr;  // whose idle handler this is
  CartridgeState state_;
  TimingModel timing_;
  std::array<CommandHandler, 256> handlers_{};
  std::vector<ArmedFault> faults_;

  uint64_t nowMs_ = 0;
  bool vanished_ = false;
  uint32_t generation_ = 0;
  bool sawFirstStartup_ = false;
  bool started_ = false;
  uint64_t outputReports_ = 0;
  uint64_t featureReports_ = 0;
  uint64_t bytesToCartridge_ = 0;
  uint64_t bytesToPc_ = 0;

  std::deque<uint8_t> input_;
  std::deque<TimedByte> delayedInput_;
  std::deque<TimedByte> output_;
  std::coroutine_handle<> waiting_;
  size_t needed_ = 1;
  DeviceTask main_;
  std::vector<uint8_t> accepted_;
};

}  // namespace tovrik::sim
