#pragma once
// Dragging rows from one pane to another: the drag state all panes share, what a drop does by
// its source, its target and the view, and the layout of the drag image.
//
// A drag starts on the button-down on a selected row (no movement needed), and ends at the
// drop, at a move without the left button, or at a press that hits no row or an unselected
// one. The selection is taken when the drag starts, since the list may change its selection
// while the button is held.

#include <cstdint>
#include <optional>
#include <vector>

#include "window/window_controls.h"

namespace tovrik::window {

enum class DropAction {
  None,
  CopyToCartridge,      // the copy of button 1, from the PC pane
  CopyToPc,             // the copy of button 2, from the cartridge pane
  CopyWebToPc,          // web cheats into the PC database
  CopyWebToCartridge,   // web cheats into the cartridge's list
  DownloadToPc,         // a web save into the save library
  DownloadToCartridge,  // a web save straight into the console
};

DropAction dropAction(Pane source, Pane target, View view);

class DragModel {
 public:
  // The left button went down on `pane`, on `row` (none: no row there), which is selected or
  // not; `selection` is the pane's selection at that moment. True when a drag began.
  bool press(Pane pane, std::optional<int> row, bool rowSelected, std::vector<int> selection);
  // The pointer moved; without the left button a drag ends.
  void move(bool leftButtonHeld);
  // The drag ends (a drop, or the end of the command that took it).
  void end();

  bool dragging() const { return dragging_; }
  bool armed() const { return armed_; }
  std::optional<Pane> source() const { return dragging_ ? std::optional<Pane>(source_) : std::nullopt; }
  const std::vector<int>& rows() const { return rows_; }

 private:
  bool dragging_ = false;
  bool armed_ = false;
  Pane source_ = Pane::Pc;
  std::vector<int> rows_;
};

// The combined image of several rows: as wide as the widest, as tall as their heights together
// but at most 128 pixels (each row then scaled by 128 / sum), of the first 16 selected rows,
// on pure green, the mask colour.
inline constexpr int kDragImageMostRows = 16;
inline constexpr int kDragImageMostHeight = 128;
inline constexpr uint32_t kDragImageMaskColour = 0x00FF00;

struct DragImageRow {
  int top = 0;
  int height = 0;
};
struct DragImageLayout {
  int width = 0;
  int height = 0;
  std::vector<DragImageRow> rows;
};
// `widths` and `heights` of the selected rows in selection order.
DragImageLayout dragImageLayout(const std::vector<int>& widths, const std::vector<int>& heights);

}  // namespace tovrik::window
