#pragma once
// How the cable adapter is recognised. As a HID interface: usage page 0xFF45, usage 0x6400.
// On the bus (presence scan): its vendor and product ids, device class 0, bcdDevice 0x0441, not
// a hub. The ids come from the setting "AdapterIds" ("vvvv:pppp" in hexadecimal); without it,
// the ids of the HID interface with the adapter's usage are taken. A device with other ids is
// never taken for the adapter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrik::platform {
class SettingsStore;
struct HidInterfaceInfo;
}  // namespace tovrik::platform

namespace tovrik::link {

inline constexpr uint16_t kAdapterUsagePage = 0xFF45;
inline constexpr uint16_t kAdapterUsage = 0x6400;
inline constexpr uint16_t kAdapterBcdDevice = 0x0441;
inline constexpr uint8_t kAdapterDeviceClass = 0;
inline constexpr std::string_view kAdapterIdsSetting = "AdapterIds";

struct AdapterIdentity {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  bool operator==(const AdapterIdentity&) const = default;
};

// "vvvv:pppp", four hexadecimal digits each (either case); nothing else.
std::optional<AdapterIdentity> parseAdapterIds(std::string_view text);
std::string formatAdapterIds(AdapterIdentity identity);  // lower-case "vvvv:pppp"

// The setting "AdapterIds": none when absent; when present but malformed, none and a reason in
// `error`.
std::optional<AdapterIdentity> adapterIdentityFromSettings(const platform::SettingsStore& settings,
                                                           std::string* error = nullptr);

// Whether a HID interface is the adapter: its usage, and its ids when they are known.
bool isAdapterInterface(const platform::HidInterfaceInfo& info, const std::optional<AdapterIdentity>& identity);

}  // namespace tovrik::link
