#pragma once
// Base64 with the standard alphabet and '=' padding, for save and ROM images inside the
// <binary> element of a message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrik::vestrel {

inline constexpr unsigned kBase64NoPadding = 1u << 0;
inline constexpr unsigned kBase64NoLineBreaks = 1u << 1;
inline constexpr size_t kBase64LineLength = 76;

// Encodes `count` bytes. Without kBase64NoLineBreaks a CR LF follows every 76 characters except
// after the last line. Throws std::bad_alloc when the text cannot be allocated.
std::string Base64Encode(const uint8_t* bytes, size_t count, unsigned flags);

// Decodes a text that may arrive in pieces, byte by byte: every byte outside the alphabet is
// skipped; a trailing group of 2 or 3 characters gives 1 or 2 bytes, a single leftover
// character nothing. Writes at most `capacity` bytes into `out`.
class Base64Decoder {
 public:
  Base64Decoder(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void take(uint8_t byte);
  void take(std::string_view bytes) {
    for (const char c : bytes) take(static_cast<uint8_t>(c));
  }
  // Writes the trailing group; the count of bytes written.
  size_t finish();
  // Whether every byte skipped was padding or blank: '=', CR, LF, space, tab or NUL (the zero
  // high bytes of wide text). Any other byte means the text is not base64 at all.
  bool clean() const { return clean_; }

 private:
  void put(uint8_t byte) {
    if (written_ < capacity_) out_[written_++] = byte;
  }

  uint8_t* out_;
  size_t capacity_;
  size_t written_ = 0;
  uint32_t group_ = 0;
  int count_ = 0;
  bool clean_ = true;
};

// Decodes `length` bytes of `text` with Base64Decoder into `out` and gives the count written in
// `written`. False when the text held a byte that is neither base64 nor padding or blank (what
// could be decoded is still written).
bool Base64Decode(const uint8_t* text, size_t length, uint8_t* out, size_t capacity, size_t& written);

// The component keeps the encoded text as UTF-16; it is decoded byte by byte over the units'
// low and high bytes in turn.
bool Base64Decode(std::u16string_view text, uint8_t* out, size_t capacity, size_t& written);

}  // namespace tovrik::vestrel
