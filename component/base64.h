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

// Decodes `length` bytes of `text`, skipping every byte outside the alphabet ('=', line breaks,
// spaces, NUL bytes alike); a trailing group of 2 or 3 characters gives 1 or 2 bytes, a single
// leftover character nothing. Writes at most `capacity` bytes into `out` and gives the count
// written in `written`. Damaged text decodes to wrong bytes, not to an error.
bool Base64Decode(const uint8_t* text, size_t length, uint8_t* out, size_t capacity, size_t& written);

// The component keeps the encoded text as UTF-16; it is decoded byte by byte over the units'
// low and high bytes in turn.
bool Base64Decode(std::u16string_view text, uint8_t* out, size_t capacity, size_t& written);

}  // namespace tovrik::vestrel
