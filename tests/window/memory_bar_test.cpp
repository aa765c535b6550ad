/*
 * Checks the two layout helpers of the memory bar against tables of rectangles and readings.
 * memoryBarDrawing turns a reading into a clamped percent, a count of rows filled from the bottom,
 * the source and destination tops used to copy that strip, and a label with one character per
 * line. memoryBarTextTop centres a label of a given height in the bar.
 */
#include "window/memory_bar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tovrik::window {
namespace {

using skinning::SkinRect;

TEST(MemoryBarDrawing, FillsTheBarFromTheBottomByTheClampedPercent) {
  constexpr SkinRect kTall{600, 50, 616, 300};  // height 250
  constexpr SkinRect kOdd{0, 10, 16, 43};       // height 33
  struct Case {
    SkinRect rect;
    uint32_t reported;
    uint32_t percent;
    int32_t filledRows;
    int32_t sourceTop;
    int32_t destinationTop;
    std::string text;
  };
  // Each row traces integer maths: for kTall at 37, 250 × 37 / 100 = 92 rows, so the copy starts
  // 250 − 92 = 158 rows into the source and at 300 − 92 = 208 on screen; readings above 100 count
  // as 100 and a bar without positive height fills nothing.
  const Case cases[] = {
      {kTall, 0, 0, 0, 250, 300, "0\n \n%\n"},
      {kTall, 37, 37, 92, 158, 208, "3\n7\n \n%\n"},  // 92.5 rows truncate
      {kTall, 100, 100, 250, 0, 50, "1\n0\n0\n \n%\n"},
      {kTall, 101, 100, 250, 0, 50, "1\n0\n0\n \n%\n"},
      {kTall, 0xFFFFFFFF, 100, 250, 0, 50, "1\n0\n0\n \n%\n"},
      {kOdd, 0, 0, 0, 33, 43, "0\n \n%\n"},
      {kOdd, 37, 37, 12, 21, 31, "3\n7\n \n%\n"},
      {kOdd, 100, 100, 33, 0, 10, "1\n0\n0\n \n%\n"},
      {kOdd, 101, 100, 33, 0, 10, "1\n0\n0\n \n%\n"},
      {kOdd, 0xFFFFFFFF, 100, 33, 0, 10, "1\n0\n0\n \n%\n"},
      {SkinRect{0, 20, 16, 20}, 50, 50, 0, 0, 20, "5\n0\n \n%\n"},  // no height
      {SkinRect{0, 30, 16, 20}, 50, 50, 0, 0, 20, "5\n0\n \n%\n"},  // upside down: no negative rows
  };
  for (const Case& c : cases) {
    const MemoryBarDrawing d = memoryBarDrawing(c.rect, c.reported);
    SCOPED_TRACE(::testing::Message() << "height " << c.rect.height() << ", reported " << c.reported);
    EXPECT_EQ(d.percent, c.percent);
    EXPECT_EQ(d.filledRows, c.filledRows);
    EXPECT_EQ(d.sourceTop, c.sourceTop);
    EXPECT_EQ(d.destinationTop, c.destinationTop);
    EXPECT_EQ(d.text, c.text);
  }
}

TEST(MemoryBarTextTop, CentresTheTextTruncatingTowardZero) {
  struct Case {
    SkinRect rect;
    int32_t textHeight;
    int32_t top;
  };
  // The top is the rect's top plus (height − textHeight) / 2 with C++ division, e.g. 100 + (250 −
  // 300) / 2 = 75.
  const Case cases[] = {
      {{0, 100, 16, 350}, 50, 200},   // 200 spare rows
      {{0, 100, 16, 350}, 51, 199},   // 199 / 2
      {{0, 100, 16, 350}, 250, 100},  // fits exactly
      {{0, 100, 16, 350}, 251, 100},  // -1 / 2 is 0, not -1
      {{0, 100, 16, 350}, 300, 75},   // taller than the bar
      {{0, 0, 16, 10}, 13, -1},       // -3 / 2 is -1, not -2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(memoryBarTextTop(c.rect, c.textHeight), c.top) << "height " << c.rect.height() << ", text " << c.textHeight;
  }
}

}  // namespace
}  // namespace tovrik::window
