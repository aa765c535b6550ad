/*
 * Builds a session without a window whose services share the session, the in-memory panes and the
 * cheat database. The constructor records whether the adapter is present and wraps the already
 * open port in a DeviceLink.
 */
#include "cartridge/headless_session.h"

#include "link/cartridge_link.h"

namespace tovrik::cartridge {

HeadlessSession::HeadlessSession(link::CartridgeLink& link, platform::Ui& ui, platform::SettingsStore& settings,
                                 ProgressDisplay* progress, std::filesystem::path dataRoot)
    : cheats(ui),
      services(session, CartridgeEnvironment{link, ui, settings, pane, stats, cheats, progress, {}, {}, {}, {},
                                             std::move(dataRoot)}) {
  session.cable_present = link.port.scan_for_adapter();
  // PortAlreadyOpen skips opening the port, so no DeviceLinkError comes from here.
  session.device_link = std::make_unique<DeviceLink>(link, DeviceLink::PortAlreadyOpen{});
}

}  // namespace tovrik::cartridge
