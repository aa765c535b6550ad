#pragma once
// Builds bitmap files in memory for the skin tests: any depth, palette, row order and header.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "skinning/skin_bitmap.h"

namespace tovrik::skinning::testing {

struct BmpShape {
  BmpShape(int32_t w, int32_t h, uint16_t bits, std::vector<PaletteEntry> entries = {}, uint32_t used = 0,
          uint32_t compressionKind = 0)
      : width(w), height(h), bitsPerPixel(bits), palette(std::move(entries)), coloursUsed(used),
        compression(compressionKind) {}
  int32_t width = 1;
  int32_t height = 1;  // negative: rows stored top first
  uint16_t bitsPerPixel = 24;
  std::vector<PaletteEntry> palette;  // written right behind the header
  uint32_t coloursUsed = 0;
  uint32_t compression = 0;
  uint32_t headerSize = 40;     // the value written into the header's size field
  uint32_t extraHeaderBytes = 0;  // bytes written between the 40-byte header and the palette
  uint32_t pixelOffset = 0;     // written into the file header; 0: the true offset
};

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// `rowsFromTop`: the pixel bytes of each row, top row first, without padding.
inline std::vector<uint8_t> makeBmp(const BmpShape& shape, const std::vector<std::vector<uint8_t>>& rowsFromTop) {
  const uint32_t rowLength = ((static_cast<uint32_t>(shape.width) * shape.bitsPerPixel) / 8 + 3) & ~3u;
  const uint32_t headerBytes = 14 + 40 + shape.extraHeaderBytes + static_cast<uint32_t>(shape.palette.size()) * 4;
  std::vector<uint8_t> out{'B', 'M'};
  put32(out, headerBytes + rowLength * static_cast<uint32_t>(rowsFromTop.size()));
  put32(out, 0);
  put32(out, shape.pixelOffset ? shape.pixelOffset : headerBytes);
  put32(out, shape.headerSize);
  put32(out, static_cast<uint32_t>(shape.width));
  put32(out, static_cast<uint32_t>(shape.height));
  put16(out, 1);
  put16(out, shape.bitsPerPixel);
  put32(out, shape.compression);
  put32(out, 0);
  put32(out, 2835);
  put32(out, 2835);
  put32(out, shape.coloursUsed);
  put32(out, 0);
  out.insert(out.end(), shape.extraHeaderBytes, 0);
  for (const PaletteEntry& e : shape.palette) {
    out.insert(out.end(), {e.blue, e.green, e.red, e.reserved});
  }
  std::vector<std::vector<uint8_t>> stored = rowsFromTop;
  if (shape.height > 0) stored.assign(rowsFromTop.rbegin(), rowsFromTop.rend());
  for (std::vector<uint8_t> row : stored) {
    row.resize(rowLength, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// A plain 24-bit picture of one colour (bytes blue, green, red).
inline std::vector<uint8_t> solidBmp(int32_t width, int32_t height, uint8_t blue = 0x40, uint8_t green = 0x80,
                                     uint8_t red = 0xC0) {
  std::vector<uint8_t> row;
  for (int32_t x = 0; x < width; ++x) row.insert(row.end(), {blue, green, red});
  return makeBmp(BmpShape{width, height, 24},
                 std::vector<std::vector<uint8_t>>(static_cast<size_t>(height), row));
}

}  // namespace tovrik::skinning::testing
