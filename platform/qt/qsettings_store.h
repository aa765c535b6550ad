#pragma once
// The real settings store over QSettings: on Linux the INI file ~/.config/Kelvane/Tovrik.conf
// (or a file named with --settings), on Windows the registry key Software\Kelvane\Tovrik;
// values live in the group "Pelgrin SP".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.h"

namespace tovrik::platform {

// Settings files stay far smaller; a larger one is refused before anything reads it.
inline constexpr uint64_t kSettingsFileLimit = uint64_t{1} << 20;

class QSettingsStore final : public SettingsStore {
 public:
  // The files the store of `file` reads: that file, or the user's own settings file and the
  // ones of the vendor and of the system that Qt reads behind it.
  static std::vector<std::filesystem::path> filesRead(const std::optional<std::filesystem::path>& file);
  // Whether those files can be read like every other user file: each missing, or a regular file
  // of at most kSettingsFileLimit bytes (Qt would wait for ever on a FIFO and read a device or a
  // huge file into memory without end). False with a reason naming the file; nothing is opened,
  // so the check itself never waits. Check before constructing the store, which reads them.
  static bool checkFiles(const std::optional<std::filesystem::path>& file, std::string& error);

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
