/*
 * Converts between a code's address and value and its 12-character hexadecimal text, and builds
 * the keys by which game names are ordered. codeText and writeCodeText write upper-case digits,
 * and parseCodeText reads them back in either case, so a text written here parses to the same
 * pair. sortKey lowers names and drops each '~' pair, and compareSortKeys orders the resulting
 * keys byte by byte.
 */
#include "cheats/cheat_row.h"

#include <algorithm>

namespace tovrik::cheats {

void writeCodeText(uint32_t address, uint16_t value, std::span<char, kCodeTextLength> text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Digits are filled from the right, lowest nibble first: address 0x1234 and value 0xAB give
  // "00001234" then "00AB".
  for (int i = 0; i < 8; ++i) text[7 - i] = kDigits[(address >> (4 * i)) & 0xF];
  for (int i = 0; i < 4; ++i) text[11 - i] = kDigits[(value >> (4 * i)) & 0xF];
}

std::string codeText(uint32_t address, uint16_t value) {
  std::string text(kCodeTextLength, '0');
  writeCodeText(address, value, std::span<char, kCodeTextLength>(text.data(), kCodeTextLength));
  return text;
}

namespace {

uint32_t digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void parseCodeText(std::string_view text, uint32_t& address, uint16_t& value) {
  auto digit = [&](size_t i) { return i < text.size() ? digitValue(text[i]) : 0u; };
  address = 0;
  // Characters past the end read as 0, so the text "1234" gives address 0x12340000 and value 0.
  for (size_t i = 0; i < 8; ++i) address = (address << 4) | digit(i);
  uint32_t v = 0;
  for (size_t i = 8; i < kCodeTextLength; ++i) v = (v << 4) | digit(i);
  value = static_cast<uint16_t>(v);
}

std::string sortKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    // Example: "~1Zelda" gives the key "zelda".
    if (name[i] == '~') {
      ++i;  // the '~' and the character after it
      continue;
    }
    key += lowerAscii(name[i]);
  }
  return key;
}

int compareSortKeys(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Bytes compare unsigned, so bytes from 0x80 up sort after ASCII whatever the signedness of
    // char.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace tovrik::cheats
