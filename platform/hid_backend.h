#pragma once
// HID access for the cable adapter: list the HID interfaces, open one by path, write 65-byte
// output reports with a completion wait, read 65-byte feature reports (report id 0) and the
// product string. The real backend is hidapi (platform/hidapi/); the virtual one stands in front
// of the virtual cartridge (sim/).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tovrik::platform {

// Every report is 65 bytes including the leading report id.
inline constexpr size_t kHidReportSize = 65;
using HidReport = std::array<uint8_t, kHidReportSize>;

struct HidInterfaceInfo {
  std::string path;  // what open() takes
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t releaseNumber = 0;  // bcdDevice
  uint16_t usagePage = 0;      // of the top-level collection
  uint16_t usage = 0;
  std::string product;  // product string, narrowed to 8-bit text (may be empty)
};

enum class HidResult {
  Ok,       // done
  Pending,  // a write has not completed within the wait asked for
  Gone,     // the device has vanished (unplugged): every later call fails the same way
  Error,    // any other I/O failure
};

enum class HidOpenError { None, PermissionDenied, Other };

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Starts writing one output report. Ok means the write is under way (or already done);
  // waitWrite() tells when it completes.
  virtual HidResult writeOutputReport(std::span<const uint8_t, kHidReportSize> report) = 0;
  // Waits at most `waitMs` for the write started last: Ok when it completed, Pending when not.
  virtual HidResult waitWrite(uint32_t waitMs) = 0;
  // Reads the feature report with id report[0] (always 0 here) into `report`.
  virtual HidResult readFeatureReport(std::span<uint8_t, kHidReportSize> report) = 0;
  // The product string (string number 2), narrowed to 8-bit text.
  virtual std::string productString() = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // False when the list of HID interfaces cannot be obtained at all.
  virtual bool enumerate(std::vector<HidInterfaceInfo>& interfaces) = 0;
  // Opens an interface for reading and writing; null on failure, with the reason in `error`.
  virtual std::unique_ptr<HidDevice> open(const std::string& path, HidOpenError& error) = 0;
};

}  // namespace tovrik::platform
