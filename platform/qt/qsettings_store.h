#pragma once
// The real settings store over QSettings: on Linux the INI file ~/.config/Kelvane/Tovrik.conf
// (or a file named with --settings), on Windows the registry key Software\Kelvane\Tovrik;
// values live in the group "Pelgrin SP".

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/settings_store.h"

namespace tovrik::platform {

class QSettingsStore final : public SettingsStore {
 public:
  // The user's own store, or the INI file `file` when given.
  explicit QSettingsStore(std::optional<std::filesystem::path> file = std::nullopt);
  ~QSettingsStore() override;

  std::string get(std::string_view name, std::string_view fallback = {}) const override;
  bool contains(std::string_view name) const override;
  bool put(std::string_view name, std::string_view value) override;
  bool remove(std::string_view name) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrik::platform
