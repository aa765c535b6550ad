/*
 * Parses all of a string as one unsigned 32-bit number, decimal or 0x-prefixed hexadecimal.
 */
#include "app/number_text.h"

#include <charconv>

namespace tovrik::app {

bool parseNumber(std::string_view text, uint32_t& value) {
  int base = 10;
  // A bare "0x" stays decimal, so from_chars stops at 'x' and the parse fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace tovrik::app
