/*
 * Allocates, frees and measures strings laid out as a 32-bit byte count, then the UTF-16 units,
 * then a NUL unit, handing out a pointer to the first unit; freeing and measuring step back four
 * bytes to reach the prefix.
 */
#include "platform/com/bstring.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace tovrik::com {

BString allocBStringOfLength(size_t units) {
  // Keeps the byte count, with prefix and terminator added, within 32 bits.
  if (units > (std::numeric_limits<uint32_t>::max() - 8) / 2) return nullptr;
  const size_t bytes = units * sizeof(char16_t);
  // The prefix takes 4 bytes; allocating in units of char16_t keeps the text aligned.
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  // Example: three units take a 12-byte block (4 + 6 + 2), the prefix holds 6, and bstringLength
  // gives 6 / 2 = 3.
  const auto prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* text = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  text[units] = u'\0';
  return text;
}

BString allocBString(std::u16string_view text) {
  const BString made = allocBStringOfLength(text.size());
  if (made && !text.empty()) std::memcpy(made, text.data(), text.size() * sizeof(char16_t));
  return made;
}

void freeBString(BString text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t bstringLength(const char16_t* text) {
  if (!text) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

// Stops at the first NUL, so it can be shorter than bstringLength for text with an embedded NUL.
size_t wideLength(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace tovrik::com
