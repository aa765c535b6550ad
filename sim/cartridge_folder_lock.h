#pragma once
// The lock of a virtual cartridge folder, so that the running program and tovrik-cli never
// write the same folder: the file "in-use.lock" in it, held with flock on an open descriptor
// while a CartridgeFolderLock lives. The kernel lets go of it when the descriptor closes, also
// when the holder is killed. The holder writes its name into the file, so that whoever is
// refused the folder can say who has it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovrik::sim {

inline constexpr std::string_view kFolderLockFile = "in-use.lock";

class CartridgeFolderLock {
 public:
  // Takes the folder's lock for `holder`, creating the folder when it is missing. Null with
  // `error` when the folder cannot be used or another holder (another process, or another lock
  // of this one) has it.
  static std::unique_ptr<CartridgeFolderLock> take(const std::filesystem::path& folder, std::string_view holder,
                                                   std::string& error);
  ~CartridgeFolderLock();
  CartridgeFolderLock(const CartridgeFolderLock&) = delete;
  CartridgeFolderLock& operator=(const CartridgeFolderLock&) = delete;

 private:
  explicit CartridgeFolderLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

// The name the holder of the folder's lock wrote ("Tovrik", "tovrik-cli"; empty when it wrote
// none yet), or nothing when no one holds it. Never creates anything.
std::optional<std::string> cartridgeFolderHolder(const std::filesystem::path& folder);

}  // namespace tovrik::sim
