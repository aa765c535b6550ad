#pragma once
// CRC-16/IBM-3740 (polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR):
// "123456789" gives 0x29B1. It checks block transfers, save data, cheat images and firmware.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovrik::app {

inline constexpr uint16_t kCrc16Initial = 0xFFFF;

// Continues a CRC over more bytes, so a long buffer can be checked in pieces.
uint16_t crc16Update(uint16_t crc, std::span<const uint8_t> bytes);

inline uint16_t crc16(std::span<const uint8_t> bytes) { return crc16Update(kCrc16Initial, bytes); }

}  // namespace tovrik::app
