/*
 * Reads an uncompressed BMP with 8, 16, 24 or 32 bits per pixel, from memory or from a file, and
 * derives ARGB pixels and an outline of opaque runs. Both loaders clear the bitmap and give
 * readBitmap a ReadAt callback over their source, so every header, palette and size check is
 * shared. readBitmap writes its outputs only after every check passes, so a failed load leaves the
 * bitmap cleared and sets the error text if one was asked for. Pixels are always held bottom-up
 * with rows padded to 4 bytes. argbPixels and buildOutline walk them top-down by indexing from the
 * buffer's end.
 */
#include "skinning/skin_bitmap.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>

#include "app/byte_order.h"

namespace tovrik::skinning {
namespace {

// The 14-byte file header and the 40-byte info header are read together as the first 54 bytes.
constexpr uint64_t kFileHeaderBytes = 14;
constexpr uint64_t kInfoHeaderBytes = 40;
constexpr uint32_t kMaxPaletteEntries = 256;

using app::readLittleLong;
using app::readLittleWord;

// The error pointer may be null for callers that want no text.
void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Reads `count` bytes at `offset` of the file into `destination`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, size_t count, uint8_t* destination)>;

// Reads fixed little-endian offsets of the 40-byte info header. Width and height are signed
// because a negative height marks top-down row order.
BitmapInfoHeader decodeInfo(const uint8_t* p) {
  BitmapInfoHeader info;
  info.size = readLittleLong(p + 0);
  info.width = static_cast<int32_t>(readLittleLong(p + 4));
  info.height = static_cast<int32_t>(readLittleLong(p + 8));
  info.planes = readLittleWord(p + 12);
  info.bitsPerPixel = readLittleWord(p + 14);
  info.compression = readLittleLong(p + 16);
  info.imageSize = readLittleLong(p + 20);
  info.xPixelsPerMetre = static_cast<int32_t>(readLittleLong(p + 24));
  info.yPixelsPerMetre = static_cast<int32_t>(readLittleLong(p + 28));
  info.coloursUsed = readLittleLong(p + 32);
  info.coloursImportant = readLittleLong(p + 36);
  return info;
}

// Bytes per row, rounded up to a multiple of 4. For example, width 3 at 24 bits gives 9 + 3 = 12,
// masked to 12. Width 1 at 24 bits gives 3 + 3 = 6, masked to 4.
uint64_t rowLengthOf(int32_t width, uint16_t bitsPerPixel) {
  return ((static_cast<uint64_t>(width) * bitsPerPixel) / 8 + 3) & ~uint64_t{3};
}

// The whole reading, over any source of bytes of a known size. Every size is checked against
// the source's size before anything is allocated or read.
bool readBitmap(uint64_t fileSize, const ReadAt& readAt, BitmapInfoHeader& info, std::vector<PaletteEntry>& palette,
                std::vector<uint8_t>& pixels, bool& storedBottomUp, std::string* error) {
  uint8_t head[kFileHeaderBytes + kInfoHeaderBytes];
  // The signature is tested on two bytes before the full header, so a short file that is not a
  // bitmap gets the signature error rather than "truncated".
  if (fileSize < 2 || !readAt(0, 2, head) || head[0] != 0x42 || head[1] != 0x4D) {
    setError(error, "not a bitmap file (no \"BM\" signature)");
    return false;
  }
  if (fileSize < sizeof head || !readAt(0, sizeof head, head)) {
    setError(error, "truncated bitmap header");
    return false;
  }
  BitmapInfoHeader header = decodeInfo(head + kFileHeaderBytes);
  // Any compression value other than 0 is refused.
  if (header.compression != 0) {
    setError(error, "compressed bitmap (compression " + std::to_string(header.compression) + ")");
    return false;
  }
  // 1-bit and 4-bit pictures get their own message, apart from other unsupported depths.
  if (header.bitsPerPixel < 8) {
    setError(error, "fewer than 8 bits per pixel (" + std::to_string(header.bitsPerPixel) + ")");
    return false;
  }
  if (header.bitsPerPixel != 8 && header.bitsPerPixel != 16 && header.bitsPerPixel != 24 &&
      header.bitsPerPixel != 32) {
    setError(error, "unsupported " + std::to_string(header.bitsPerPixel) + " bits per pixel");
    return false;
  }
  // These bounds are checked before the negation below, so negating the height cannot overflow. A
  // zero height and a width of zero or less are refused.
  if (header.width <= 0 || header.width > kMaxBitmapSide || header.height == 0 ||
      header.height < -kMaxBitmapSide || header.height > kMaxBitmapSide) {
    setError(error, "bad dimensions " + std::to_string(header.width) + " x " + std::to_string(header.height));
    return false;
  }
  const bool bottomUp = header.height > 0;
  // From here on the height is positive, and the stored info always holds the positive height.
  if (!bottomUp) header.height = -header.height;

  uint64_t offset = kFileHeaderBytes + kInfoHeaderBytes;
  std::vector<PaletteEntry> entries;
  if (header.bitsPerPixel < 16) {
    // Only 8 bits per pixel reaches here. A coloursUsed of 0 means the full 1 << 8 = 256 entries.
    const uint32_t count = header.coloursUsed != 0 ? header.coloursUsed : (1u << header.bitsPerPixel);
    if (count > kMaxPaletteEntries) {
      setError(error, "palette of " + std::to_string(count) + " entries (at most 256)");
      return false;
    }
    // The palette is at most 256 entries of 4 bytes, and the product is taken in 64 bits. The
    // pixels are taken to start right after the palette.
    if (offset + count * 4ull > fileSize) {
      setError(error, "truncated palette");
      return false;
    }
    std::array<uint8_t, kMaxPaletteEntries * 4> raw{};
    if (!readAt(offset, count * 4, raw.data())) {
      setError(error, "truncated palette");
      return false;
    }
    entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      entries[i] = PaletteEntry{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2], raw[i * 4 + 3]};
    }
    offset += count * 4ull;
  }

  const uint64_t rowLength = rowLengthOf(header.width, header.bitsPerPixel);
  const uint64_t height = static_cast<uint64_t>(header.height);
  // The total is bounded by kMaxBitmapPixelBytes and then by the rest of the file, both before the
  // buffer is allocated.
  const uint64_t total = rowLength * height;
  if (total > kMaxBitmapPixelBytes) {
    setError(error, "picture too large (" + std::to_string(total) + " bytes of pixels)");
    return false;
  }
  if (offset + total > fileSize) {
    setError(error, "truncated pixels (" + std::to_string(total) + " bytes needed after the header, " +
                        std::to_string(fileSize - std::min(fileSize, offset)) + " present)");
    return false;
  }
  std::vector<uint8_t> rows(static_cast<size_t>(total));
  // A bottom-up file already has the buffer's row order, so it is read in one piece.
  if (bottomUp) {
    if (!readAt(offset, rows.size(), rows.data())) {
      setError(error, "truncated pixels");
      return false;
    }
  } else {
    // The file's first row is the top one: it goes into the last row of the buffer.
    for (uint64_t r = 0; r < height; ++r) {
      // For height 3, file row 0 goes to buffer row 2 and file row 2 goes to buffer row 0.
      if (!readAt(offset + r * rowLength, static_cast<size_t>(rowLength),
                  rows.data() + (height - 1 - r) * rowLength)) {
        setError(error, "truncated pixels");
        return false;
      }
    }
  }
  // Outputs are assigned only here, after every check and read has succeeded.
  info = header;
  palette = std::move(entries);
  pixels = std::move(rows);
  storedBottomUp = bottomUp;
  return true;
}

}  // namespace

