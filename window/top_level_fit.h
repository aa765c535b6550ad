#pragma once
// The one top-level window and the screen: its size (the main picture with the room the panel
// slides into), the scale it is drawn at, and where it sits. A window larger than the screen's
// available area is drawn whole at the largest scale that fits and placed inside the area; one
// that fits keeps its skin's size and place.

#include "skinning/skin_geometry.h"

namespace tovrik::window {

struct TopLevelLayout {
  skinning::SkinSize size;         // the main picture and the panel at both ends of its slide
  skinning::SkinPoint faceOrigin;  // where the main picture's top-left sits in the top-level
};
TopLevelLayout topLevelLayout(const skinning::SkinGeometry& skin);

// The scale the whole top-level is drawn at: `scale` (the desktop's) when `window` fits the
// `available` area (both in pixels at `scale`), else the largest smaller one at which it fits,
// rounded down to hundredths so that rounding never leaves it a pixel too large.
double fittingScale(skinning::SkinSize window, skinning::SkinSize available, double scale);

// The top-left the window takes: `place` when the window lies inside `available` there, else
// the nearest one inside (the area's top-left corner for a window larger than the area).
skinning::SkinPoint placeInside(skinning::SkinPoint place, skinning::SkinSize window,
                                const skinning::SkinRect& available);

}  // namespace tovrik::window
