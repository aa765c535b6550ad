/*
 * Puts the virtual cartridge behind the platform's HID and USB interfaces. The HID backend lists
 * any added interfaces and then the adapter, the adapter only while the cartridge is present.
 * Opening the adapter's path gives a device that forwards writes and feature-report reads to the
 * cartridge. Other listed paths open as devices that complete every write and return zeroed
 * reports. Each adapter device keeps the cartridge's plug generation from when it was opened, so a
 * handle from before an unplug and replug keeps answering Gone. The USB bus lists the same adapter
 * and calls its removal callbacks only from announceRemoval.
 */
#include "sim/virtual_hid_backend.h"

#include <algorithm>

#include "link/usb_hid_port.h"
#include "sim/virtual_cartridge.h"

namespace tovrik::sim {
namespace {

// A handle to the adapter that is valid only for the plug generation it was opened in.
class VirtualAdapterDevice final : public platform::HidDevice {
 public:
  explicit VirtualAdapterDevice(VirtualCartridge& cartridge) : cartridge_(cartridge), generation_(cartridge.generation()) {}

  // A Stalled write is still reported as Ok to the caller; the stall is remembered so that
  // waitWrite answers Pending until a later write completes.
  platform::HidResult writeOutputReport(std::span<const uint8_t, platform::kHidReportSize> report) override {
    if (gone()) return platform::HidResult::Gone;
    const auto result = cartridge_.outputReport(report);
    if (result == VirtualCartridge::WriteResult::Gone) return platform::HidResult::Gone;
    stalled_ = result == VirtualCartridge::WriteResult::Stalled;
    return platform::HidResult::Ok;
  }

  // Each wait on a stalled write charges the whole waitMs to the cartridge's clock, so a host that
  // keeps waiting still reaches its time-out. Only the next writeOutputReport clears stalled_.
  platform::HidResult waitWrite(uint32_t waitMs) override {
    if (gone()) return platform::HidResult::Gone;
    if (!stalled_) return platform::HidResult::Ok;
    cartridge_.charge(waitMs);
    return platform::HidResult::Pending;
  }

  platform::HidResult readFeatureReport(std::span<uint8_t, platform::kHidReportSize> report) override {
    // featureReport returns false once the cartridge has vanished; that case and a stale
    // generation both end up as Gone.
    if (gone() || !cartridge_.featureReport(report)) return platform::HidResult::Gone;
    return platform::HidResult::Ok;
  }

  std::string productString() override { return kVirtualAdapterProduct; }

 private:
  // Comparing generations keeps an old handle gone after replug(), even though present() is true
  // again.
  bool gone() const { return !cartridge_.present() || cartridge_.generation() != generation_; }

  VirtualCartridge& cartridge_;
  uint32_t generation_;
  bool stalled_ = false;
};

// Any other HID device: its writes complete, its feature reports never carry data.
class SilentDevice final : public platform::HidDevice {
 public:
  platform::HidResult writeOutputReport(std::span<const uint8_t, platform::kHidReportSize>) override {
    return platform::HidResult::Ok;
  }
  platform::HidResult waitWrite(uint32_t) override { return platform::HidResult::Ok; }
  platform::HidResult readFeatureReport(std::span<uint8_t, platform::kHidReportSize> report) override {
    std::fill(report.begin(), report.end(), 0);
    return platform::HidResult::Ok;
  }
  std::string productString() override { return "Other device"; }
};

}  // namespace

VirtualHidBackend::VirtualHidBackend(VirtualCartridge& cartridge, link::AdapterIdentity ids)
    : cartridge_(cartridge), ids_(ids) {}

platform::HidInterfaceInfo VirtualHidBackend::adapterInfo() const {
  platform::HidInterfaceInfo info;
  info.path = kVirtualAdapterPath;
  info.vendorId = ids_.vendorId;
  info.productId = ids_.productId;
  info.releaseNumber = link::kAdapterBcdDevice;
  info.usagePage = link::kAdapterUsagePage;
  info.usage = link::kAdapterUsage;
  info.product = kVirtualAdapterProduct;
  return info;
}

bool VirtualHidBackend::enumerate(std::vector<platform::HidInterfaceInfo>& interfaces) {
  interfaces.clear();
  // The list is cleared first, so a failing enumeration leaves it empty.
  if (listFails_) return false;
  interfaces = others_;
  if (cartridge_.present()) interfaces.push_back(adapterInfo());
  return true;
}

std::unique_ptr<platform::HidDevice> VirtualHidBackend::open(const std::string& path, platform::HidOpenError& error) {
  error = platform::HidOpenError::None;
  // The adapter's path is tested before others_, so an added interface with the same path is never
  // opened as a silent device.
  if (path == kVirtualAdapterPath) {
    if (!cartridge_.present()) {
      error = platform::HidOpenError::Other;
      return nullptr;
    }
    // When setPermissionDenied is on, the || short-circuits and no AccessDenied strike is used up.
    // Refused opens are not recorded in opened_.
    if (permissionDenied_ || cartridge_.strike(FaultKind::AccessDenied)) {
      error = platform::HidOpenError::PermissionDenied;
      return nullptr;
    }
    opened_.push_back(path);
    return std::make_unique<VirtualAdapterDevice>(cartridge_);
  }
  for (const auto& other : others_) {
    if (other.path == path) {
      opened_.push_back(path);
      return std::make_unique<SilentDevice>();
    }
  }
  error = platform::HidOpenError::Other;
  return nullptr;
}

// The watch puts the address of its own removed_ member into the shared list and takes it out in
// its destructor. A callback is therefore reachable only while its watch exists, and the
// shared_ptr keeps the list alive for watches that outlive the bus.
class VirtualUsbBus::Watch final : public platform::UsbRemovalWatch {
 public:
  Watch(std::shared_ptr<std::vector<std::function<void(const platform::UsbDeviceInfo&)>*>> watchers,
        std::function<void(const platform::UsbDeviceInfo&)> removed)
      : watchers_(std::move(watchers)), removed_(std::move(removed)) {
    watchers_->push_back(&removed_);
  }
  ~Watch() override { std::erase(*watchers_, &removed_); }

 private:
  std::shared_ptr<std::vector<std::function<void(const platform::UsbDeviceInfo&)>*>> watchers_;
  std::function<void(const platform::UsbDeviceInfo&)> removed_;
};

VirtualUsbBus::VirtualUsbBus(VirtualCartridge& cartridge, link::AdapterIdentity ids)
    : cartridge_(cartridge),
      watchers_(std::make_shared<std::vector<std::function<void(const platform::UsbDeviceInfo&)>*>>()) {
  adapter_.vendorId = ids.vendorId;
  adapter_.productId = ids.productId;
  adapter_.deviceClass = link::kAdapterDeviceClass;
  adapter_.bcdDevice = link::kAdapterBcdDevice;
  adapter_.isHub = false;
  adapter_.name = "usb-virtual-1";
}

bool VirtualUsbBus::listDevices(std::vector<platform::UsbDeviceInfo>& devices) {
  devices.clear();
  if (cartridge_.present()) devices.push_back(adapter_);
  return true;
}

std::unique_ptr<platform::UsbRemovalWatch> VirtualUsbBus::watchRemovals(
    std::function<void(const platform::UsbDeviceInfo&)> removed) {
  return std::make_unique<Watch>(watchers_, std::move(removed));
}

void VirtualUsbBus::announceRemoval() {
  // The loop runs over a copy of the list, so a callback that destroys its own watch does not
  // change the vector being iterated.
  const auto watchers = *watchers_;
  for (auto* watcher : watchers) (*watcher)(adapter_);
}

}  // namespace tovrik::sim
