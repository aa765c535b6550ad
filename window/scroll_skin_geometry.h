#pragma once
// The skinned scroll bar drawn over a list's own: the arrows at both ends stretched to its
// width, the track between them, and the thumb, which is at least 4 pixels tall.
//
// The arithmetic is that of a scroll range min..max with a page: the thumb is
// R.height * page / (max - min) tall and starts at R.top + position * (R.height - thumb) /
// (max - min + 1 - page), so the last position shows it at the track's bottom. A list whose rows all fit (max - min below the page) shows no skin.
// Qt reports a range that already leaves the last page out (maximum = rows - page); convert
// it with qtToListRange before the arithmetic.

#include <cstdint>
#include <vector>

#include "skinning/skin_geometry.h"

namespace tovrik::window {

struct ScrollRange {
  int32_t min = 0;
  int32_t max = 0;
  int32_t page = 0;
  int32_t position = 0;
};

// Qt's scroll bar (minimum, maximum, page step, value) as the range the arithmetic uses.
ScrollRange qtToListRange(int32_t qtMinimum, int32_t qtMaximum, int32_t pageStep, int32_t value);

inline constexpr int32_t kThumbLeast = 4;

struct ScrollSkinLayout {
  bool shown = false;
  skinning::SkinRect upArrow;
  skinning::SkinRect downArrow;
  skinning::SkinRect track;
  skinning::SkinRect thumb;
  // Where each copy of the thumb picture goes, from the thumb's top down.
  std::vector<int32_t> thumbCopies;
};

// `area` is the skin's rectangle; the arrow and thumb heights are those of their pictures.
ScrollSkinLayout scrollSkinLayout(const skinning::SkinRect& area, const ScrollRange& range, int32_t upArrowHeight,
                                  int32_t downArrowHeight, int32_t thumbPictureHeight);

}  // namespace tovrik::window
