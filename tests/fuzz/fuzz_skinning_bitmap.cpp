// Feeds arbitrary bytes to the skin bitmap reader as a file, then outlines and converts what it
// accepts. A refused file must leave an empty picture; an accepted one must hold exactly the
// pixels its header describes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "skinning/skin_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovrik::skinning::SkinBitmap bitmap;
  if (!bitmap.loadBytes(std::span<const uint8_t>(data, size))) {
    if (!bitmap.empty() || bitmap.size()) std::abort();
    return 0;
  }
  const auto dimensions = bitmap.size();
  if (!dimensions) std::abort();
  if (bitmap.pixels().size() != static_cast<size_t>(dimensions->rowLength) * static_cast<size_t>(dimensions->height)) {
    std::abort();
  }
  // The colour taken from the last bytes of the input, so that the fuzzer can hit the palette.
  const uint32_t colour = size >= 4 ? (data[size - 1] | data[size - 2] << 8 | data[size - 3] << 16) : 0;
  for (uint32_t c : {colour, 0u, 0xFF00FFu}) {
    bitmap.buildOutline(c);
    for (const auto& r : bitmap.outline()) {
      if (r.x0 < 0 || r.x0 >= r.x1 || r.x1 > dimensions->width || r.y0 < 0 || r.y1 != r.y0 + 1 ||
          r.y1 > dimensions->height) {
        std::abort();
      }
    }
  }
  if (bitmap.argbPixels().size() != static_cast<size_t>(dimensions->width) * static_cast<size_t>(dimensions->height)) {
    std::abort();
  }
  return 0;
}
