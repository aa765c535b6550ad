/*
 * Lists USB devices through one libusb context and reports removals on a thread owned by the
 * watch. Each device is described by its descriptor and by a name built from its bus and port
 * path, and PollWatch matches devices by that name. watchRemovals uses libusb hot-plug callbacks,
 * pumped by an event thread, where the library supports them; otherwise it uses a thread that
 * relists every kPollMs and reports the names that disappeared. A watch uses the bus's context, so
 * it must be destroyed before the LibusbBus.
 */
#include "platform/libusb/libusb_bus.h"

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tovrik::platform {
namespace {

constexpr uint8_t kHubClass = LIBUSB_CLASS_HUB;
constexpr int kPollMs = 500;

bool describe(libusb_device* device, UsbDeviceInfo& info) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
  info.vendorId = descriptor.idVendor;
  info.productId = descriptor.idProduct;
  info.deviceClass = descriptor.bDeviceClass;
  info.bcdDevice = descriptor.bcdDevice;
  info.isHub = descriptor.bDeviceClass == kHubClass;
  info.name = "usb-" + std::to_string(libusb_get_bus_number(device));
  uint8_t ports[8];
  // Bus 1 with ports {2, 3} gives "usb-1-2.3". When no port path is returned (a count of zero or
  // an error), the name ends in the address instead, as in "usb-1-1".
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  // Appended piece by piece: gcc 12 reports a false -Wrestrict for "literal" + std::string.
  for (int i = 0; i < depth; ++i) {
    info.name += i == 0 ? '-' : '.';
    info.name += std::to_string(ports[i]);
  }
  if (depth <= 0) {
    info.name += '-';
    info.name += std::to_string(libusb_get_device_address(device));
  }
  return true;
}

bool listWith(libusb_context* context, std::vector<UsbDeviceInfo>& devices) {
  devices.clear();
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) return false;
  for (ssize_t i = 0; i < count; ++i) {
    UsbDeviceInfo info;
    if (describe(list[i], info)) devices.push_back(std::move(info));
  }
  // The argument 1 also drops the list's reference to each device, since describe keeps none.
  libusb_free_device_list(list, 1);
  return true;
}

class HotplugWatch final : public UsbRemovalWatch {
 public:
  HotplugWatch(libusb_context* context, std::function<void(const UsbDeviceInfo&)> removed)
      : context_(context), removed_(std::move(removed)) {
    libusb_hotplug_register_callback(context_, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
                                     LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                     &HotplugWatch::onEvent, this, &handle_);
    thread_ = std::thread([this] {
      while (!stop_) {
        // The 100 ms time-out lets the loop notice stop_ within about that long after the
        // destructor sets it.
        timeval timeout{0, 100000};
        libusb_handle_events_timeout_completed(context_, &timeout, nullptr);
      }
    });
  }
  ~HotplugWatch() override {
    stop_ = true;
    libusb_hotplug_deregister_callback(context_, handle_);
    thread_.join();
  }

 private:
  static int LIBUSB_CALL onEvent(libusb_context*, libusb_device* device, libusb_hotplug_event, void* self) {
    UsbDeviceInfo info;
    if (describe(device, info)) static_cast<HotplugWatch*>(self)->removed_(info);
    // Returning 0 keeps the callback registered for later removals.
    return 0;
  }

  libusb_context* context_;
  std::function<void(const UsbDeviceInfo&)> removed_;
  libusb_hotplug_callback_handle handle_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PollWatch final : public UsbRemovalWatch {
 public:
  PollWatch(libusb_context* context, std::function<void(const UsbDeviceInfo&)> removed)
      : context_(context), removed_(std::move(removed)) {
    listWith(context_, known_);
    thread_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        std::vector<UsbDeviceInfo> now;
        // A failed listing keeps the previous snapshot, so nothing is reported as removed on that
        // pass.
        if (!listWith(context_, now)) continue;
        for (const auto& before : known_) {
          bool present = false;
          // A device whose descriptor cannot be read is missing from now, so if it was known it is
          // reported as removed.
          for (const auto& d : now) present = present || d.name == before.name;
          if (!present) removed_(before);
        }
        known_ = std::move(now);
      }
    });
  }
  ~PollWatch() override {
    stop_ = true;
    // The join can wait up to kPollMs, because the thread only checks stop_ after its sleep.
    thread_.join();
  }

 private:
  libusb_context* context_;
  std::function<void(const UsbDeviceInfo&)> removed_;
  std::vector<UsbDeviceInfo> known_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

LibusbBus::LibusbBus() {
  // A failed libusb_init leaves context_ null; listDevices then returns false and watchRemovals
  // returns nullptr.
  if (libusb_init(&context_) != 0) context_ = nullptr;
}

LibusbBus::~LibusbBus() {
  if (context_) libusb_exit(context_);
}

bool LibusbBus::listDevices(std::vector<UsbDeviceInfo>& devices) {
  if (!context_) return false;
  return listWith(context_, devices);
}

std::unique_ptr<UsbRemovalWatch> LibusbBus::watchRemovals(std::function<void(const UsbDeviceInfo&)> removed) {
  if (!context_) return nullptr;
  if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return std::make_unique<HotplugWatch>(context_, std::move(removed));
  return std::make_unique<PollWatch>(context_, std::move(removed));
}

}  // namespace tovrik::platform
