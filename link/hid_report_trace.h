#pragma once
// A HID backend in front of another that writes every report it passes as one line:
// "OUT " and the 65 bytes of each output report, "IN " and the 65 bytes of each feature report
// that carried data (count byte not 0), as 130 lower-case hexadecimal digits.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid_backend.h"

namespace tovrik::link {

class TracingHidBackend final : public platform::HidBackend {
 public:
  TracingHidBackend(platform::HidBackend& inner, std::ostream& out) : inner_(inner), out_(out) {}
  bool enumerate(std::vector<platform::HidInterfaceInfo>& interfaces) override { return inner_.enumerate(interfaces); }
  std::unique_ptr<platform::HidDevice> open(const std::string& path, platform::HidOpenError& error) override;

 private:
  platform::HidBackend& inner_;
  std::ostream& out_;
};

std::string reportHex(std::span<const uint8_t, platform::kHidReportSize> report);

}  // namespace tovrik::link
