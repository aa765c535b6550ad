/*
 * Simulates the adapter and cartridge behind it, driven entirely by the host's HID reports. Output
 * reports carry bytes toward the cartridge, which pass through byteFault and deliver into input_
 * (or delayedInput_), and pump then resumes the coroutine run() waiting for them. Bytes the
 * exchanges send go through sendByte into output_ with a ready time and leave only in feature
 * reports polled after that time. Every report advances the simulated clock nowMs_ and the given
 * clock together, and the fault counters (bytes each way, output and feature reports) are what
 * armed faults measure their positions against.
 */
#include "sim/virtual_cartridge.h"

#include <algorithm>

#include "app/byte_order.h"
#include "link/link_protocol.h"
#include "link/usb_hid_port.h"
#include "platform/clock.h"
#include "platform/virtual/manual_clock.h"

namespace tovrik::sim {

VirtualCartridge::VirtualCartridge(platform::Clock& clock, CartridgeState state, TimingModel timing)
    : clock_(clock), state_(std::move(state)), timing_(timing) {
  // Both costs are at least 1 ms, so every report moves the clock forward.
  timing_.outputReportMs = std::max<uint32_t>(1, timing_.outputReportMs);
  timing_.featureReportMs = std::max<uint32_t>(1, timing_.featureReportMs);
  installCommandSetHandlers(*this);
  // Starts the main loop at once; it runs up to its first wait for a byte, so the first output
  // report already has a reader.
  main_ = run();
  main_.start();
  manualClock_ = dynamic_cast<platform::ManualClock*>(&clock_);
  // Only a manual clock hands its idle time here; with any other clock time moves only with
  // reports.
  if (manualClock_) manualClock_->setIdleHandler([this](uint32_t most) { passQuietTime(most); });
}

VirtualCartridge::~VirtualCartridge() {
  // The idle handler captures this, so it is removed before the object goes away.
  if (manualClock_) manualClock_->setIdleHandler({});
}

void VirtualCartridge::passQuietTime(uint32_t most) {
  if (vanished_) return;
  for (const auto& armed : faults_) {
    // A vanishing that counts reports must see every poll.
    if (!armed.used && armed.fault.kind == FaultKind::Vanish) return;
  }
  // The next poll costs its own time, and hands over what is due by its end.
  uint64_t quiet = most;
  // Stops the skip so that the next poll, after costing featureReportMs, ends exactly when the
  // byte is ready. Example: now 100, poll cost 2, front ready at 150, most 1000: quiet becomes 48,
  // the clock reaches 148 and the next poll ends at 150 and takes the byte.
  auto dueAt = [&](uint64_t readyAtMs) {
    const uint64_t end = nowMs_ + timing_.featureReportMs;
    quiet = std::min(quiet, readyAtMs > end ? readyAtMs - end : 0);
  };
  if (!output_.empty()) dueAt(output_.front().readyAtMs);
  if (!delayedInput_.empty()) dueAt(delayedInput_.front().readyAtMs);
  if (quiet > 0) advance(static_cast<uint32_t>(quiet));
}

void VirtualCartridge::advance(uint32_t ms) {
  nowMs_ += ms;
  clock_.sleepMs(ms);
}

// Even a zero charge costs 1 ms.
void VirtualCartridge::charge(uint32_t ms) { advance(std::max<uint32_t>(1, ms)); }

void VirtualCartridge::replug() {
  vanished_ = false;
  ++generation_;
  // The adapter lost power: what it held for either side is gone; the cartridge runs on.
  output_.clear();
  delayedInput_.clear();
  // Data reports are ignored again until both startup reports arrive anew.
  sawFirstStartup_ = false;
  started_ = false;
}

void VirtualCartridge::addFault(const Fault& fault) {
  ArmedFault armed;
  armed.fault = fault;
  armed.strikesLeft = fault.count;
  switch (fault.kind) {
    case FaultKind::Drop:
    case FaultKind::Corrupt:
    case FaultKind::Withhold:
      // The base is the counter at arming time, so position counts from 0 from here on.
      armed.base = fault.direction == Direction::ToPc ? bytesToPc_ : bytesToCartridge_;
      armed.strikesLeft = 1;
      break;
    case FaultKind::WriteStall:
      armed.base = outputReports_;
      armed.strikesLeft = 1;
      break;
    case FaultKind::Vanish:
      armed.base = outputReports_ + featureReports_;
      armed.strikesLeft = 1;
      break;
    case FaultKind::BadCrc:
      break;  // its position names the CRC word of a save exchange (sim/save_service.cpp)
    default:
      // Reply-type faults let position chances pass before they strike.
      armed.passesLeft = fault.position;
      break;
  }
  faults_.push_back(armed);
}

void VirtualCartridge::clearFaults() { faults_.clear(); }

std::vector<Fault> VirtualCartridge::pendingFaults() const {
  std::vector<Fault> pending;
  for (const auto& armed : faults_) {
    if (!armed.used) pending.push_back(armed.fault);
  }
  return pending;
}

// A fault still letting chances pass spends one and the search goes on to later faults of the same
// kind. A strikesLeft of 0 never reaches zero and so strikes every time; a count of 2 strikes
// twice and is then used.
std::optional<Fault> VirtualCartridge::strike(FaultKind kind) {
  for (auto& armed : faults_) {
    if (armed.used || armed.fault.kind != kind) continue;
    if (armed.passesLeft > 0) {
      --armed.passesLeft;
      continue;
    }
    if (armed.strikesLeft != 0 && --armed.strikesLeft == 0) armed.used = true;
    return armed.fault;
  }
  return std::nullopt;
}

// Returns false when the byte is to be dropped. The loop does not stop at the first match, so
// several faults at the same byte all apply.
bool VirtualCartridge::byteFault(Direction direction, uint64_t index, uint8_t& byte, uint64_t& delayMs) {
  bool keep = true;
  for (auto& armed : faults_) {
    const Fault& f = armed.fault;
    if (armed.used || f.direction != direction) continue;
    if (f.kind != FaultKind::Drop && f.kind != FaultKind::Corrupt && f.kind != FaultKind::Withhold) continue;
    if (index - armed.base != f.position) continue;
    armed.used = true;
    if (f.kind == FaultKind::Drop) keep = false;
    // A corrupt fault with value 0 still changes the byte, by flipping all its bits.
    if (f.kind == FaultKind::Corrupt) byte ^= f.value == 0 ? 0xFF : f.value;
    // Halving keeps nowMs_ plus the delay from overflowing when the byte is queued.
    if (f.kind == FaultKind::Withhold) delayMs = f.delayMs == kWithholdForever ? UINT64_MAX / 2 : f.delayMs;
  }
  return keep;
}

VirtualCartridge::WriteResult VirtualCartridge::outputReport(std::span<const uint8_t, platform::kHidReportSize> report) {
  // The vanish test runs before the report is counted, so a vanish at position n lets exactly n
  // reports (output and poll together) through.
  if (vanished_) return WriteResult::Gone;
  for (auto& armed : faults_) {
    if (!armed.used && armed.fault.kind == FaultKind::Vanish &&
        outputReports_ + featureReports_ - armed.base >= armed.fault.position) {
      armed.used = true;
      vanished_ = true;
      return WriteResult::Gone;
    }
  }
  // A stalled report still counts, but costs no time and delivers nothing.
  const uint64_t index = outputReports_++;
  for (auto& armed : faults_) {
    if (!armed.used && armed.fault.kind == FaultKind::WriteStall && index - armed.base == armed.fault.position) {
      armed.used = true;
      return WriteResult::Stalled;  // never delivered, never completed
    }
  }
  advance(timing_.outputReportMs);
  releaseDelayedInput();
  // @1 payload length, @2 kind, @3 payload
  const uint8_t kind = report[2];
  if (kind == link::kReportKindStartupFirst) {
    sawFirstStartup_ = true;
  } else if (kind == link::kReportKindStartupSecond) {
    // The second startup report only starts the link after the first one has been seen.
    started_ = sawFirstStartup_;
  } else if (kind == link::kReportKindData && started_) {
    // The length byte is capped, so a damaged one cannot read past the payload.
    const size_t count = std::min<size_t>(report[1], link::kReportPayloadSize);
    for (size_t i = 0; i < count; ++i) deliver(report[3 + i]);
  }
  pump();
  return WriteResult::Completed;
}

void VirtualCartridge::deliver(uint8_t byte) {
  uint64_t delay = 0;
  if (!byteFault(Direction::ToCartridge, bytesToCartridge_++, byte, delay)) return;
  // Once any byte is held back, later ones queue behind it even without delay, so bytes never
  // overtake each other; each is ready no earlier than the one before.
  if (delay != 0 || !delayedInput_.empty()) {
    const uint64_t after = delayedInput_.empty() ? nowMs_ : delayedInput_.back().readyAtMs;
    delayedInput_.push_back({std::max(after, nowMs_ + delay), byte});
    return;
  }
  input_.push_back(byte);
}

void VirtualCartridge::releaseDelayedInput() {
  while (!delayedInput_.empty() && delayedInput_.front().readyAtMs <= nowMs_) {
    input_.push_back(delayedInput_.front().value);
    delayedInput_.pop_front();
  }
}

void VirtualCartridge::pump() {
  while (waiting_ && input_.size() >= needed_) {
    // Clearing waiting_ before resuming ends the loop when the exchange finishes without waiting
    // again, and leaves room for a new wait it begins.
    auto next = std::exchange(waiting_, {});
    next.resume();
  }
}

bool VirtualCartridge::featureReport(std::span<uint8_t, platform::kHidReportSize> report) {
  if (vanished_) return false;
  for (auto& armed : faults_) {
    if (!armed.used && armed.fault.kind == FaultKind::Vanish &&
        outputReports_ + featureReports_ - armed.base >= armed.fault.position) {
      armed.used = true;
      vanished_ = true;
      return false;
    }
  }
  ++featureReports_;
  advance(timing_.featureReportMs);
  releaseDelayedInput();
  // Pumping before filling the report lets bytes released by this poll's time be answered in the
  // same poll, as long as they are ready.
  pump();
  // @0 report id, @1 count, @2 not examined, @3 data
  std::fill(report.begin(), report.end(), 0);
  size_t count = 0;
  while (count < link::kReportPayloadSize && !output_.empty() && output_.front().readyAtMs <= nowMs_) {
    report[3 + count++] = output_.front().value;
    output_.pop_front();
  }
  report[1] = static_cast<uint8_t>(count);
  return true;
}

uint32_t VirtualCartridge::InputAwaiter::await_resume() {
  uint32_t value = 0;
  // Assembles the bytes most significant first; pump resumes only once input_ holds enough of
  // them.
  for (size_t i = 0; i < width; ++i) {
    value = (value << 8) | cartridge.input_.front();
    cartridge.input_.pop_front();
  }
  return value;
}

std::vector<uint8_t> VirtualCartridge::SomeAwaiter::await_resume() {
  // Takes up to most bytes, whatever is there when resumed.
  const size_t n = std::min(most, cartridge.input_.size());
  std::vector<uint8_t> bytes(cartridge.input_.begin(), cartridge.input_.begin() + static_cast<std::ptrdiff_t>(n));
  cartridge.input_.erase(cartridge.input_.begin(), cartridge.input_.begin() + static_cast<std::ptrdiff_t>(n));
  return bytes;
}

void VirtualCartridge::sendByte(uint8_t value) {
  uint64_t delay = 0;
  if (!byteFault(Direction::ToPc, bytesToPc_++, value, delay)) return;
  // Output keeps its order: a byte is never ready before the one in front of it.
  const uint64_t after = output_.empty() ? nowMs_ : output_.back().readyAtMs;
  output_.push_back({std::max(after, nowMs_ + delay), value});
}

void VirtualCartridge::sendWord(uint16_t value) {
  sendByte(static_cast<uint8_t>(value >> 8));
  sendByte(static_cast<uint8_t>(value));
}

void VirtualCartridge::sendLong(uint32_t value) {
  uint8_t bytes[4];
  app::writeBigLong(bytes, value);
  sendBytes(bytes);
}

void VirtualCartridge::sendBytes(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) sendByte(b);
}

