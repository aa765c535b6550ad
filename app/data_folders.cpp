/*
 * Maps backslash path literals to paths under a data root and creates the data folders there.
 */
#include "app/data_folders.h"

#include <string>
#include <system_error>

namespace tovrik::app {

std::filesystem::path systemPath(const std::filesystem::path& root, std::string_view literal) {
  std::string relative(literal);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
  return root / relative;
}

void createDataFolders(const std::filesystem::path& root) {
  for (std::string_view folder : {kSavesFolder, kWebCacheFolder, kCheatsFolder}) {
    std::error_code ignored;
    std::filesystem::create_directory(systemPath(root, folder), ignored);
  }
}

}  // namespace tovrik::app
