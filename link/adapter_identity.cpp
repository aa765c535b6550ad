/*
 * Parses and formats the "AdapterIds" setting, and decides from a HID interface's usage and ids
 * whether it is the cable adapter.
 */
#include "link/adapter_identity.h"

#include <charconv>

#include "link/diagnostics.h"
#include "platform/hid_backend.h"
#include "platform/settings_store.h"

namespace tovrik::link {
namespace {

std::optional<uint16_t> parseHex4(std::string_view text) {
  // It must have exactly four digits. from_chars takes no 0x prefix and no sign, and four hex
  // digits always fit a uint16_t.
  if (text.size() != 4) return std::nullopt;
  uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + 4, value, 16);
  if (ec != std::errc() || end != text.data() + 4) return std::nullopt;
  return value;
}

}  // namespace

std::optional<AdapterIdentity> parseAdapterIds(std::string_view text) {
  // The text must be nine characters with the colon at index 4, e.g. "1a2b:3c4d" gives vendor
  // 0x1A2B and product 0x3C4D.
  if (text.size() != 9 || text[4] != ':') return std::nullopt;
  const auto vendor = parseHex4(text.substr(0, 4));
  const auto product = parseHex4(text.substr(5, 4));
  if (!vendor || !product) return std::nullopt;
  return AdapterIdentity{*vendor, *product};
}

std::string formatAdapterIds(AdapterIdentity identity) {
  return formatText("%04x:%04x", identity.vendorId, identity.productId);
}

std::optional<AdapterIdentity> adapterIdentityFromSettings(const platform::SettingsStore& settings, std::string* error) {
  // An absent setting is no error, but a present empty one counts as malformed.
  if (!settings.contains(kAdapterIdsSetting)) return std::nullopt;
  const std::string text = settings.get(kAdapterIdsSetting);
  auto identity = parseAdapterIds(text);
  if (!identity && error) {
    *error = "the setting \"AdapterIds\" must be \"vvvv:pppp\" in hexadecimal, not \"" + text + "\"";
  }
  return identity;
}

bool isAdapterInterface(const platform::HidInterfaceInfo& info, const std::optional<AdapterIdentity>& identity) {
  if (info.usagePage != kAdapterUsagePage || info.usage != kAdapterUsage) return false;
  // The ids are compared only when they are known; otherwise any interface with the adapter's
  // usage matches.
  if (identity && (info.vendorId != identity->vendorId || info.productId != identity->productId)) return false;
  return true;
}

}  // namespace tovrik::link
