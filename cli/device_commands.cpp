// tovrik-cli device ...: what the system sees of the cable adapter.
//   device list        the HID interfaces with usage page, usage and ids, the adapter marked
//   device udev-rule   a udev rule that gives the logged-in user the adapter's hidraw node

#include <memory>
#include <ostream>

#include "cli/cli.h"
#include "cli/command_tree.h"
#include "link/adapter_identity.h"
#include "link/diagnostics.h"
#include "platform/hidapi/hidapi_backend.h"
#include "platform/virtual/manual_clock.h"
#include "sim/virtual_cartridge.h"
#include "sim/virtual_hid_backend.h"

namespace tovrik::cli {
namespace {

// The HID interfaces of the real system, or of the virtual cartridge's cable.
struct HidView {
  // With --virtual-cartridge the backend is a virtual HID backend over a VirtualCartridge that
  // runs on the view's manual clock; otherwise it is the hidapi backend. `backend` points into
  // whichever unique_ptr owns it, so it is valid only while the view lives.
  explicit HidView(Context& ctx) {
    if (ctx.options.virtualCartridge) {
      cartridge = std::make_unique<sim::VirtualCartridge>(clock);
      virtualHid = std::make_unique<sim::VirtualHidBackend>(*cartridge);
      backend = virtualHid.get();
    } else {
      realHid = std::make_unique<platform::HidapiBackend>();
      backend = realHid.get();
    }
  }
  // Declared before `cartridge` and `virtualHid`, so it is built first and destroyed last;
  // `virtualHid` is likewise destroyed before the cartridge it was built over.
  platform::ManualClock clock;
  std::unique_ptr<sim::VirtualCartridge> cartridge;
  std::unique_ptr<sim::VirtualHidBackend> virtualHid;
  std::unique_ptr<platform::HidapiBackend> realHid;
  platform::HidBackend* backend = nullptr;
};

// The AdapterIds setting (not for the virtual cable, whose ids are its own).
bool settingIds(Context& ctx, std::optional<link::AdapterIdentity>& identity) {
  // For the virtual cable the identity stays empty, so the adapter is matched by usage page and
  // usage alone.
  if (ctx.options.virtualCartridge) return true;
  std::string error;
  identity = link::adapterIdentityFromSettings(ctx.settings(), &error);
  // Failure shows only as a non-empty error string, so an empty identity with no error still
  // counts as success.
  if (!error.empty()) {
    ctx.fail("tovrik-cli: " + error);
    return false;
  }
  return true;
}

bool listInterfaces(Context& ctx, HidView& view, std::vector<platform::HidInterfaceInfo>& interfaces) {
  // enumerate fills `interfaces`; when it returns false, the command fails with the same message
  // in both `list` and `udev-rule`.
  if (!view.backend->enumerate(interfaces)) {
    ctx.fail("tovrik-cli device: the HID interfaces cannot be listed");
    return false;
  }
  return true;
}

// AdapterIds is parsed before any backend is opened, so a malformed setting fails without
// enumerating the interfaces.
int list(Context& ctx, Arguments& args) {
  args.expectEnd();
  std::optional<link::AdapterIdentity> identity;
  if (!settingIds(ctx, identity)) return kExitFailure;
  HidView view(ctx);
  std::vector<platform::HidInterfaceInfo> interfaces;
  if (!listInterfaces(ctx, view, interfaces)) return kExitFailure;
  // One line per interface, for example "<path> usage-page=0xFF45 usage=0x6400 ids=1a2b:3c4d
  // release=0x0100 product="…" adapter": the ids are lowercase hex and the other numbers
  // uppercase.
  for (const auto& info : interfaces) {
    ctx.out << info.path
            << link::formatText(" usage-page=0x%04X usage=0x%04X ids=%04x:%04x release=0x%04X", info.usagePage,
                                info.usage, info.vendorId, info.productId, info.releaseNumber)
            << " product=\"" << info.product << "\"" << (link::isAdapterInterface(info, identity) ? " adapter" : "")
            << "\n";
  }
  return kExitOk;
}

int udevRule(Context& ctx, Arguments& args) {
  args.expectEnd();
  std::optional<link::AdapterIdentity> identity;
  if (!settingIds(ctx, identity)) return kExitFailure;
  // Without AdapterIds, the ids come from the first interface that matches as an adapter by usage
  // alone; any later matches are ignored.
  if (!identity) {
    HidView view(ctx);
    std::vector<platform::HidInterfaceInfo> interfaces;
    if (!listInterfaces(ctx, view, interfaces)) return kExitFailure;
    for (const auto& info : interfaces) {
      if (link::isAdapterInterface(info, std::nullopt)) {
        identity = link::AdapterIdentity{info.vendorId, info.productId};
        break;
      }
    }
  }
  // Reached both when no interface matched and when enumeration found nothing at all.
  if (!identity) {
    return ctx.fail(
        "tovrik-cli device udev-rule: no cable adapter found (a HID interface with usage page 0xFF45 and usage "
        "0x6400); plug it in, or name its ids with the setting \"AdapterIds\" (vvvv:pppp)");
  }
  // The ids are printed as four lowercase hex digits, the form in which sysfs shows idVendor and
  // idProduct, which ATTRS compares as text.
  ctx.out << "# Tovrik: access to the cartridge cable adapter for the user at the seat.\n"
             "# Save as /etc/udev/rules.d/70-tovrik.rules (numbered below 73, so that uaccess applies), then run\n"
             "#   sudo udevadm control --reload-rules && sudo udevadm trigger\n"
             "# and plug the adapter in again.\n"
          << link::formatText("KERNEL==\"hidraw*\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"\n",
                              identity->vendorId, identity->productId);
  return kExitOk;
}

// The group entry for `device` has no handler of its own; `list` and `udev-rule` are registered
// under it as the entries below.
const CommandRegistration kDevice(CommandSpec{
    {"device"},
    "list|udev-rule",
    "the cable adapter as the system sees it; its udev rule",
    "What the system sees of the cable adapter (with --virtual-cartridge, of the virtual cable). The\n"
    "adapter is the HID interface with usage page 0xFF45 and usage 0x6400, or the one of the ids\n"
    "that the setting AdapterIds (vvvv:pppp, in hexadecimal) names."});

const CommandRegistration kList(CommandSpec{
    {"device", "list"},
    "",
    "list the HID interfaces with usage page, usage and ids, the adapter marked",
    "Prints one line per HID interface: its path, usage page, usage, vendor and product ids, release\n"
    "number and product string, and \"adapter\" at the end of the adapter's line.\n"
    "Exit status: 0 listed; 1 the interfaces cannot be listed, or AdapterIds is malformed; 2 usage\n"
    "error.",
    {},
    false,
    list});

const CommandRegistration kUdevRule(CommandSpec{
    {"device", "udev-rule"},
    "",
    "print a udev rule that gives the logged-in user the adapter's hidraw node",
    "Prints a udev rule that gives the user at the seat the adapter's hidraw node (TAG+=\"uaccess\"),\n"
    "for /etc/udev/rules.d/70-tovrik.rules; the adapter must be plugged in, or AdapterIds set.\n"
    "Exit status: 0 printed; 1 no adapter found, or AdapterIds malformed; 2 usage error.",
    {},
    false,
    udevRule});

}  // namespace
}  // namespace tovrik::cli
