#pragma once
// One picture of the skin: a bitmap file read by our own reader, kept as device-independent
// pixels, and turned into an outline (the window shape) by leaving out one colour.
//
// The reader takes uncompressed files of 8, 16, 24 or 32 bits per pixel (8-bit ones with their
// palette), stored bottom row first (positive height) or top row first (negative height). It
// reads the 14-byte file header, then the 40-byte information header, then the palette and the
// pixels directly behind that 40-byte header: the file header's pixel offset is not consulted,
// so a file written with a larger information header is misread (skin check reports such
// files). Whatever the file's row order, the pixels are kept bottom row first.
//
// Transparent colours are 0x00BBGGRR numbers (red in the low byte). For 32-bit pictures a pixel
// is compared by its little-endian 32-bit value, whose bytes in the file are blue, green, red,
// reserved: that value is 0xXXRRGGBB, with red and blue the other way round from the colour
// number and the reserved byte included. Skins rely on this comparison as it stands.
//
// The display copy and the drawing belong to the shell; the outline is handed over as plain
// rectangles, which the shell turns into a window mask.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrik::skinning {

// The 40-byte information header as it stands in the file (little-endian fields).
struct BitmapInfoHeader {
  uint32_t size = 0;          // bytes of the header as written; 40 for the files this reader reads right
  int32_t width = 0;
  int32_t height = 0;         // kept positive once loaded
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;   // 0: uncompressed, the only kind accepted
  uint32_t imageSize = 0;
  int32_t xPixelsPerMetre = 0;
  int32_t yPixelsPerMetre = 0;
  uint32_t coloursUsed = 0;   // palette entries; 0 means 2 to the power of bitsPerPixel
  uint32_t coloursImportant = 0;
};

struct PaletteEntry {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
};

// One rectangle of an outline: the pixels x0 <= x < x1, y0 <= y < y1, top-left origin.
struct OutlineRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  bool operator==(const OutlineRect&) const = default;
};

struct BitmapSize {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rowLength = 0;  // bytes of one stored row, a multiple of 4
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
};

// Limits that keep a hostile file from making the reader allocate absurd amounts: no skin
// picture comes near them.
inline constexpr int32_t kMaxBitmapSide = 32768;
inline constexpr uint64_t kMaxBitmapPixelBytes = 256ull * 1024 * 1024;

class SkinBitmap {
 public:
  // Replaces the picture by the file's contents. False, with the picture left empty and a
  // reason in `error` when given, for a file that cannot be opened or is not accepted.
  bool loadFile(const std::filesystem::path& name, std::string* error = nullptr);
  // The same reading from bytes in memory.
  bool loadBytes(std::span<const uint8_t> bytes, std::string* error = nullptr);
  void clear();

  bool empty() const { return pixels_.empty(); }
  std::optional<BitmapSize> size() const;
  const BitmapInfoHeader& info() const { return info_; }
  const std::vector<PaletteEntry>& palette() const { return palette_; }
  bool storedBottomUp() const { return storedBottomUp_; }
  // The rows, bottom row first, each padded to the row length.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // Bytes the pixels occupy (row length x height); copies min(count, that) bytes when a
  // destination is given.
  size_t copyPixels(size_t count, uint8_t* destination) const;

  // The picture as 0xAARRGGBB values with alpha 0xFF, top row first, for the shell's display
  // copy. 16-bit pixels are read as 5-5-5; an index outside the palette shows black.
  std::vector<uint32_t> argbPixels() const;

  // Builds the outline: every pixel that is not of the transparent colour, as one-pixel-high
  // runs, rows from the top and runs from the left. False (and an empty outline) when the
  // picture is empty.
  bool buildOutline(uint32_t colour);
  const std::vector<OutlineRect>& outline() const { return outline_; }

 private:
  BitmapInfoHeader info_;
  std::vector<PaletteEntry> palette_;
  std::vector<uint8_t> pixels_;
  bool storedBottomUp_ = true;
  std::vector<OutlineRect> outline_;
};

}  // namespace tovrik::skinning
