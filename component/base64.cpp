/*
 * Base64 encoding and decoding with the standard alphabet. Encoding packs each three bytes into
 * four characters, breaking lines with CR LF and padding with '=' unless flags say otherwise.
 * Decoding feeds bytes one at a time to Base64Decoder: it gathers six bits per alphabet character,
 * writes three bytes per four characters, skips other bytes, and records whether those were only
 * padding or blanks. Both Base64Decode overloads run a decoder over the text and then call finish.
 */
#include "component/base64.h"

#include <array>

namespace tovrik::vestrel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit value, or to -1 outside the alphabet, so take tests a byte with one
// lookup.
constexpr std::array<int8_t, 256> makeValues() {
  std::array<int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return values;
}
constexpr std::array<int8_t, 256> kValues = makeValues();

}  // namespace

void Base64Decoder::take(uint8_t byte) {
  const int value = kValues[byte];
  if (value < 0) {
    // Once any other byte is seen, clean_ stays false, yet decoding still goes on.
    clean_ = clean_ && (byte == '=' || byte == '\r' || byte == '\n' || byte == ' ' || byte == '\t' || byte == 0);
    return;
  }
  // After four characters, the low 24 bits of group_ hold three bytes, the first one highest.
  group_ = (group_ << 6) | static_cast<uint32_t>(value);
  if (++count_ == 4) {
    put(static_cast<uint8_t>(group_ >> 16));
    put(static_cast<uint8_t>(group_ >> 8));
    put(static_cast<uint8_t>(group_));
    group_ = 0;
    count_ = 0;
  }
}

size_t Base64Decoder::finish() {
  // k leftover characters carry 6k bits: 2 give one byte, 3 give two.
  if (count_ == 2) {
    // For example, "QQ" gives 16<<6|16 = 0x410; shifted right by 4, that is the one byte 0x41.
    put(static_cast<uint8_t>(group_ >> 4));
  } else if (count_ == 3) {
    put(static_cast<uint8_t>(group_ >> 10));
    put(static_cast<uint8_t>(group_ >> 2));
  }
  count_ = 0;
  return written_;
}

std::string Base64Encode(const uint8_t* bytes, size_t count, unsigned flags) {
  std::string text;
  // For example, a count of 4 gives (4+2)/3*4 = 8 characters, padding included.
  const size_t characters = (count + 2) / 3 * 4;
  const bool breaks = (flags & kBase64NoLineBreaks) == 0;
  text.reserve(characters + (breaks ? characters / kBase64LineLength * 2 : 0));
  size_t onLine = 0;
  auto emit = [&](char c) {
    // The break is written before the 77th character, so the text never ends with CR LF.
    if (breaks && onLine == kBase64LineLength) {
      text += "\r\n";
      onLine = 0;
    }
    text += c;
    ++onLine;
  };
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    emit(kAlphabet[(group >> 18) & 0x3F]);
    emit(kAlphabet[(group >> 12) & 0x3F]);
    emit(kAlphabet[(group >> 6) & 0x3F]);
    emit(kAlphabet[group & 0x3F]);
  }
  const size_t left = count - i;
  if (left > 0) {
    // Missing bytes count as zero; for example, the one byte 0x4D encodes as "TQ==".
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (left == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    emit(kAlphabet[(group >> 18) & 0x3F]);
    emit(kAlphabet[(group >> 12) & 0x3F]);
    if (left == 2) emit(kAlphabet[(group >> 6) & 0x3F]);
    if ((flags & kBase64NoPadding) == 0) {
      emit('=');
      if (left == 1) emit('=');
    }
  }
  return text;
}

bool Base64Decode(const uint8_t* text, size_t length, uint8_t* out, size_t capacity, size_t& written) {
  Base64Decoder decoder(out, capacity);
  for (size_t i = 0; i < length; ++i) decoder.take(text[i]);
  written = decoder.finish();
  return decoder.clean();
}

bool Base64Decode(std::u16string_view text, uint8_t* out, size_t capacity, size_t& written) {
  Base64Decoder decoder(out, capacity);
  for (const char16_t unit : text) {
    // Low byte first; the zero high byte of ASCII units is skipped as NUL.
    decoder.take(static_cast<uint8_t>(unit & 0xFF));
    decoder.take(static_cast<uint8_t>(unit >> 8));
  }
  written = decoder.finish();
  return decoder.clean();
}

}  // namespace tovrik::vestrel
