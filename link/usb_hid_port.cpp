/*
 * Turns the adapter's HID reports into a byte stream. Writes split bytes into data reports and
 * wait for each completion against the clock, while reads poll feature reports into a bounded
 * receive queue from which bytes are handed out one at a time. open() runs discovery unless an
 * adapter is already open and has not vanished; discovery opens the first matching interface and
 * sends the two start-up reports. A failed write reruns discovery at once. Multi-byte values
 * travel most significant byte first.
 */
#include "link/usb_hid_port.h"

#include <algorithm>
#include <vector>

#include "app/byte_order.h"
#include "link/diagnostics.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "platform/usb_bus.h"

namespace tovrik::link {

UsbHidPort::UsbHidPort(platform::HidBackend& hid, platform::Clock& clock, platform::Ui& ui, Diagnostics& diagnostics,
                       std::optional<AdapterIdentity> identity, platform::UsbBus* bus)
    : hid_(hid), clock_(clock), ui_(ui), diagnostics_(diagnostics), identity_(identity), bus_(bus) {}

UsbHidPort::~UsbHidPort() = default;

// Works only with a bus. The identity is the setting's, or else that of the first enumerated
// interface with the adapter's usage, and it is remembered for isAdapter. A bus device matches
// only if it is not a hub and has the adapter's bcdDevice and class.
bool UsbHidPort::scan_for_adapter() {
  if (!bus_) return false;
  std::optional<AdapterIdentity> identity = identity_;
  if (!identity) {
    // Without the setting, the ids are those of the HID interface with the adapter's usage.
    std::vector<platform::HidInterfaceInfo> interfaces;
    if (hid_.enumerate(interfaces)) {
      for (const auto& info : interfaces) {
        if (isAdapterInterface(info, std::nullopt)) {
          identity = AdapterIdentity{info.vendorId, info.productId};
          break;
        }
      }
    }
    if (!identity) return false;
  }
  seenIdentity_ = identity;
  std::vector<platform::UsbDeviceInfo> devices;
  if (!bus_->listDevices(devices)) return false;
  for (const auto& device : devices) {
    if (device.vendorId != identity->vendorId || device.productId != identity->productId) continue;
    if (!device.isHub && device.bcdDevice == kAdapterBcdDevice && device.deviceClass == kAdapterDeviceClass) {
      return true;
    }
  }
  return false;
}

UsbHidPort::WriteOutcome UsbHidPort::writeReport(const platform::HidReport& report) {
  if (!device_) return WriteOutcome::Gone;
  platform::HidResult result = device_->writeOutputReport(report);
  if (result == platform::HidResult::Gone) return WriteOutcome::Gone;
  if (result == platform::HidResult::Error) return WriteOutcome::TimedOut;  // the completion never comes
  const uint32_t start = clock_.tickMs();
  // Loops until a wait reports Ok, Gone or Error, or until 1000 ms have passed since the write;
  // each wait gets only the remaining time, so after 300 ms the next wait gets 700.
  for (;;) {
    const uint32_t elapsed = clock_.tickMs() - start;
    if (elapsed >= kReportWriteTimeoutMs) return WriteOutcome::TimedOut;
    result = device_->waitWrite(kReportWriteTimeoutMs - elapsed);
    if (result == platform::HidResult::Ok) return WriteOutcome::Ok;
    if (result == platform::HidResult::Gone) return WriteOutcome::Gone;
    if (result == platform::HidResult::Error) return WriteOutcome::TimedOut;
  }
}

bool UsbHidPort::discover() {
  // The read time-out returns to 4096 ms only on the first discovery or after a write failure has
  // cleared this flag, so a long time-out survives a rediscovery started by open().
  if (!writeContextReady_) {
    writeContextReady_ = true;
    readTimeoutMs_ = kReadTimeoutMs;
  }
  // State from an earlier discovery is dropped first, so a failed discovery leaves no device, and
  // writeReport and fillQueue then fail.
  device_.reset();
  vanished_ = false;
  accessDenied_ = false;
  deniedPath_.clear();

  std::vector<platform::HidInterfaceInfo> interfaces;
  if (!hid_.enumerate(interfaces)) {
    ui_.messageBox("Invalid USB Handle", "", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return false;
  }
  for (const auto& info : interfaces) {
    // The usage (and the ids, when known) are in the listing, so only the adapter is opened.
    if (!isAdapterInterface(info, identity_)) continue;
    platform::HidOpenError error = platform::HidOpenError::None;
    auto device = hid_.open(info.path, error);
    if (!device) {
      if (error == platform::HidOpenError::PermissionDenied) {
        accessDenied_ = true;
        deniedPath_ = info.path;
        diagnostics_.print("USB Device found but access is denied = %s\n", info.path.c_str());
      }
      continue;
    }
    device_ = std::move(device);
    seenIdentity_ = AdapterIdentity{info.vendorId, info.productId};
    platform::HidReport startup{};
    startup[2] = kReportKindStartupFirst;
    if (writeReport(startup) != WriteOutcome::Ok) return false;
    startup[2] = kReportKindStartupSecond;
    if (writeReport(startup) != WriteOutcome::Ok) {
      ui_.messageBox("GBA USB timed out", "", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
      return false;
    }
    // Only the first interface that opens is used; interfaces that fail to open are skipped, and a
    // permission denial is recorded for accessDenied and deniedPath.
    break;
  }
  if (!device_) return false;
  diagnostics_.write("USB Device found = " + device_->productString() + "\n");
  return true;
}

bool UsbHidPort::isAdapter(const platform::UsbDeviceInfo& device) const {
  const std::optional<AdapterIdentity> identity = identity_ ? identity_ : seenIdentity_;
  return identity && device.vendorId == identity->vendorId && device.productId == identity->productId;
}

bool UsbHidPort::open() {
  // The queue is emptied and marked usable even when false is returned for an already open port,
  // so a repeated open() discards pending input.
  rxQueue_.clear();
  rxAllocated_ = true;
  if (opened_ && device_ && !vanished_) return false;
  if (!discover()) return false;
  opened_ = true;
  rxQueue_.clear();
  return true;
}

void UsbHidPort::close() {
  rxQueue_.clear();
  rxAllocated_ = false;
}

void UsbHidPort::reset() {
  close();
  // A port that never opened is opened here, as open() would; once it has been opened, a reset
  // only throws away pending input and never sends the start-up reports again.
  if (!opened_) {
    open();
    return;
  }
  rxQueue_.clear();
  rxAllocated_ = true;
}

void UsbHidPort::writeFailed(WriteOutcome outcome) {
  // A vanished device is handled like a write that never completes: the adapter is looked for
  // again at once, and when it is not there the next open() looks again.
  if (outcome == WriteOutcome::Gone) vanished_ = true;
  diagnostics_.write("ERROR: Write timeout!\n");
  writeContextReady_ = false;
  // discover() clears vanished_, so the flag is restored when the vanished device was not found
  // again, and the next open() keeps looking.
  const bool wasVanished = vanished_;
  if (!discover() && wasVanished) vanished_ = true;
}

bool UsbHidPort::write_bytes(const uint8_t* data, size_t n) {
  if (!opened_) return false;
  size_t offset = 0;
  while (offset < n) {
    // Sends 62 bytes per report: 130 bytes go as reports of 62, 62 and 6, with the count at offset
    // 1, the kind at offset 2 and the payload from offset 3.
    const size_t piece = std::min(kReportPayloadSize, n - offset);
    platform::HidReport report{};
    report[1] = static_cast<uint8_t>(piece);
    report[2] = kReportKindData;
    std::copy(data + offset, data + offset + piece, report.begin() + 3);
    const WriteOutcome outcome = writeReport(report);
    if (outcome != WriteOutcome::Ok) {
      writeFailed(outcome);
      return false;
    }
    offset += piece;
  }
  return true;
}

bool UsbHidPort::get_bytes(size_t wanted, uint8_t& byte) {
  if (!opened_) return false;
  // wanted only sets how many bytes must be queued before the oldest one is handed out; it is
  // capped at the queue's capacity with a warning, and zero counts as one.
  if (wanted > kRxQueueCapacity) {
    diagnostics_.print("Warning - get_bytes() size too big (%d bytes)\n", static_cast<int>(wanted));
    wanted = kRxQueueCapacity;
  }
  if (wanted == 0) wanted = 1;
  if (!fillQueue(wanted, readTimeoutMs_)) return false;
  byte = rxQueue_.front();
  rxQueue_.pop_front();
  return true;
}

bool UsbHidPort::input_pending(uint32_t waitMs) { return opened_ && fillQueue(1, waitMs); }

size_t UsbHidPort::discard_input(uint32_t quietMs, size_t most) {
  size_t dropped = 0;
  // Each byte waits at most quietMs of empty polls, so dropping stops once the line stays quiet
  // that long or after most bytes.
  while (dropped < most && input_pending(quietMs)) {
    rxQueue_.pop_front();
    ++dropped;
  }
  return dropped;
}

bool UsbHidPort::fillQueue(size_t wanted, uint32_t timeoutMs) {
  if (!rxAllocated_ || !device_) return false;
  uint32_t idleMs = 0;
  // idleMs counts only time in polls that brought nothing and is zeroed whenever data arrives, so
  // a steady trickle never times out.
  while (rxQueue_.size() < wanted && idleMs < timeoutMs) {
    const uint32_t start = clock_.tickMs();
    platform::HidReport report{};
    const platform::HidResult result = device_->readFeatureReport(report);
    if (result != platform::HidResult::Ok) {
      if (result == platform::HidResult::Gone) vanished_ = true;
      diagnostics_.write("ERROR: USB Read!\n");
      return false;
    }
    // The count byte is capped at 62, and bytes beyond the queue's free room are dropped rather
    // than queued.
    const size_t count = std::min<size_t>(report[1], kReportPayloadSize);
    if (count != 0) {
      const size_t room = kRxQueueCapacity - std::min(kRxQueueCapacity, rxQueue_.size());
      rxQueue_.insert(rxQueue_.end(), report.begin() + 3, report.begin() + 3 + std::min(count, room));
      idleMs = 0;
    }
    idleMs += clock_.tickMs() - start;
    if (count == 0 && idleMs < timeoutMs) {
      // Nothing came: a clock that knows nothing can come before the deadline goes there.
      const uint32_t before = clock_.tickMs();
      clock_.awaitInput(timeoutMs - idleMs);
      idleMs += clock_.tickMs() - before;
    }
  }
  // Succeeds only with at least wanted bytes queued; after a time-out, fewer bytes stay queued for
  // the next call.
  return !rxQueue_.empty() && rxQueue_.size() >= wanted;
}

void UsbHidPort::use_long_read_timeout() { readTimeoutMs_ = kLongReadTimeoutMs; }

bool UsbHidPort::send_byte(uint8_t value) { return write_bytes(&value, 1); }

bool UsbHidPort::send_word(uint16_t value) {
  // Most significant byte first: 0x1234 goes out as 0x12, then 0x34.
  return send_byte(static_cast<uint8_t>(value >> 8)) && send_byte(static_cast<uint8_t>(value));
}

bool UsbHidPort::send_long(uint32_t value) {
  return send_byte(static_cast<uint8_t>(value >> 24)) && send_byte(static_cast<uint8_t>(value >> 16)) &&
         send_byte(static_cast<uint8_t>(value >> 8)) && send_byte(static_cast<uint8_t>(value));
}

bool UsbHidPort::get_byte(uint32_t& value) {
  uint8_t byte = 0;
  if (!get_bytes(1, byte)) return false;
  value = byte;
  return true;
}

bool UsbHidPort::get_word(uint32_t& value) {
  uint32_t high = 0, low = 0;
  if (!get_byte(high) || !get_byte(low)) return false;
  value = (high << 8) | low;
  return true;
}

bool UsbHidPort::get_long(uint32_t& value) {
  uint8_t bytes[4];
  for (uint8_t& byte : bytes) {
    uint32_t read = 0;
    if (!get_byte(read)) return false;
    byte = static_cast<uint8_t>(read);
  }
  value = app::readBigLong(bytes);
  return true;
}

}  // namespace tovrik::link
