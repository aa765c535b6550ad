/*
 * Decides what a drop does from its source pane, target pane and view, and keeps the drag state
 * that a press starts and that a move without the left button or end() clears. It also lays out
 * the drag image, stacking the first selected rows' heights and scaling them down to fit the
 * height limit.
 */
#include "window/drag_model.h"

#include <algorithm>
#include <cstdint>

namespace tovrik::window {

DropAction dropAction(Pane source, Pane target, View view) {
  // A drop on its own pane, or on the web pane, does nothing; the PC and cartridge sources ignore
  // the view.
  if (source == target || target == Pane::Web) return DropAction::None;
  switch (source) {
    case Pane::Pc:
      return DropAction::CopyToCartridge;
    case Pane::Cartridge:
      return DropAction::CopyToPc;
    case Pane::Web:
      if (view == View::Save) return target == Pane::Pc ? DropAction::DownloadToPc : DropAction::DownloadToCartridge;
      return target == Pane::Pc ? DropAction::CopyWebToPc : DropAction::CopyWebToCartridge;
  }
  return DropAction::None;
}

bool DragModel::press(Pane pane, std::optional<int> row, bool rowSelected, std::vector<int> selection) {
  // A miss or an unselected row both stops any drag and disarms, so the next press must hit a
  // selected row.
  if (!row || !rowSelected) {
    end();
    armed_ = false;
    return false;
  }
  armed_ = true;
  // The pane stays armed even when no drag begins, because a drag is already running or the
  // selection is empty.
  if (dragging_ || selection.empty()) return false;
  dragging_ = true;
  source_ = pane;
  rows_ = std::move(selection);
  return true;
}

void DragModel::move(bool leftButtonHeld) {
  if (!leftButtonHeld) end();
}

void DragModel::end() {
  dragging_ = false;
  rows_.clear();
}

DragImageLayout dragImageLayout(const std::vector<int>& widths, const std::vector<int>& heights) {
  DragImageLayout layout;
  // Only rows present in both vectors count, up to 16; negative widths and heights count as 0.
  const size_t count = std::min({widths.size(), heights.size(), static_cast<size_t>(kDragImageMostRows)});
  int64_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    layout.width = std::max(layout.width, std::max(widths[i], 0));
    sum += std::max(heights[i], 0);
  }
  const bool scaled = sum > kDragImageMostHeight;
  int top = 0;
  int64_t running = 0;
  for (size_t i = 0; i < count; ++i) {
    // Row edges are scaled from the running total, so the rows fill the 128 pixels exactly.
    running += std::max(heights[i], 0);
    // Example: heights 100 and 100 sum to 200, above 128, so the bottoms are 100*128/200 = 64 and
    // 200*128/200 = 128, giving rows {0,64} and {64,64}.
    const int bottom = scaled ? static_cast<int>(running * kDragImageMostHeight / sum) : static_cast<int>(running);
    layout.rows.push_back({top, bottom - top});
    top = bottom;
  }
  layout.height = top;
  return layout;
}

}  // namespace tovrik::window
