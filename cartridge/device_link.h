#pragma once
// DeviceLink: the open cable for one stretch of the run. Creating it opens the USB HID port,
// deleting it closes the port again. A port that does not open makes the constructor throw
// DeviceLinkError; its creators catch it and tell the user.

#include <stdexcept>

namespace tovrik::link {
class CartridgeLink;
}

namespace tovrik::cartridge {

inline constexpr const char* kUsbCableNotFoundLine = "GBA_COMMS: USB Failed to find USB cable\n";

class DeviceLinkError : public std::runtime_error {
 public:
  DeviceLinkError() : std::runtime_error("the USB cable could not be opened") {}
};

class DeviceLink {
 public:
  explicit DeviceLink(link::CartridgeLink& link);
  // Takes over a port that its caller has opened already (the command line opens it before
  // any command runs).
  struct PortAlreadyOpen {};
  DeviceLink(link::CartridgeLink& link, PortAlreadyOpen) : found(true), ready(true), link_(link) {}
  virtual ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // on: the link software takes the console screen (0x75) and must then report 0x12 (0x77);
  // ui_locked is set as soon as 0x75 was accepted.
  // off: hands the screen back (0x7A, its answer not looked at); true when 0x77 then reports
  // 0x12, which also clears ui_locked.
  bool set_ui_lock(bool on);

  // The in-use mark of a save download: fails when already taken.
  bool take_in_use();
  void release_in_use() { in_use = false; }

  bool found = false;
  bool ready = false;
  bool in_use = false;
  bool ui_locked = false;
  // 0x75 went out, whether or not its acceptance arrived: the screen may be the cartridge's.
  bool ui_lock_sent = false;

 private:
  link::CartridgeLink& link_;
};

}  // namespace tovrik::cartridge
