#include "cartridge/headless_session.h"

#include "link/cartridge_link.h"

namespace tovrik::cartridge {

HeadlessSession::HeadlessSession(link::CartridgeLink& link, platform::Ui& ui, platform::SettingsStore& settings)
    : cheats(ui), services(session, CartridgeEnvironment{link, ui, settings, pane, stats, cheats, nullptr, {}, {}, {}, {}}) {
  session.cable_present = link.port.scan_for_adapter();
  session.device_link = std::make_unique<DeviceLink>(link, DeviceLink::PortAlreadyOpen{});
}

}  // namespace tovrik::cartridge
