#pragma once
// The program's 8-bit text is Windows-1252 bytes; the online component's wide text is UTF-16.
// This is the one table that converts between them, as Windows does: every byte widens to a
// UTF-16 unit and narrows back to the same byte (the five bytes Windows-1252 leaves undefined,
// 0x81 0x8D 0x8F 0x90 0x9D, widen to the unit of the same value).

#include <string>
#include <string_view>

namespace tovrik::text {

// The UTF-16 unit of one Windows-1252 byte.
char16_t widenByte(unsigned char byte);

// The byte for one UTF-16 unit; false when Windows-1252 has no byte for it. U+0080 to U+009F
// narrow to the byte of the same value, so that whatever widening produced narrows back.
bool narrowUnit(char16_t unit, unsigned char& byte);

std::u16string widen(std::string_view bytes);

// Narrows every unit; a unit without a byte becomes `replacement` and makes the result false.
bool narrow(std::u16string_view units, std::string& bytes, char replacement = '?');

// Windows-1252 bytes to UTF-8 (for Qt and JSON).
std::string toUtf8(std::string_view bytes);

// UTF-8 to Windows-1252 bytes; false when the text is not valid UTF-8 or holds a character
// that Windows-1252 cannot hold. `bytes` is left empty then.
bool fromUtf8(std::string_view utf8, std::string& bytes);

// UTF-8 to Windows-1252 bytes, every character that Windows-1252 cannot hold written as
// `replacement` (one byte per character); `replaced` tells whether any was. False, with `bytes`
// left empty, only when the text is not valid UTF-8.
bool fromUtf8(std::string_view utf8, std::string& bytes, char replacement, bool& replaced);

}  // namespace tovrik::text