void SkinBitmap::clear() {
  info_ = BitmapInfoHeader{};
  palette_.clear();
  pixels_.clear();
  storedBottomUp_ = true;
  outline_.clear();
}

bool SkinBitmap::loadBytes(std::span<const uint8_t> bytes, std::string* error) {
  clear();
  // Testing offset > size first and then comparing count with size - offset avoids overflowing
  // offset + count.
  const ReadAt readAt = [bytes](uint64_t offset, size_t count, uint8_t* destination) {
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    if (count != 0) std::memcpy(destination, bytes.data() + offset, count);
    return true;
  };
  return readBitmap(bytes.size(), readAt, info_, palette_, pixels_, storedBottomUp_, error);
}

bool SkinBitmap::loadFile(const std::filesystem::path& name, std::string* error) {
  clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    // The exists test separates a path that is present but not a regular file, such as a
    // directory, from one that cannot be reached.
    setError(error, std::filesystem::exists(name, ec) ? "not a file" : "cannot be opened");
    return false;
  }
  const uint64_t fileSize = std::filesystem::file_size(name, ec);
  if (ec) {
    setError(error, "cannot be opened");
    return false;
  }
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) {
    setError(error, "cannot be opened");
    return false;
  }
  const ReadAt readAt = [file](uint64_t offset, size_t count, uint8_t* destination) {
    // fseek takes a long, so an offset beyond that range fails the read instead of being
    // truncated. The file is closed after readBitmap whether or not it succeeded.
    if (offset > static_cast<uint64_t>(std::numeric_limits<long>::max())) return false;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(destination, 1, count, file) == count;
  };
  const bool ok = readBitmap(fileSize, readAt, info_, palette_, pixels_, storedBottomUp_, error);
  std::fclose(file);
  return ok;
}

// The row length reported is the padded one, and the height is the positive one.
std::optional<BitmapSize> SkinBitmap::size() const {
  if (empty()) return std::nullopt;
  return BitmapSize{info_.width, info_.height, static_cast<uint32_t>(rowLengthOf(info_.width, info_.bitsPerPixel)),
                    info_.planes, info_.bitsPerPixel};
}

