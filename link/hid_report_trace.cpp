/*
 * Wraps each device the inner backend opens in a tracing device. The tracing device logs every
 * output report before passing it on, and every successfully read feature report whose count byte
 * is nonzero after reading it. Write waits and the product string pass straight through, and a
 * failed open returns null with nothing wrapped.
 */
#include "link/hid_report_trace.h"

#include <ostream>

namespace tovrik::link {
namespace {

class TracingDevice final : public platform::HidDevice {
 public:
  TracingDevice(std::unique_ptr<platform::HidDevice> inner, std::ostream& out) : inner_(std::move(inner)), out_(out) {}

  platform::HidResult writeOutputReport(std::span<const uint8_t, platform::kHidReportSize> report) override {
    out_ << "OUT " << reportHex(report) << '\n';
    return inner_->writeOutputReport(report);
  }
  platform::HidResult waitWrite(uint32_t waitMs) override { return inner_->waitWrite(waitMs); }
  platform::HidResult readFeatureReport(std::span<uint8_t, platform::kHidReportSize> report) override {
    const platform::HidResult result = inner_->readFeatureReport(report);
    // Idle polls come back with count 0 and are not logged, so the trace shows only reports that
    // carried data, and only from reads that succeeded.
    if (result == platform::HidResult::Ok && report[1] != 0) out_ << "IN " << reportHex(report) << '\n';
    return result;
  }
  std::string productString() override { return inner_->productString(); }

 private:
  std::unique_ptr<platform::HidDevice> inner_;
  std::ostream& out_;
};

}  // namespace

std::string reportHex(std::span<const uint8_t, platform::kHidReportSize> report) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * platform::kHidReportSize);
  // Each byte becomes two digits, high nibble first: 0x3A gives "3a".
  for (uint8_t b : report) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::unique_ptr<platform::HidDevice> TracingHidBackend::open(const std::string& path, platform::HidOpenError& error) {
  auto device = inner_.open(path, error);
  if (!device) return nullptr;
  return std::make_unique<TracingDevice>(std::move(device), out_);
}

}  // namespace tovrik::link