// The link software's main loop: wait for ATTN, acknowledge, wait for CONFIRM, acknowledge,
// take the command and run its exchange. A fresh ATTN in the middle starts over.
DeviceTask VirtualCartridge::run() {
  bool haveAttn = false;
  for (;;) {
    if (!haveAttn) {
      const uint32_t byte = co_await readByte();
      if (byte != link::kAttn) continue;
    }
    haveAttn = false;
    // An ack fault only changes the value sent; the loop goes on waiting for CONFIRM as usual.
    const auto ack1 = strike(FaultKind::Ack1);
    sendByte(ack1 ? ack1->value : link::kAck1);
    uint32_t byte = co_await readByte();
    if (byte == link::kAttn) {
      haveAttn = true;
      continue;
    }
    if (byte != link::kConfirm) continue;
    const auto ack2 = strike(FaultKind::Ack2);
    sendByte(ack2 ? ack2->value : link::kAck2);
    const uint32_t command = co_await readByte();
    if (command == link::kAttn) {
      haveAttn = true;
      continue;
    }
    // Refuse and reply faults are checked before the handler lookup, so they strike for unknown
    // commands too.
    if (strike(FaultKind::Refuse)) {
      sendByte(link::kReplyRefused);
      continue;
    }
    if (const auto reply = strike(FaultKind::Reply)) {
      sendByte(reply->value);
      continue;
    }
    // Only the low byte selects the handler.
    const CommandHandler handler = handlers_[command & 0xFF];
    if (!handler) {
      sendByte(link::kReplyRefused);
      continue;
    }
    sendByte(link::kReplyAccepted);
    accepted_.push_back(static_cast<uint8_t>(command));
    co_await handler(*this);
  }
}

}  // namespace tovrik::sim
