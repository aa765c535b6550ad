#pragma once
// Byte order of multi-byte values: files, images and console memory keep them least significant
// byte first; the cable sends them most significant byte first.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovrik::app {

constexpr uint16_t readLittleWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t readLittleLong(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint32_t readLittleLong(std::span<const uint8_t> bytes, size_t offset) {
  return readLittleLong(bytes.subspan(offset, 4).data());
}

constexpr void writeLittleLong(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr void writeLittleLong(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  writeLittleLong(bytes.subspan(offset, 4).data(), value);
}

constexpr uint32_t readBigLong(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

constexpr void writeBigLong(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

}  // namespace tovrik::app
