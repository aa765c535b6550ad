#pragma once
// The USB HID port: finds the cable adapter, opens it and turns HID reports into a byte stream.
//
// Output report (PC to adapter), 65 bytes written as one unit:
//   @0  1  report id, always 0x00
//   @1  1  payload length n, 0..62
//   @2  1  kind: 0x80 data; 0x02 and 0x04 are the two adapter start-up reports
//   @3 62  payload (bytes from n on are don't-care)
// Feature report (adapter to PC), read on request with report id 0x00:
//   @0  1  report id 0x00
//   @1  1  n, data bytes in this report (0: nothing pending; never more than 62 are taken)
//   @2  1  not examined
//   @3  n  received bytes, oldest first
//
// Every time-out runs on the Clock seam: the 1000 ms report-write wait and the read time-out
// (4096 ms, or 12288 ms after use_long_read_timeout) of accumulated polls that brought no data.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "link/adapter_identity.h"
#include "platform/hid_backend.h"

namespace tovrik::platform {
class Clock;
class Ui;
class UsbBus;
struct UsbDeviceInfo;
}  // namespace tovrik::platform

namespace tovrik::link {

class Diagnostics;

inline constexpr size_t kReportPayloadSize = 62;
inline constexpr uint8_t kReportKindData = 0x80;
inline constexpr uint8_t kReportKindStartupFirst = 0x02;
inline constexpr uint8_t kReportKindStartupSecond = 0x04;
inline constexpr uint32_t kReportWriteTimeoutMs = 1000;
inline constexpr uint32_t kReadTimeoutMs = 4096;
inline constexpr uint32_t kLongReadTimeoutMs = 12288;
inline constexpr size_t kRxQueueCapacity = 0x80000;

class UsbHidPort {
 public:
  // `bus` serves only the presence scan; `identity` is the setting "AdapterIds" when given.
  UsbHidPort(platform::HidBackend& hid, platform::Clock& clock, platform::Ui& ui, Diagnostics& diagnostics,
             std::optional<AdapterIdentity> identity = std::nullopt, platform::UsbBus* bus = nullptr);
  ~UsbHidPort();
  UsbHidPort(const UsbHidPort&) = delete;
  UsbHidPort& operator=(const UsbHidPort&) = delete;

  // Presence scan over the USB bus; does not open the HID device.
  bool scan_for_adapter();

  // A fresh empty receive queue, then discovery unless the adapter was already opened in this
  // run (then false: the adapter found earlier stays in use). After the device has vanished, or
  // when a rediscovery found none, discovery runs again, so replugging the cable works.
  bool open();
  // Releases the receive queue; the device stays open.
  void close();
  // Throws away pending input: a fresh receive queue. Once the port has been opened it never
  // runs discovery again; before that it is close() followed by open().
  void reset();
  // Sends n bytes in data reports of up to 62 payload bytes.
  bool write_bytes(const uint8_t* data, size_t n);
  // Hands out the next received byte, polling the adapter while the queue is empty.
  bool get_bytes(size_t wanted, uint8_t& byte);
  // Whether a byte arrives within `waitMs` of polls that bring nothing (it stays queued).
  bool input_pending(uint32_t waitMs);
  // Reads and drops what arrives until `quietMs` of polls bring nothing (at most `most` bytes):
  // the rest of an exchange the PC has given up, so that the next command finds the stream in
  // step. Returns the bytes dropped.
  size_t discard_input(uint32_t quietMs, size_t most);
  void use_long_read_timeout();

  bool send_byte(uint8_t value);
  bool send_word(uint16_t value);
  bool send_long(uint32_t value);
  bool get_byte(uint32_t& value);
  bool get_word(uint32_t& value);
  bool get_long(uint32_t& value);

  uint32_t read_timeout_ms() const { return readTimeoutMs_; }
  bool opened() const { return opened_; }
  // The adapter was seen but could not be opened for lack of permission (last discovery).
  bool accessDenied() const { return accessDenied_; }
  const std::string& deniedPath() const { return deniedPath_; }
  // The device answered with "gone" (unplugged) since the last discovery.
  bool vanished() const { return vanished_; }
  // The OS reported a device removal: the next open() looks for the adapter again.
  void device_removed() { vanished_ = true; }
  // Whether a device on the bus is the adapter: its ids are the setting's, or those of the
  // adapter seen by the last presence scan or discovery. False while no adapter was ever seen.
  bool isAdapter(const platform::UsbDeviceInfo& device) const;

 private:
  enum class WriteOutcome { Ok, TimedOut, Gone };
  bool discover();
  // Polls until `wanted` bytes are queued or `timeoutMs` of polls brought nothing.
  bool fillQueue(size_t wanted, uint32_t timeoutMs);
  WriteOutcome writeReport(const platform::HidReport& report);
  void writeFailed(WriteOutcome outcome);

  platform::HidBackend& hid_;
  platform::Clock& clock_;
  platform::Ui& ui_;
  Diagnostics& diagnostics_;
  std::optional<AdapterIdentity> identity_;
  std::optional<AdapterIdentity> seenIdentity_;
  platform::UsbBus* bus_;

  std::unique_ptr<platform::HidDevice> device_;
  bool writeContextReady_ = false;
  bool opened_ = false;
  bool rxAllocated_ = false;
  std::deque<uint8_t> rxQueue_;
  uint32_t readTimeoutMs_ = kReadTimeoutMs;
  bool accessDenied_ = false;
  std::string deniedPath_;
  bool vanished_ = false;
};

}  // namespace tovrik::link
