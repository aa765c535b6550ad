#pragma once
// The per-user settings: named string values in section "Pelgrin SP" of vendor "Kelvane",
// program "Tovrik". Values are the program's 8-bit (Windows-1252) text.

#include <string>
#include <string_view>

namespace tovrik::platform {

inline constexpr std::string_view kSettingsVendor = "Kelvane";
inline constexpr std::string_view kSettingsProgram = "Tovrik";
inline constexpr std::string_view kSettingsSection = "Pelgrin SP";

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The value, or `fallback` when it is absent.
  virtual std::string get(std::string_view name, std::string_view fallback = {}) const = 0;
  virtual bool contains(std::string_view name) const = 0;
  // False when the store could not be written.
  virtual bool put(std::string_view name, std::string_view value) = 0;
  virtual bool remove(std::string_view name) = 0;
};

}  // namespace tovrik::platform
