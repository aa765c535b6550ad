/*
 * Builds the cartridge link either over the real adapter or over a virtual cartridge kept in a
 * folder, behind the one CartridgeConnection interface. makeCartridgeConnection chooses the kind.
 * For a folder it first takes the optional lock, then loads the state and the armed faults, and
 * hands them to VirtualConnection. VirtualConnection wires its VirtualCartridge into a HID backend
 * and a USB bus before building the link over them. Both kinds route the link through
 * tracedBackend. Only the virtual kind has anything for store to write back.
 */
#include "sim/cartridge_connection.h"

#include <ostream>

#include "link/cartridge_link.h"
#include "link/hid_report_trace.h"
#include "platform/clock.h"
#include "platform/hidapi/hidapi_backend.h"
#include "platform/libusb/libusb_bus.h"
#include "platform/virtual/manual_clock.h"
#include "sim/cartridge_folder_lock.h"
#include "sim/cartridge_state.h"
#include "sim/fault_plan.h"
#include "sim/virtual_cartridge.h"
#include "sim/virtual_hid_backend.h"

namespace tovrik::sim {
namespace {

// Copies the shared options into the link's option set and points it at the connection's own bus.
// Each connection declares its bus before link_, so the bus outlives the link.
link::CartridgeLinkOptions linkOptions(const ConnectionOptions& options, platform::UsbBus& bus) {
  link::CartridgeLinkOptions link;
  link.diagnostics = options.diagnostics;
  link.progressConsole = options.progressConsole;
  link.shades = options.shades;
  link.bus = &bus;
  return link;
}

// The backend the link talks through: `hid` itself, or the tracer in front of it.
platform::HidBackend& tracedBackend(const ConnectionOptions& options, platform::HidBackend& hid,
                                    std::optional<link::TracingHidBackend>& trace) {
  // Tracing needs both the flag and a stream; with traceReports set but no diagnostics, the link
  // talks to `hid` directly. The tracer lives in the caller's `trace` member, so it lasts as long
  // as the connection.
  if (!options.traceReports || !options.diagnostics) return hid;
  trace.emplace(hid, *options.diagnostics);
  return *trace;
}

class VirtualConnection final : public CartridgeConnection {
 public:
  // Initializers run in declaration order. So stored_ copies `state` before cartridge_ moves it,
  // and clock_ binds to manualClock_, already constructed, unless realTime picks the steady clock.
  VirtualConnection(const ConnectionOptions& options, platform::Ui& ui, std::unique_ptr<CartridgeFolderLock> lock,
                    CartridgeState state, const std::vector<Fault>& faults)
      : lock_(std::move(lock)),
        folder_(*options.virtualCartridge),
        readOnly_(options.readOnly),
        stored_(state),
        faultsInFolder_(!faults.empty()),
        clock_(options.realTime ? platform::steadyClock() : manualClock_),
        cartridge_(clock_, std::move(state)),
        hid_(cartridge_),
        bus_(cartridge_) {
    for (const auto& fault : faults) cartridge_.addFault(fault);
    // link_ is emplaced only now because its backend comes from tracedBackend, which may first
    // fill trace_.
    link_.emplace(tracedBackend(options, hid_, trace_), clock_, ui, linkOptions(options, bus_));
  }
  link::CartridgeLink& link() override { return *link_; }
  VirtualCartridge* virtualCartridge() override { return &cartridge_; }
  bool store(std::string& error) override {
    if (readOnly_) return true;
    // Uses CartridgeState's defaulted ==, so a difference in any member triggers a rewrite,
    // queuedWrites included.
    if (!(cartridge_.state() == stored_)) {
      if (!storeCartridgeFolder(folder_, cartridge_.state(), error)) return false;
      // stored_ advances only after a successful write, so a failed store is attempted again on
      // the next call.
      stored_ = cartridge_.state();
    }
    // The faults in the folder were armed for this connection: they are used up now.
    if (faultsInFolder_) {
      // The faults are cleared only after the state is written; if that write fails they stay
      // armed in the folder.
      if (!storeFaults(folder_, {}, error)) return false;
      faultsInFolder_ = false;
    }
    return true;
  }

 private:
  // Declared first, so that it is let go of after everything else has gone.
  std::unique_ptr<CartridgeFolderLock> lock_;
  std::filesystem::path folder_;
  bool readOnly_;
  CartridgeState stored_;  // the state as the folder holds it
  bool faultsInFolder_;
  platform::ManualClock manualClock_;
  platform::Clock& clock_;
  VirtualCartridge cartridge_;
  VirtualHidBackend hid_;
  VirtualUsbBus bus_;
  std::optional<link::TracingHidBackend> trace_;
  std::optional<link::CartridgeLink> link_;
};

class RealConnection final : public CartridgeConnection {
 public:
  // The link gets the adapter identity and the steady clock; store has nothing to write for this
  // kind.
  RealConnection(const ConnectionOptions& options, platform::Ui& ui, std::optional<link::AdapterIdentity> identity) {
    auto link = linkOptions(options, bus_);
    link.identity = identity;
    link_.emplace(tracedBackend(options, hid_, trace_), platform::steadyClock(), ui, link);
  }
  link::CartridgeLink& link() override { return *link_; }
  VirtualCartridge* virtualCartridge() override { return nullptr; }
  bool store(std::string&) override { return true; }

 private:
  platform::HidapiBackend hid_;
  platform::LibusbBus bus_;
  std::optional<link::TracingHidBackend> trace_;
  std::optional<link::CartridgeLink> link_;
};

}  // namespace

// Forwards to the link's gba command set, for either kind of connection.
link::CommandSet& CartridgeConnection::gba() { return link().gba; }

std::unique_ptr<CartridgeConnection> makeCartridgeConnection(const ConnectionOptions& options, platform::Ui& ui,
                                                             const platform::SettingsStore& settings,
                                                             std::string& error) {
  if (!options.virtualCartridge) {
    std::string reason;
    const auto identity = link::adapterIdentityFromSettings(settings, &reason);
    // A non-empty reason means the settings could not give an identity; that aborts with the
    // reason as the error.
    if (!reason.empty()) {
      error = reason;
      return nullptr;
    }
    return std::make_unique<RealConnection>(options, ui, identity);
  }
  const auto& folder = *options.virtualCartridge;
  // The lock comes first, so that the state loaded is the one nobody else changes meanwhile.
  std::unique_ptr<CartridgeFolderLock> lock;
  // Without holdFolderLock no lock is taken, and the connection owns a null lock.
  if (options.holdFolderLock) {
    lock = CartridgeFolderLock::take(folder, options.folderLockHolder, error);
    if (!lock) return nullptr;
  }
  CartridgeState state;
  std::vector<Fault> faults;
  // loadCartridgeFolder writes the default cartridge into a folder without cartridge.txt, so the
  // first use of an empty folder populates it.
  if (!loadCartridgeFolder(folder, state, error) || !loadFaults(folder, faults, error)) return nullptr;
  return std::make_unique<VirtualConnection>(options, ui, std::move(lock), std::move(state), faults);
}

// An empty holder name still counts as in use, since only the optional's presence is tested.
bool virtualCartridgeInUse(const std::filesystem::path& folder) { return cartridgeFolderHolder(folder).has_value(); }

}  // namespace tovrik::sim
