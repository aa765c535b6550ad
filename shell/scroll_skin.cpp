/*
 * Paints a skinned vertical scroll bar. Qt's range, page step and value are turned into the list's
 * scroll range, and the skinned layout places the arrows, the track and the thumb in the widget.
 * The images are drawn there, while scrolling itself stays with QScrollBar.
 */
#include "shell/scroll_skin.h"

#include <QPainter>

#include "shell/skin_widgets.h"
#include "window/scroll_skin_geometry.h"

namespace tovrik::shell {
namespace {

QRect toQRect(const skinning::SkinRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

}  // namespace

SkinScrollBar::SkinScrollBar(QWidget* parent, const skinning::ScrollBarSkinFiles& files)
    : QScrollBar(Qt::Vertical, parent),
      track_(loadSkinImage(files.track)),
      up_(loadSkinImage(files.upArrow)),
      down_(loadSkinImage(files.downArrow)),
      thumb_(loadSkinImage(files.thumb)) {}

void SkinScrollBar::paintEvent(QPaintEvent* event) {
  if (up_.isNull() || down_.isNull() || track_.isNull() || thumb_.isNull()) {
    // A skin without its scroll-bar pictures keeps the platform's own.
    QScrollBar::paintEvent(event);
    return;
  }
  const window::ScrollRange range = window::qtToListRange(minimum(), maximum(), pageStep(), value());
  const window::ScrollSkinLayout layout =
      window::scrollSkinLayout({0, 0, width(), height()}, range, up_.height(), down_.height(), thumb_.height());
  // When the layout marks the bar as not shown, nothing at all is drawn, not even Qt's own bar.
  if (!layout.shown) return;
  QPainter painter(this);
  painter.drawImage(toQRect(layout.upArrow), up_);
  painter.drawImage(toQRect(layout.downArrow), down_);
  painter.drawImage(toQRect(layout.track), track_);
  // The thumb picture is repeated at each y the layout gives, clipped to the part of the thumb
  // inside the track, so a last partial copy is cut off.
  painter.setClipRect(toQRect(layout.thumb).intersected(toQRect(layout.track)));
  for (int y : layout.thumbCopies) painter.drawImage(QRect(0, y, width(), thumb_.height()), thumb_);
}

}  // namespace tovrik::shell
