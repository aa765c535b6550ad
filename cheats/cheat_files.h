#pragma once
// CheatFiles: the two cheat lists that live in files, both cheat images with two-byte counts.
//   PC cheat database  data root + "\cheats\pccheats.fcd"    PC list, with placeholder rows
//   web cache          data root + "\webcache\webcheats.fcd" web list, without them
// A file is always one complete image, replaced atomically: a failed write leaves the old file
// as it was. A list that fails to load keeps the rows it had.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "cheats/cheat_database.h"

namespace tovrik::platform {
class ListView;
class Ui;
}  // namespace tovrik::platform

namespace tovrik::cheats {

inline constexpr std::string_view kPcDatabaseFile = "\\cheats\\pccheats.fcd";
inline constexpr std::string_view kWebCacheFile = "\\webcache\\webcheats.fcd";

inline constexpr std::string_view kOpenPcDatabaseFailed = "Unable to open PC database";
inline constexpr std::string_view kSavePcDatabaseFailed = "Unable to save PC database";
inline constexpr std::string_view kOpenWebCacheFailed = "Unable to open cached web database";
// A PC database that exists but cannot be read is moved aside under this suffix before anything
// new is written in its place.
inline constexpr std::string_view kDamagedSuffix = ".damaged";
inline constexpr int kMostDamagedCopies = 100;

class CheatFiles {
 public:
  CheatFiles(std::filesystem::path dataRoot, platform::Ui& ui, CheatDatabase& pcList, platform::ListView& pcPane,
             CheatDatabase& webList);

  // Reads one image file into `list` and fills `listControl` from it. False, with the list as
  // it was, when the file cannot be read, is empty, fails its CRC or cannot be unpacked.
  static bool load(const std::filesystem::path& path, CheatDatabase& list, platform::ListView& listControl,
                   bool withPlaceholders);

  // Loads the PC list (telling the user when that fails) and shows it in the PC pane. A file
  // that exists but cannot be read is first moved aside (NAME.damaged), and the message says so.
  void openPcDatabase();
  // Writes the PC list to its file; false, after telling the user, when that fails.
  bool savePcDatabase();
  // Loads the web list into the online window's web pane, telling the user when that fails.
  void openWebCache(platform::ListView& webPane);
  // Stores a downloaded cheat list as the web cache file, byte for byte.
  bool storeWebCache(std::span<const uint8_t> image);

  std::filesystem::path pcDatabasePath() const;
  std::filesystem::path webCachePath() const;

 private:
  std::filesystem::path dataRoot_;
  platform::Ui& ui_;
  CheatDatabase& pcList_;
  platform::ListView& pcPane_;
  CheatDatabase& webList_;
};

}  // namespace tovrik::cheats
