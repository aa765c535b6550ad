/*
 * Converts between the single-byte code page and UTF-16 or UTF-8: widenByte maps a byte to its
 * unit, narrowUnit maps back, and the string functions apply them byte by byte or code point by
 * code point. narrow and the four-argument fromUtf8 put a replacement byte where a character has
 * no byte; the two-argument fromUtf8 fails instead.
 */
#include "platform/com/windows1252.h"

#include <array>
#include <cstdint>

namespace tovrik::text {
namespace {

// Bytes 0x80 to 0x9F; the rest of the code page is the same value as its unit.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// Three bytes at most are enough, since every input comes from widenByte and is below 0x10000.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads one UTF-8 sequence at `pos`; false on a malformed, overlong or surrogate sequence.
bool readUtf8(std::string_view s, size_t& pos, char32_t& cp) {
  // Needs pos < s.size(); the only caller loops while that holds.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // Checked before the continuation bytes are read, so a sequence cut off by the end fails instead
  // of reading past it.
  if (s.size() - pos < len) return false;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += len;
  return true;
}

}  // namespace

char16_t widenByte(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

bool narrowUnit(char16_t unit, unsigned char& byte) {
  // Units below 0x100 give the byte of the same value; other units are looked for in the table,
  // giving 0x80 plus their index.
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF) || (unit >= 0x80 && unit <= 0x9F)) {
    byte = static_cast<unsigned char>(unit);
    return true;
  }
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == unit) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

std::u16string widen(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // One unit per byte, so the result has the input's length.
  for (char c : bytes) out.push_back(widenByte(static_cast<unsigned char>(c)));
  return out;
}

// Fills one byte per unit whatever happens; false says only that a replacement was made.
bool narrow(std::u16string_view units, std::string& bytes, char replacement) {
  bool ok = true;
  bytes.clear();
  bytes.reserve(units.size());
  for (char16_t u : units) {
    unsigned char b = 0;
    if (narrowUnit(u, b)) {
      bytes.push_back(static_cast<char>(b));
    } else {
      bytes.push_back(replacement);
      ok = false;
    }
  }
  return ok;
}

std::string toUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendUtf8(out, widenByte(static_cast<unsigned char>(c)));
  return out;
}

bool fromUtf8(std::string_view utf8, std::string& bytes) {
  bool replaced = false;
  if (!fromUtf8(utf8, bytes, '?', replaced)) return false;
  // Any replacement fails the whole conversion and leaves bytes empty; malformed UTF-8 has already
  // left it empty.
  if (replaced) bytes.clear();
  return !replaced;
}

bool fromUtf8(std::string_view utf8, std::string& bytes, char replacement, bool& replaced) {
  bytes.clear();
  replaced = false;
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    if (!readUtf8(utf8, pos, cp)) return false;
    unsigned char b = 0;
    // Code points above 0xFFFF have no byte; without this check the cast would drop their high
    // bits.
    if (cp > 0xFFFF || !narrowUnit(static_cast<char16_t>(cp), b)) {
      b = static_cast<unsigned char>(replacement);
      replaced = true;
    }
    out.push_back(static_cast<char>(b));
  }
  // bytes is assigned only on success, so an early false leaves it cleared.
  bytes = std::move(out);
  return true;
}

}  // namespace tovrik::text
