#pragma once
// The cartridge link's objects for one run, built in the order they rely on each other: the
// diagnostic channel, the port, the handshake, the progress meter, the command log and the
// command set on top of them.

#include <iosfwd>
#include <optional>

#include "link/adapter_identity.h"
#include "link/command_log.h"
#include "link/command_set.h"
#include "link/diagnostics.h"
#include "link/link_protocol.h"
#include "link/progress_meter.h"
#include "link/usb_hid_port.h"

namespace tovrik::link {

struct CartridgeLinkOptions {
  std::optional<AdapterIdentity> identity;  // the setting "AdapterIds"
  platform::UsbBus* bus = nullptr;          // for the presence scan
  std::ostream* diagnostics = nullptr;      // where the diagnostic lines go
  std::ostream* progressConsole = nullptr;  // where the console progress line goes
  ShadeEncoding shades = ShadeEncoding::Utf8;
};

class CartridgeLink {
 public:
  CartridgeLink(platform::HidBackend& hid, platform::Clock& clock, platform::Ui& ui, const CartridgeLinkOptions& options)
      : diagnostics(options.diagnostics),
        port(hid, clock, ui, diagnostics, options.identity, options.bus),
        protocol(port, diagnostics),
        meter(options.progressConsole, options.shades),
        log(diagnostics),
        gba(port, protocol, meter, log, diagnostics) {}

  Diagnostics diagnostics;
  UsbHidPort port;
  LinkProtocol protocol;
  ProgressMeter meter;
  CommandLog log;
  CommandSet gba;
};

}  // namespace tovrik::link
