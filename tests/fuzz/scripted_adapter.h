#pragma once
// The adapter seen by a fuzz harness: every feature report is the next 65 bytes of the fuzz
// input (zeros once it runs out, so the link's read time-outs pass on the manual clock), every
// output report is taken at once, and messages are answered OK. When the input has run out, the
// read time-outs pass in one step rather than poll by poll.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/adapter_identity.h"
#include "link/cartridge_link.h"
#include "platform/hid_backend.h"
#include "platform/ui.h"
#include "platform/virtual/manual_clock.h"

namespace tovrik::fuzzing {

class SilentUi final : public platform::Ui {
 public:
  platform::MessageAnswer messageBox(std::string_view, std::string_view, platform::MessageIcon,
                                     platform::MessageButtons) override {
    return platform::MessageAnswer::Ok;
  }
  void post(std::function<void()> task) override { task(); }
};

class ScriptedDevice final : public platform::HidDevice {
 public:
  // Once the input has run out nothing can arrive: a read time-out passes in one step.
  ScriptedDevice(const uint8_t* data, size_t size, platform::ManualClock& clock) : data_(data), size_(size), clock_(clock) {
    clock_.setIdleHandler([this](uint32_t most) {
      if (offset_ >= size_) clock_.advance(most);
    });
  }
  ~ScriptedDevice() override { clock_.setIdleHandler({}); }
  platform::HidResult writeOutputReport(std::span<const uint8_t, platform::kHidReportSize>) override {
    clock_.advance(1);
    return platform::HidResult::Ok;
  }
  platform::HidResult waitWrite(uint32_t) override { return platform::HidResult::Ok; }
  platform::HidResult readFeatureReport(std::span<uint8_t, platform::kHidReportSize> report) override {
    clock_.advance(1);
    std::fill(report.begin(), report.end(), 0);
    if (offset_ < size_) {
      const size_t n = std::min(platform::kHidReportSize, size_ - offset_);
      std::copy(data_ + offset_, data_ + offset_ + n, report.begin());
      offset_ += n;
    }
    return platform::HidResult::Ok;
  }
  std::string productString() override { return "fuzz"; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  platform::ManualClock& clock_;
};

class ScriptedBackend final : public platform::HidBackend {
 public:
  ScriptedBackend(const uint8_t* data, size_t size, platform::ManualClock& clock) : data_(data), size_(size), clock_(clock) {}
  bool enumerate(std::vector<platform::HidInterfaceInfo>& interfaces) override {
    platform::HidInterfaceInfo info;
    info.path = "fuzz";
    info.usagePage = link::kAdapterUsagePage;
    info.usage = link::kAdapterUsage;
    interfaces = {info};
    return true;
  }
  std::unique_ptr<platform::HidDevice> open(const std::string&, platform::HidOpenError& error) override {
    error = platform::HidOpenError::None;
    return std::make_unique<ScriptedDevice>(data_, size_, clock_);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  platform::ManualClock& clock_;
};

// The real link over the scripted adapter, on a manual clock of its own. An input larger than
// kMaxInput is passed over: the link's replies are bounded long before that.
inline constexpr size_t kMaxInput = 64 * 1024;

struct ScriptedCable {
  ScriptedCable(const uint8_t* data, size_t size) : backend(data, size, clock), link(backend, clock, ui, {}) {}
  platform::ManualClock clock;
  ScriptedBackend backend;
  SilentUi ui;
  link::CartridgeLink link;
};

}  // namespace tovrik::fuzzing