// Copies at most count bytes and always returns the full pixel size, so a null destination just
// asks for the size.
size_t SkinBitmap::copyPixels(size_t count, uint8_t* destination) const {
  if (destination && !pixels_.empty()) std::memcpy(destination, pixels_.data(), std::min(count, pixels_.size()));
  return pixels_.size();
}

// Output row 0 is the top of the picture. 8-bit indices beyond the palette become black, and alpha
// is always 0xFF.
std::vector<uint32_t> SkinBitmap::argbPixels() const {
  std::vector<uint32_t> out;
  if (empty()) return out;
  const size_t width = static_cast<size_t>(info_.width);
  const size_t height = static_cast<size_t>(info_.height);
  const size_t rowLength = static_cast<size_t>(rowLengthOf(info_.width, info_.bitsPerPixel));
  out.resize(width * height);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels_.data() + (height - 1 - y) * rowLength;
    uint32_t* target = out.data() + y * width;
    for (size_t x = 0; x < width; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      switch (info_.bitsPerPixel) {
        case 8: {
          const uint8_t index = row[x];
          if (index < palette_.size()) {
            r = palette_[index].red;
            g = palette_[index].green;
            b = palette_[index].blue;
          }
          break;
        }
        case 16: {
          const uint16_t v = readLittleWord(row + x * 2);
          // 16-bit pixels are read as 5-5-5 and scaled to 0..255. For example, a field of 31 gives
          // 255 and a field of 16 gives 4080 / 31 = 131.
          r = ((v >> 10) & 0x1F) * 255 / 31;
          g = ((v >> 5) & 0x1F) * 255 / 31;
          b = (v & 0x1F) * 255 / 31;
          break;
        }
        default: {
          // The bytes are taken as blue, green, red; the fourth byte of a 32-bit pixel is ignored.
          const size_t step = info_.bitsPerPixel / 8;
          b = row[x * step];
          g = row[x * step + 1];
          r = row[x * step + 2];
          break;
        }
      }
      target[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return out;
}

// Returns false only for an empty bitmap; an all-transparent picture gives an empty outline and
// true.
bool SkinBitmap::buildOutline(uint32_t colour) {
  outline_.clear();
  if (empty()) return false;
  const int32_t width = info_.width;
  const int32_t height = info_.height;
  const size_t rowLength = static_cast<size_t>(rowLengthOf(info_.width, info_.bitsPerPixel));

  // 8 bits: the palette entry nearest to the colour, the first of equally near ones, and every
  // later exact duplicate of the colour are transparent.
  std::array<bool, 256> transparentIndex{};
  if (info_.bitsPerPixel == 8) {
    // For 8 bits the colour's low byte is red and its third byte is blue.
    const int red = static_cast<int>(colour & 0xFF);
    const int green = static_cast<int>((colour >> 8) & 0xFF);
    const int blue = static_cast<int>((colour >> 16) & 0xFF);
    size_t best = 0;
    int bestSum = std::numeric_limits<int>::max();
    for (size_t i = 0; i < palette_.size(); ++i) {
      const int dr = palette_[i].red - red;
      const int dg = palette_[i].green - green;
      const int db = palette_[i].blue - blue;
      const int sum = dr * dr + dg * dg + db * db;
      if (sum < bestSum) {
        bestSum = sum;
        best = i;
      } else if (sum == 0) {
        transparentIndex[i] = true;
      }
    }
    // An empty palette marks no index, so every pixel stays opaque.
    if (!palette_.empty()) transparentIndex[best] = true;
  }

  const auto transparent = [&](const uint8_t* row, int32_t x) {
    switch (info_.bitsPerPixel) {
      case 8:
        return transparentIndex[row[x]];
      case 16:
        // 16-bit and 32-bit pixels are compared with the colour as raw little-endian values.
        return readLittleWord(row + x * 2) == colour;
      case 24: {
        const uint8_t* p = row + x * 3;
        // The first stored byte becomes the highest, so the colour's low byte is matched against
        // the third stored byte.
        return (static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]) == colour;
      }
      default:
        return readLittleLong(row + x * 4) == colour;
    }
  };

  // Each run of opaque pixels in a row becomes a rectangle one row high, ending at the first
  // transparent pixel or at the width. For example, with T O O T O at row y, the rectangles are
  // {1, y, 3, y+1} and {4, y, 5, y+1}.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels_.data() + static_cast<size_t>(height - 1 - y) * rowLength;
    int32_t runStart = -1;
    for (int32_t x = 0; x < width; ++x) {
      if (!transparent(row, x)) {
        if (runStart < 0) runStart = x;
      } else if (runStart >= 0) {
        outline_.push_back(OutlineRect{runStart, y, x, y + 1});
        runStart = -1;
      }
    }
    if (runStart >= 0) outline_.push_back(OutlineRect{runStart, y, width, y + 1});
  }
  return true;
}

}  // namespace tovrik::skinning
