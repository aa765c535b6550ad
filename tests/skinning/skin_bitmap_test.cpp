/*
 * Checks how SkinBitmap reads bitmap bytes built by makeBmp and how it turns non-transparent
 * pixels into outline rectangles. One table of depth cases drives the same 5 x 2 picture through
 * 8, 16, 24 and 32 bits, checking size, row length, palette, ARGB pixels and outline, and then
 * again with the rows stored top first. Further tests pin the transparent-colour rules for
 * palettes and 32-bit pixels, where pixel data is taken from, what a refused file leaves behind,
 * and that copyPixels and loadFile agree with loadBytes.
 */
#include "skinning/skin_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_bytes.h"

namespace tovrik::skinning {
namespace {

using testing::BmpShape;
using testing::makeBmp;
using Rows = std::vector<std::vector<uint8_t>>;

// Every depth with the same 5 x 2 shape: row 0 is T O O T O, row 1 is all opaque, where T is a
// pixel of the transparent colour.
struct DepthCase {
  const char* name;
  uint16_t bits;
  std::vector<PaletteEntry> palette;
  // Bytes of one pixel as stored: a palette index for 8 bits, otherwise the pixel's little-endian
  // bytes.
  std::vector<uint8_t> transparentPixel;
  std::vector<uint8_t> opaquePixel;
  // The value given to buildOutline; it must select transparentPixel and nothing else.
  uint32_t colour;
  // What argbPixels must give for opaquePixel, with alpha 0xFF.
  uint32_t opaqueArgb;
};

// Builds rows top first without padding; makeBmp pads each row and orders the rows.
Rows shapeRows(const DepthCase& c) {
  const auto& t = c.transparentPixel;
  const auto& o = c.opaquePixel;
  std::vector<uint8_t> top, bottom;
  for (const auto* p : {&t, &o, &o, &t, &o}) top.insert(top.end(), p->begin(), p->end());
  for (int i = 0; i < 5; ++i) bottom.insert(bottom.end(), o.begin(), o.end());
  return {top, bottom};
}

const std::vector<DepthCase>& depthCases() {
  // For 8 bits, index 1 is magenta in blue, green, red order, matching 0xFF00FF, and index 2 has
  // blue 0x30, green 0x60, red 0x90, giving 0xFF906030. For 16 bits, bytes 1F 00 must read as
  // 0xFF0000FF.
  static const std::vector<DepthCase> cases = {
      {"8-bit", 8, {{0, 0, 0, 0}, {0xFF, 0x00, 0xFF, 0}, {0x30, 0x60, 0x90, 0}}, {1}, {2}, 0xFF00FF, 0xFF906030},
      {"16-bit", 16, {}, {0x00, 0x7C}, {0x1F, 0x00}, 0x7C00, 0xFF0000FF},
      // Pure red: the bytes 0, 0, 255 in file order (blue, green, red).
      {"24-bit", 24, {}, {0x00, 0x00, 0xFF}, {0x30, 0x60, 0x90}, 0x0000FF, 0xFF906030},
      // The little-endian value of the bytes 11 22 33 00 is 0x00332211.
      {"32-bit", 32, {}, {0x11, 0x22, 0x33, 0x00}, {0x30, 0x60, 0x90, 0x00}, 0x00332211, 0xFF906030},
  };
  return cases;
}

TEST(SkinBitmapDepths, EachDepthReadsItsPixelsAndOutlinesByItsOwnRule) {
  // Row 0, T O O T O, gives runs [1,3) and [4,5); the opaque row 1 gives [0,5). Each rectangle is
  // read as x0, y0, x1, y1 with exclusive ends.
  const std::vector<OutlineRect> expected = {{1, 0, 3, 1}, {4, 0, 5, 1}, {0, 1, 5, 2}};
  for (const DepthCase& c : depthCases()) {
    SCOPED_TRACE(c.name);
    // coloursUsed is the palette size, so 0 for the depths without a palette.
    BmpShape shape{5, 2, c.bits, c.palette, static_cast<uint32_t>(c.palette.size())};
    SkinBitmap bitmap;
    std::string error;
    ASSERT_TRUE(bitmap.loadBytes(makeBmp(shape, shapeRows(c)), &error)) << error;
    const auto size = bitmap.size();
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 5);
    EXPECT_EQ(size->height, 2);
    EXPECT_EQ(size->bitsPerPixel, c.bits);
    // Each row is padded to 4 bytes. For 24 bits, 15 bytes become 16; for 8 bits, 5 become 8; for
    // 16 bits, 10 become 12; for 32 bits, 20 stay 20.
    EXPECT_EQ(size->rowLength, ((5u * c.bits) / 8 + 3) & ~3u);
    // A zero size with a null buffer copies nothing but returns the full byte count, padding
    // included: rowLength times 2 rows.
    EXPECT_EQ(bitmap.copyPixels(0, nullptr), size->rowLength * 2);
    EXPECT_EQ(bitmap.palette().size(), c.palette.size());
    // Every pixel of the bottom row is opaque, so this index works whichever row order argbPixels
    // uses.
    EXPECT_EQ(bitmap.argbPixels().at(5 + 2), c.opaqueArgb);  // bottom row, third pixel

    ASSERT_TRUE(bitmap.buildOutline(c.colour));
    EXPECT_EQ(bitmap.outline(), expected);
  }
}

TEST(SkinBitmapDepths, ThirtyTwoBitPixelsCompareWithRedAndBlueSwapped) {
  // Bytes blue 0x11, green 0x22, red 0x33: the colour number of that pixel is 0x112233, but the
  // comparison uses the pixel's little-endian value 0x332211, reserved byte included.
  const Rows rows = {{0x11, 0x22, 0x33, 0x00, 0x11, 0x22, 0x33, 0x80}};
  SkinBitmap bitmap;
  ASSERT_TRUE(bitmap.loadBytes(makeBmp(BmpShape{2, 1, 32}, rows)));
  // 0x112233 matches neither pixel, so the whole row is one opaque run.
  ASSERT_TRUE(bitmap.buildOutline(0x112233));
  EXPECT_EQ(bitmap.outline(), (std::vector<OutlineRect>{{0, 0, 2, 1}}));
  // Matches only the first pixel, whose reserved byte is 0.
  ASSERT_TRUE(bitmap.buildOutline(0x332211));
  EXPECT_EQ(bitmap.outline(), (std::vector<OutlineRect>{{1, 0, 2, 1}}));
  // The second pixel's reserved byte 0x80 becomes the top byte, so only it is transparent.
  ASSERT_TRUE(bitmap.buildOutline(0x80332211));
  EXPECT_EQ(bitmap.outline(), (std::vector<OutlineRect>{{0, 0, 1, 1}}));
}

TEST(SkinBitmapRows, TopDownFileGivesTheSamePictureAndOutlineAsBottomUp) {
  for (const DepthCase& c : depthCases()) {
    SCOPED_TRACE(c.name);
    BmpShape shape{5, 2, c.bits, c.palette, static_cast<uint32_t>(c.palette.size())};
    SkinBitmap bottomUp, topDown;
    ASSERT_TRUE(bottomUp.loadBytes(makeBmp(shape, shapeRows(c))));
    // The same rows with a negative height: makeBmp now writes them top first.
    shape.height = -2;
    ASSERT_TRUE(topDown.loadBytes(makeBmp(shape, shapeRows(c))));
    EXPECT_TRUE(bottomUp.storedBottomUp());
    EXPECT_FALSE(topDown.storedBottomUp());
    // A top-down file still reports a positive height.
    EXPECT_EQ(topDown.info().height, 2);
    // Equal pixels() means the loader keeps both files in one row order, whatever order the file
    // used.
    EXPECT_EQ(topDown.pixels(), bottomUp.pixels());
    EXPECT_EQ(topDown.argbPixels(), bottomUp.argbPixels());
    bottomUp.buildOutline(c.colour);
    topDown.buildOutline(c.colour);
    EXPECT_EQ(topDown.outline(), bottomUp.outline());
  }
}

TEST(SkinBitmapRows, OutlineRowsCountFromTheTopAndOpenRunsReachTheRightEdge) {
  // 4 x 3, top row first: O T T O / T T T T / O O O O (T = black, O = white).
  const Rows rows = {{1, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
  SkinBitmap bitmap;
  // Index 0 is black and index 1 white, so colour 0 makes index 0 transparent.
  ASSERT_TRUE(bitmap.loadBytes(makeBmp(BmpShape{4, 3, 8, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 2}, rows)));
  ASSERT_TRUE(bitmap.buildOutline(0));
  // The fully transparent row 1 adds no rectangle, and the run ending the top row closes at x 4,
  // the width.
  EXPECT_EQ(bitmap.outline(), (std::vector<OutlineRect>{{0, 0, 1, 1}, {3, 0, 4, 1}, {0, 2, 4, 3}}));
}

TEST(SkinBitmapPalette, EveryExactDuplicateOfTheColourIsTransparent) {
  // Entries 1 and 3 are both magenta; entry 2 is close to it but not equal.
  const std::vector<PaletteEntry> palette = {
      {0x10, 0x10, 0x10, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFE, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}};
  SkinBitmap bitmap;
  ASSERT_TRUE(bitmap.loadBytes(makeBmp(BmpShape{4, 1, 8, palette, 4}, {{0, 1, 2, 3}})));
  ASSERT_TRUE(bitmap.buildOutline(0xFF00FF));
  // Both exact magenta entries are cut; entry 2 stays opaque because an exact match exists.
  EXPECT_EQ(bitmap.outline(), (std::vector<OutlineRect>{{0, 0, 1, 1}, {2, 0, 3, 1}}));
}

TEST(SkinBitmapPalette, WithoutTheExactColourOnlyTheFirstNearestEntryIsTransparent) {
  // The colour is grey 100; entries 1 and 2 are both 10 away in red, entry 3 is further.
  const std::vector<PaletteEntry> palette = {
      {0, 0, 0, 0}, {100, 100, 110, 0}, {100, 100, 90, 0}, {100, 100, 130, 0}};
  SkinBitmap bitmap;
  ASSERT_TRUE(bitmap.loadBytes(makeBmp(BmpShape{4, 1, 8, palette, 4}, {{0, 1, 2, 3}})));
  ASSERT_TRUE(bitmap.buildOutline(0x646464));
  // Entries 1 and 2 tie at distance 10, and only the first is transparent; entry 3 and black entry
  // 0 stay opaque.
  EXPECT_EQ(bitmap.outline(), (std::vector<OutlineRect>{{0, 0, 1, 1}, {2, 0, 4, 1}}));
}

TEST(SkinBitmapPalette, OnlyTheUsedEntriesAreTriedAndAZeroCountMeansAll256) {
  // Two entries used: the nearest of them to pure blue is entry 1 (dark blue); a pixel index
  // beyond the palette is opaque and shows black.
  {
    SkinBitmap bitmap;
    // Palette entries are blue, green, red: entry 0 is green and entry 1 dark blue. Pixel 7 lies
    // past the two used entries.
    ASSERT_TRUE(bitmap.loadBytes(makeBmp(BmpShape{3, 1, 8, {{0, 0xFF, 0, 0}, {0x80, 0, 0, 0}}, 2}, {{0, 1, 7}})));
    EXPECT_EQ(bitmap.palette().size(), 2u);
    ASSERT_TRUE(bitmap.buildOutline(0xFF0000));
    // Entry 1 is cut as the nearest to 0xFF0000; pixels 0 and 2 remain.
    EXPECT_EQ(bitmap.outline(), (std::vector<OutlineRect>{{0, 0, 1, 1}, {2, 0, 3, 1}}));
    // An index past the palette reads as opaque black.
    EXPECT_EQ(bitmap.argbPixels().at(2), 0xFF000000u);
  }
  {
    std::vector<PaletteEntry> palette(256, PaletteEntry{0x20, 0x20, 0x20, 0});
    palette[200] = PaletteEntry{0xFF, 0x00, 0xFF, 0};
    SkinBitmap bitmap;
    // coloursUsed 0 makes the reader take all 256 entries; only entry 200 is magenta, and pixel
    // index 3 is grey.
    ASSERT_TRUE(bitmap.loadBytes(makeBmp(BmpShape{2, 1, 8, palette, 0}, {{200, 3}})));
    EXPECT_EQ(bitmap.palette().size(), 256u);
    ASSERT_TRUE(bitmap.buildOutline(0xFF00FF));
    EXPECT_EQ(bitmap.outline(), (std::vector<OutlineRect>{{1, 0, 2, 1}}));
  }
}

TEST(SkinBitmapReading, PixelsAreTakenRightBehindThePaletteWhateverTheFileHeaderSays) {
  BmpShape shape{2, 1, 24};
  shape.pixelOffset = 0x4000;  // a wrong offset: not consulted
  SkinBitmap bitmap;
  ASSERT_TRUE(bitmap.loadBytes(makeBmp(shape, {{1, 2, 3, 4, 5, 6}})));
  // Bytes 1, 2, 3 are blue, green, red, giving 0xFF030201; they are read from byte 54 despite the
  // header's offset.
  EXPECT_EQ(bitmap.argbPixels(), (std::vector<uint32_t>{0xFF030201, 0xFF060504}));
}

TEST(SkinBitmapReading, ALargerHeaderIsReadAsIfItWereTheFortyByteOne) {
  // The header says 124 bytes and holds them: the reader still takes the pixels after byte 54
  // and keeps the header's size, so the skin check can name the file.
  BmpShape shape{1, 1, 24};
  shape.headerSize = 124;
  shape.extraHeaderBytes = 84;
  SkinBitmap bitmap;
  // The pixel bytes 9, 8, 7 sit after 84 zero bytes. Reading from byte 54 finds zeros, hence
  // black.
  ASSERT_TRUE(bitmap.loadBytes(makeBmp(shape, {{9, 8, 7}})));
  EXPECT_EQ(bitmap.info().size, 124u);
  EXPECT_EQ(bitmap.argbPixels(), (std::vector<uint32_t>{0xFF000000}));
}

TEST(SkinBitmapReading, RefusedFilesLeaveAnEmptyPicture) {
  // Two rows of 3 pixels; each case first loads this, so the checks show a refusal also clears an
  // earlier picture.
  const auto good = makeBmp(BmpShape{2, 2, 24}, {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
  // Header and palette only, no pixel rows.
  const auto withHeader = [](BmpShape shape) { return makeBmp(shape, {}); };
  auto truncatedPixels = good;
  truncatedPixels.pop_back();
  auto badSignature = good;
  badSignature[1] = 'A';
  // Sixteen zeroed entries, enough for a 4-bit palette.
  const auto palette8 = std::vector<PaletteEntry>(16);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each case is refused for its own reason. The reasons: too few bytes, a wrong signature,
  // compression, depths 1, 4, 12 or 64, non-positive or huge dimensions, palette counts above 256
  // or past the file's end, and pixels one byte short.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {'B'}},
      {"no signature", badSignature},
      {"file header only", std::vector<uint8_t>(good.begin(), good.begin() + 14)},
      {"truncated information header", std::vector<uint8_t>(good.begin(), good.begin() + 53)},
      {"compressed", withHeader(BmpShape{2, 2, 8, palette8, 16, 1})},
      {"4 bits", withHeader(BmpShape{2, 2, 4, palette8, 16})},
      {"1 bit", withHeader(BmpShape{2, 2, 1, {}, 2})},
      {"12 bits", withHeader(BmpShape{2, 2, 12})},
      {"64 bits", withHeader(BmpShape{2, 2, 64})},
      {"zero width", withHeader(BmpShape{0, 2, 24})},
      {"negative width", withHeader(BmpShape{-2, 2, 24})},
      {"zero height", withHeader(BmpShape{2, 0, 24})},
      {"most negative height", withHeader(BmpShape{2, INT32_MIN, 24})},
      {"absurd width", withHeader(BmpShape{0x7FFFFFFF, 1, 32})},
      {"absurd height", withHeader(BmpShape{1, -0x7FFFFFFF, 32})},
      {"pixels too large", withHeader(BmpShape{32000, 32000, 32})},
      {"large picture, short file", withHeader(BmpShape{8000, 8000, 32})},
      {"palette of 257 entries", withHeader(BmpShape{2, 2, 8, {}, 257})},
      {"palette of 2^32-1 entries", withHeader(BmpShape{2, 2, 8, {}, 0xFFFFFFFF})},
      {"truncated palette", withHeader(BmpShape{2, 2, 8, palette8, 17})},
      {"truncated pixels", truncatedPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkinBitmap bitmap;
    ASSERT_TRUE(bitmap.loadBytes(good));
    std::string error;
    EXPECT_FALSE(bitmap.loadBytes(c.bytes, &error));
    // Every refusal must leave a non-empty error text.
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(bitmap.empty());
    EXPECT_FALSE(bitmap.size().has_value());
    EXPECT_EQ(bitmap.copyPixels(0, nullptr), 0u);
    EXPECT_FALSE(bitmap.buildOutline(0));
    EXPECT_TRUE(bitmap.outline().empty());
    EXPECT_TRUE(bitmap.argbPixels().empty());
  }
}

TEST(SkinBitmapReading, CopyPixelsNeverWritesMoreThanAskedNorMoreThanThePicture) {
  SkinBitmap bitmap;
  ASSERT_TRUE(bitmap.loadBytes(makeBmp(BmpShape{1, 2, 24}, {{1, 2, 3}, {4, 5, 6}})));
  std::vector<uint8_t> small(3, 0xEE);
  // Only 2 bytes are written, yet the full size comes back: 2 rows of 3 bytes, each padded to 4,
  // make 8.
  EXPECT_EQ(bitmap.copyPixels(2, small.data()), 8u);
  EXPECT_EQ(small, (std::vector<uint8_t>{4, 5, 0xEE}));  // bottom row first
  std::vector<uint8_t> large(12, 0xEE);
  EXPECT_EQ(bitmap.copyPixels(large.size(), large.data()), 8u);
  // The bottom row 4, 5, 6 plus padding comes first, then the top row 1, 2, 3 plus padding; bytes
  // past 8 stay untouched.
  EXPECT_EQ(large, (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(SkinBitmapReading, FilesReadLikeTheirBytes) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "skin_bitmap_files";
  // Clears leftovers from an earlier run.
  std::filesystem::remove_all(folder);
  // Height -2 stores the rows top first, checked through storedBottomUp below.
  const auto bytes = makeBmp(BmpShape{3, -2, 24}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}});
  testing::writeFile(folder / "picture.bmp", bytes);
  SkinBitmap fromFile, fromBytes;
  ASSERT_TRUE(fromFile.loadFile(folder / "picture.bmp"));
  ASSERT_TRUE(fromBytes.loadBytes(bytes));
  EXPECT_EQ(fromFile.pixels(), fromBytes.pixels());
  EXPECT_FALSE(fromFile.storedBottomUp());

  std::string error;
  EXPECT_FALSE(fromFile.loadFile(folder / "missing.bmp", &error));
  EXPECT_EQ(error, "cannot be opened");
  EXPECT_TRUE(fromFile.empty());
  // A folder path is refused as well.
  EXPECT_FALSE(fromFile.loadFile(folder, &error));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tovrik::skinning
