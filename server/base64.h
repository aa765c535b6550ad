#pragma once
// Standard base64 (RFC 4648, "=" padding, no line breaks) for the binary element of replies and
// submissions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::server {

std::string base64Encode(std::span<const uint8_t> bytes);
// Decodes the alphabet characters of `text`, skipping white space and trailing padding; false
// for any other character, for padding before the end, or for a dangling single character.
bool base64Decode(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace tovrik::server
