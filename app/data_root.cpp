#include "app/data_root.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tovrik::app {

std::optional<std::filesystem::path> userDataRoot(const char* xdgDataHome, const char* home) {
  // The desktop's base directory rules pass over a relative value.
  if (xdgDataHome && *xdgDataHome == '/') return std::filesystem::path(xdgDataHome) / "Tovrik";
  if (home && *home == '/') return std::filesystem::path(home) / ".local" / "share" / "Tovrik";
  return std::nullopt;
}

std::optional<std::filesystem::path> userDataRoot() {
  return userDataRoot(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

bool holdsNoFiles(const std::filesystem::path& root) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return !std::filesystem::exists(root, ec);
  // Three levels are enough to see the data folders' contents without walking a large library.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) return false;
    if (it.depth() >= 2) it.disable_recursion_pending();
  }
  return !ec;
}

bool holdsOldLibrary(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder / "saves", ec) ||
         std::filesystem::is_regular_file(folder / "cheats" / "pccheats.fcd", ec);
}

}  // namespace tovrik::app
