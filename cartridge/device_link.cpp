/*
 * Opens the cable port when built and closes it when destroyed; a failed open writes the not-found
 * line, closes the port and throws. The UI lock and in-use flags live on the object.
 */
#include "cartridge/device_link.h"

#include "link/cartridge_link.h"

namespace tovrik::cartridge {

DeviceLink::DeviceLink(link::CartridgeLink& link) : link_(link) {
  found = link_.port.open();
  ready = found;
  if (!found) {
    link_.diagnostics.write(kUsbCableNotFoundLine);
    link_.port.close();
    throw DeviceLinkError();
  }
}

DeviceLink::~DeviceLink() { link_.port.close(); }

bool DeviceLink::set_ui_lock(bool on) {
  if (on) {
    // Set before the lock command goes out, so a lock whose acceptance never arrived still counts
    // as sent.
    ui_lock_sent = true;
    if (!link_.gba.GBA_LockUI()) return false;
    ui_locked = true;
    return link_.gba.GBA_UIStatus();
  }
  link_.gba.GBA_UnlockUI();
  if (!link_.gba.GBA_UIStatus()) return false;
  ui_locked = false;
  return true;
}

bool DeviceLink::take_in_use() {
  if (in_use) return false;
  in_use = true;
  return true;
}

}  // namespace tovrik::cartridge
