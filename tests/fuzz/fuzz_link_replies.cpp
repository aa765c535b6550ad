// The cartridge's replies are outside input: whatever feature reports the adapter hands back,
// the command set must end every operation with a result, without a crash or a hang. The input
// is cut into 65-byte feature reports (the count byte may claim more than 62); when it runs out
// the adapter has nothing pending, and the read time-outs pass on the manual clock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/cartridge_link.h"
#include "platform/ui.h"
#include "platform/virtual/manual_clock.h"

namespace {

using namespace tovrik;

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
  ScriptedDevice(const uint8_t* data, size_t size, platform::ManualClock& clock) : data_(data), size_(size), clock_(clock) {}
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  platform::ManualClock clock;
  ScriptedBackend backend(data, size, clock);
  SilentUi ui;
  link::CartridgeLink cable(backend, clock, ui, {});
  if (!cable.port.open()) return 0;
  auto& gba = cable.gba;
  uint32_t value = 0;
  gba.GBA_GetLong(value, 0x080000C4);
  std::vector<uint8_t> block;
  gba.GBA_GetBlock(block, 0x08000000, 100);
  std::vector<uint32_t> commands;
  gba.GBA_GetCommsCommands(commands);
  link::SaveInfo info;
  gba.GBA_GetSaveInfo(info);
  gba.GBA_SendBlock(std::vector<uint8_t>(70, 0x11), 0x02000000);
  link::MallocInfo malloc;
  gba.GBA_MallocInfo(1, malloc);
  gba.GBA_UIStatus();
  return 0;
}
