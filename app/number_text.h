#pragma once
// Numbers as the command line and the virtual cartridge's folder write them: C integer
// literals, decimal or 0x hexadecimal, read without a locale.

#include <cstdint>
#include <string_view>

namespace tovrik::app {

// False unless all of `text` is one such number that fits 32 bits.
bool parseNumber(std::string_view text, uint32_t& value);

}  // namespace tovrik::app
