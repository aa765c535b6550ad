#pragma once
// The name cleaner for names the user types and for group and save names that become file
// names. Byte by byte: '"', every byte below 0x20, every byte from 0x7F up and the characters
// ' * , . / : ; < = > \ ^ ` | become '_'; a space becomes '_' unless keepSpace; '~' becomes '_'
// unless keepTilde; everything else stays.

#include <string>

namespace tovrik::app {

void cleanName(std::string& text, bool keepSpace, bool keepTilde);

inline std::string cleanedName(std::string text, bool keepSpace, bool keepTilde) {
  cleanName(text, keepSpace, keepTilde);
  return text;
}

}  // namespace tovrik::app
