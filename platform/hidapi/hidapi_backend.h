#pragma once
// HID access through hidapi (its hidraw flavour on Linux). hid_write blocks without a time-out,
// so every open device has a writer thread of its own: writeOutputReport hands the report over
// and waitWrite waits for the thread to finish it. A write that never finishes keeps that
// thread; the device is then abandoned to it and closed when the write returns.

#include "platform/hid_backend.h"

namespace tovrik::platform {

class HidapiBackend final : public HidBackend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;
  bool enumerate(std::vector<HidInterfaceInfo>& interfaces) override;
  std::unique_ptr<HidDevice> open(const std::string& path, HidOpenError& error) override;

 private:
  bool initialised_ = false;
};

}  // namespace tovrik::platform
