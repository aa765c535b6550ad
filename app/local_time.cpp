/*
 * Formats the current local time with a strftime pattern.
 */
#include "app/local_time.h"

#include <ctime>

namespace tovrik::app {

std::string localTimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  // Text that does not fit in 64 bytes makes strftime return 0, giving an empty string.
  const size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace tovrik::app
