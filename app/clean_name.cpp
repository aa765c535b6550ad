/*
 * Replaces, in place, each byte unfit for a name with '_'.
 */
#include "app/clean_name.h"

#include <string_view>

namespace tovrik::app {

void cleanName(std::string& text, bool keepSpace, bool keepTilde) {
  constexpr std::string_view kReplaced = "\"'*,./:;<=>\\^`|";
  for (char& c : text) {
    // Unsigned, so bytes from 0x80 up compare as large rather than negative.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || kReplaced.find(c) != std::string_view::npos ||
        (c == ' ' && !keepSpace) || (c == '~' && !keepTilde)) {
      c = '_';
    }
  }
}

}  // namespace tovrik::app
