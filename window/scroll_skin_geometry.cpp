#include "window/scroll_skin_geometry.h"

#include <algorithm>

namespace tovrik::window {

ScrollRange qtToListRange(int32_t qtMinimum, int32_t qtMaximum, int32_t pageStep, int32_t value) {
  // Qt's maximum is the last first-row; the list range's is the last row.
  const int32_t page = std::max(pageStep, 0);
  return {qtMinimum, qtMaximum + std::max(page - 1, 0), page, value};
}

ScrollSkinLayout scrollSkinLayout(const skinning::SkinRect& area, const ScrollRange& range, int32_t upArrowHeight,
                                  int32_t downArrowHeight, int32_t thumbPictureHeight) {
  ScrollSkinLayout layout;
  const int64_t span = int64_t{range.max} - range.min;
  if (span < range.page || span <= 0 || range.page <= 0) return layout;
  layout.shown = true;
  skinning::SkinRect r = area;
  layout.upArrow = {r.left, r.top, r.right, r.top + std::max(upArrowHeight, 0)};
  r.top += std::max(upArrowHeight, 0);
  layout.downArrow = {r.left, r.bottom - std::max(downArrowHeight, 0), r.right, r.bottom};
  r.bottom -= std::max(downArrowHeight, 0);
  // A list shorter than its arrows has no room for a track.
  if (r.bottom < r.top) r.bottom = r.top;
  layout.track = r;

  const int64_t height = r.height();
  int64_t thumbHeight = height * range.page / span;
  // The thumb travels the track less its own height, so that at the last position it ends at the
  // track's bottom instead of starting there (and being cut away).
  const int64_t divisor = span + 1 - range.page;
  const int64_t travel = std::max<int64_t>(height - thumbHeight, 0);
  const int64_t position = std::clamp<int64_t>(range.position, 0, std::max<int64_t>(divisor, 0));
  const int64_t offset = divisor > 0 ? position * travel / divisor : 0;
  int64_t top = r.top + offset;
  int64_t bottom = top + thumbHeight;
  if (thumbHeight < kThumbLeast) {
    const int64_t grow = (kThumbLeast - thumbHeight) / 2;
    top -= grow;
    bottom += grow;
    // A grown thumb stays on the track at both ends.
    const int64_t below = std::min<int64_t>(std::max<int64_t>(r.top - top, 0), r.bottom - bottom);
    const int64_t above = std::min<int64_t>(std::max<int64_t>(bottom - r.bottom, 0), top - r.top);
    if (below > 0) {
      top += below;
      bottom += below;
    } else if (above > 0) {
      top -= above;
      bottom -= above;
    }
  }
  layout.thumb = {r.left, static_cast<int32_t>(top), r.right, static_cast<int32_t>(bottom)};
  if (thumbPictureHeight > 0) {
    for (int64_t y = top; y < bottom; y += thumbPictureHeight) layout.thumbCopies.push_back(static_cast<int32_t>(y));
  }
  return layout;
}

}  // namespace tovrik::window
