#pragma once
// The local date and time as text in a fixed form, whatever the locale: the stamp in the names
// of the copies kept before a restore or a firmware update.

#include <string>

namespace tovrik::app {

// The current local time written with `format` (strftime conversions, e.g. "%Y-%m-%d %H%M%S").
std::string localTimeText(const char* format);

}  // namespace tovrik::app
