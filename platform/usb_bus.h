#pragma once
// The USB bus as the presence scan and the cable-removal notice see it: every connected device
// with its descriptor facts, and a notice when a device goes away. The real backend is libusb
// (platform/libusb/); the virtual one is in sim/.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovrik::platform {

struct UsbDeviceInfo {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint8_t deviceClass = 0;
  uint16_t bcdDevice = 0;
  bool isHub = false;
  std::string name;  // where it sits on the bus, e.g. "usb-1-1.2"
};

// Keeps removal notices coming while it lives.
class UsbRemovalWatch {
 public:
  virtual ~UsbRemovalWatch() = default;
};

class UsbBus {
 public:
  virtual ~UsbBus() = default;
  // False when the bus cannot be listed.
  virtual bool listDevices(std::vector<UsbDeviceInfo>& devices) = 0;
  // Calls `removed` for each device that leaves the bus, possibly on a thread of the backend's
  // own (callers hand the notice to their own thread, e.g. through Ui::post). Null when the bus
  // offers no notices at all.
  virtual std::unique_ptr<UsbRemovalWatch> watchRemovals(std::function<void(const UsbDeviceInfo&)> removed) = 0;
};

}  // namespace tovrik::platform
