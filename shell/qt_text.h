#pragma once
// The program's 8-bit text (Windows-1252 bytes) to and from Qt's strings, through the one table
// the whole program shares.

#include <QString>
#include <string>
#include <string_view>

#include "platform/com/windows1252.h"

namespace tovrik::shell {

inline QString toQt(std::string_view bytes) { return QString::fromStdString(text::toUtf8(bytes)); }

// Characters the code page cannot hold become '?'.
inline std::string fromQt(const QString& text) {
  std::string bytes;
  const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  text::narrow(units, bytes);
  return bytes;
}

}  // namespace tovrik::shell
