#include "cartridge/cartridge_services.h"

#include "cheats/cheat_database.h"
#include "link/cartridge_link.h"
#include "link/command_ids.h"
#include "link/link_protocol.h"
#include "platform/list_view.h"
#include "platform/ui.h"
#include "platform/usb_bus.h"

namespace tovrik::cartridge {

using platform::MessageButtons;
using platform::MessageIcon;

void CartridgeServices::startUp() {
  session_.cable_present = env_.link.port.scan_for_adapter();
  createDeviceLink();
  refresh_cartridge_pane();
}

bool CartridgeServices::createDeviceLink() {
  try {
    session_.device_link = std::make_unique<DeviceLink>(env_.link);
    return true;
  } catch (const DeviceLinkError&) {
    session_.device_link.reset();
    env_.ui.messageBox(kUsbCableFailedMessage, platform::kProgramName, MessageIcon::None, MessageButtons::Ok);
    return false;
  }
}

bool CartridgeServices::ensure_connected() {
  if (session_.connected) return true;
  if (!session_.device_link) createDeviceLink();
  // Without the adapter on the bus nothing is sent, even to a cable object that exists.
  if (session_.cable_present && session_.device_link && session_.device_link->set_ui_lock(true)) {
    session_.connected = true;
    return true;
  }
  env_.cartridgePane.clear();
  env_.cartridgePane.append(kNotConnectedRow, kNotConnectedRowStyle);
  env_.cartridgeCheats.Clear();
  env_.ui.messageBox(kCannotCommunicateMessage, platform::kProgramName, MessageIcon::None, MessageButtons::Ok);
  return false;
}

void CartridgeServices::cableRemoved(const platform::UsbDeviceInfo& device) {
  // Only the adapter's own removal drops the cable: unplugging a memory stick changes nothing.
  if (!env_.link.port.isAdapter(device)) return;
  env_.cartridgePane.clear();
  session_.device_link.reset();
  // The next command runs the connect step again, and the port looks for the adapter anew.
  session_.connected = false;
  env_.link.port.device_removed();
}

bool CartridgeServices::shutDown() {
  const bool locked = session_.connected || (session_.device_link && session_.device_link->ui_locked);
  bool handedBack = true;
  if (locked && !session_.exit_after_flash) {
    handedBack = env_.link.gba.GBA_UnlockUI();
    // A cartridge whose replies are lost still takes commands: the release is sent once more
    // without waiting for them, though the run still counts it as not handed back.
    if (!handedBack) env_.link.protocol.SendCommandUnanswered(link::CMD_UNLOCK_UI);
  }
  session_.device_link.reset();
  return handedBack;
}

bool CartridgeServices::pauseGame() { return env_.link.gba.GBA_Lock(true); }

void CartridgeServices::resumeGame() { env_.link.gba.GBA_Lock(false); }

}  // namespace tovrik::cartridge
