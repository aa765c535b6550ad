#pragma once
// The two downloadable images. The firmware is kept raw (0x20000 bytes) and sent as the LZ77
// stream the client decodes into its 131072-byte buffer; the cheat list is a cheat image with
// two-byte counts, kept and sent unchanged.

#include <cstdint>
#include <string>
#include <vector>

namespace tovrik::server {

inline constexpr size_t kFirmwareSize = 0x20000;

// The LZ77 stream for a raw firmware image; false with `error` set when the image is not
// 0x20000 bytes long.
bool firmwareStream(const std::vector<uint8_t>& raw, std::vector<uint8_t>& stream, std::string& error);

// True when `image` is a whole cheat image (its CRC holds) whose body reads with two-byte counts.
bool checkCheatList(const std::vector<uint8_t>& image, std::string& error);

}  // namespace tovrik::server
