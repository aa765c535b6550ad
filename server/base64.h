#pragma once
// Standard base64 (RFC 4648, "=" padding, no line breaks) for the binary element of replies and
// submissions: libsodium's coder, which the server links for its password hashes.

#include <sodium.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::server {

inline std::string base64Encode(std::span<const uint8_t> bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

// Decodes the alphabet characters of `text`, skipping white space and trailing padding; false
// for any other character, for padding before the end, or for a dangling single character.
inline bool base64Decode(std::string_view text, std::vector<uint8_t>& bytes) {
  // The padding is taken off first, so that a text with or without it decodes alike.
  while (!text.empty() && std::string_view("= \t\r\n").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  bytes.resize(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    bytes.clear();
    return false;
  }
  bytes.resize(length);
  return true;
}

}  // namespace tovrik::server
