#pragma once
// The USB bus through libusb: the descriptor facts of every connected device, and removal
// notices from libusb's hot-plug events where the platform has them, else from a poll of the
// device list every 500 ms. Notices come on the watch's own thread.

#include "platform/usb_bus.h"

struct libusb_context;

namespace tovrik::platform {

class LibusbBus final : public UsbBus {
 public:
  LibusbBus();
  ~LibusbBus() override;
  bool listDevices(std::vector<UsbDeviceInfo>& devices) override;
  std::unique_ptr<UsbRemovalWatch> watchRemovals(std::function<void(const UsbDeviceInfo&)> removed) override;

 private:
  libusb_context* context_ = nullptr;
};

}  // namespace tovrik::platform
