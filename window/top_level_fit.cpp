/*
 * Sizes the top-level to hold the main picture and the panel at both ends of its slide, then fits
 * it to the screen by lowering the scale and clamping its place into the available area.
 */
#include "window/top_level_fit.h"

#include <algorithm>
#include <cmath>

namespace tovrik::window {

TopLevelLayout topLevelLayout(const skinning::SkinGeometry& skin) {
  const skinning::SkinSize client = skin.clientSize;
  const skinning::SkinSize panel = skin.rollout.size;
  const skinning::SkinPoint closed = skin.rollout.closedOffset;
  const skinning::SkinPoint open = skin.rollout.openOffset;
  // Closed x -40, open x 200, panel 300 wide, client 400: left -40 and right 500, so width 540 and
  // face origin x 40.
  const int32_t left = std::min({0, closed.x, open.x});
  const int32_t top = std::min({0, closed.y, open.y});
  const int32_t right = std::max({client.width, closed.x + panel.width, open.x + panel.width});
  const int32_t bottom = std::max({client.height, closed.y + panel.height, open.y + panel.height});
  return {{right - left, bottom - top}, {-left, -top}};
}

double fittingScale(skinning::SkinSize window, skinning::SkinSize available, double scale) {
  if (window.width <= 0 || window.height <= 0 || available.width <= 0 || available.height <= 0) return scale;
  const double fit = std::min(static_cast<double>(available.width) / window.width,
                              static_cast<double>(available.height) / window.height);
  if (fit >= 1.0) return scale;
  // Scale 1.5 at fit 0.77 is 1.155, floored to 1.15.
  return std::floor(scale * fit * 100.0) / 100.0;
}

skinning::SkinPoint placeInside(skinning::SkinPoint place, skinning::SkinSize window,
                                const skinning::SkinRect& available) {
  const auto axis = [](int32_t at, int32_t length, int32_t low, int32_t high) {
    // For a window longer than the area, high - length falls below low, so the max puts it at low.
    return std::max(low, std::min(at, high - length));
  };
  return {axis(place.x, window.width, available.left, available.right),
          axis(place.y, window.height, available.top, available.bottom)};
}

}  // namespace tovrik::window
