#pragma once
// The virtual HID and USB backends in front of the virtual cartridge: the adapter is one HID
// interface (usage page 0xFF45, usage 0x6400) and one device on the bus while the cartridge is
// plugged in. Other devices can be added to show that they are never taken for the adapter.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/adapter_identity.h"
#include "platform/hid_backend.h"
#include "platform/usb_bus.h"

namespace tovrik::sim {

class VirtualCartridge;

inline constexpr link::AdapterIdentity kVirtualAdapterIds{0x7D4B, 0x0A51};
inline constexpr const char* kVirtualAdapterPath = "virtual:cable";
inline constexpr const char* kVirtualAdapterProduct = "Virtual Cartridge Cable";

class VirtualHidBackend final : public platform::HidBackend {
 public:
  explicit VirtualHidBackend(VirtualCartridge& cartridge, link::AdapterIdentity ids = kVirtualAdapterIds);

  bool enumerate(std::vector<platform::HidInterfaceInfo>& interfaces) override;
  std::unique_ptr<platform::HidDevice> open(const std::string& path, platform::HidOpenError& error) override;

  // Another HID interface on the system (opening it gives a device that answers nothing).
  void addInterface(platform::HidInterfaceInfo info) { others_.push_back(std::move(info)); }
  // The interface list cannot be obtained.
  void setListFails(bool fails) { listFails_ = fails; }
  // The adapter is there but the user may not open it.
  void setPermissionDenied(bool denied) { permissionDenied_ = denied; }
  // Every path opened so far, in order.
  const std::vector<std::string>& openedPaths() const { return opened_; }
  platform::HidInterfaceInfo adapterInfo() const;

 private:
  VirtualCartridge& cartridge_;
  link::AdapterIdentity ids_;
  std::vector<platform::HidInterfaceInfo> others_;
  bool listFails_ = false;
  bool permissionDenied_ = false;
  std::vector<std::string> opened_;
};

class VirtualUsbBus final : public platform::UsbBus {
 public:
  // The bus shows the adapter while `cartridge` is plugged in, with the given descriptor facts.
  explicit VirtualUsbBus(VirtualCartridge& cartridge, link::AdapterIdentity ids = kVirtualAdapterIds);

  bool listDevices(std::vector<platform::UsbDeviceInfo>& devices) override;
  std::unique_ptr<platform::UsbRemovalWatch> watchRemovals(
      std::function<void(const platform::UsbDeviceInfo&)> removed) override;

  // How the adapter describes itself (class 0, bcdDevice 0x0441, not a hub, by default).
  platform::UsbDeviceInfo& adapter() { return adapter_; }
  // Tells the watchers that the adapter has gone (the cartridge's vanish fault does not).
  void announceRemoval();

 private:
  class Watch;
  VirtualCartridge& cartridge_;
  platform::UsbDeviceInfo adapter_;
  std::shared_ptr<std::vector<std::function<void(const platform::UsbDeviceInfo&)>*>> watchers_;
};

}  // namespace tovrik::sim
