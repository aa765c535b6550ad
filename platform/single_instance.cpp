#include "platform/single_instance.h"

namespace tovrik::platform {

std::string encodeHandOver(const std::vector<std::filesystem::path>& files) {
  std::string bytes;
  for (const auto& file : files) {
    bytes += file.string();
    bytes += '\0';
  }
  bytes += '\0';
  return bytes;
}

bool decodeHandOver(std::string_view bytes, std::vector<std::filesystem::path>& files, bool& complete) {
  files.clear();
  complete = false;
  if (bytes.size() > kMostHandedBytes) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string_view::npos) return true;  // a path still arriving
    if (end == at) {
      // The end mark: nothing may follow it.
      complete = end + 1 == bytes.size();
      return complete;
    }
    std::filesystem::path file(std::string(bytes.substr(at, end - at)));
    // The two programs may have different working directories.
    if (files.size() == kMostHandedFiles || !file.is_absolute()) return false;
    files.push_back(std::move(file));
    at = end + 1;
  }
  return true;
}

}  // namespace tovrik::platform
