/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Each unpaired surrogate becomes
 * U+FFFD, as does every invalid lead byte and every cut-off, overlong, surrogate or out-of-range
 * UTF-8 sequence.
 */
#include "platform/com/utf16.h"

namespace tovrik::text {
namespace {

void appendUtf8(std::string& out, char32_t c) {
  // Branches by code point size: 1, 2, 3 or 4 bytes for values below 0x80, below 0x800, below
  // 0x10000, and above.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Example: 0x1F600 - 0x10000 = 0xF600 gives the high unit 0xD83D and the low unit 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string utf16ToUtf8(std::u16string_view units) {
  std::string out;
  // Reserves one byte per unit, the least each unit needs.
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate followed by a low one makes one code point; the pair D83D DE00 gives
    // 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (units[i + 1] - 0xDC00)));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, minimum = 0x10000;
    } else {
      appendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    for (; j < i + 1 + static_cast<size_t>(extra); ++j) {
      if (j >= utf8.size() || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) break;
      c = (c << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
    }
    // minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (j != i + 1 + static_cast<size_t>(extra) || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      appendUtf16(out, kReplacement);
      // Resumes after the continuation bytes already read: a cut-off E2 82 at the end yields one
      // U+FFFD and moves past both bytes.
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    appendUtf16(out, c);
    i = j;
  }
  return out;
}

}  // namespace tovrik::text
