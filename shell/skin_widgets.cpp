/*
 * Turns skin files into Qt images and regions and carries out the two picture-only widgets.
 * loadSkinImage reads a bitmap through SkinBitmap, blanks the key colour and copies the pixels row
 * by row into an ARGB image; loadSkinOutline turns the bitmap's outline runs into a region.
 * PictureButton reports hovers and clicks to its callbacks and asks isLit when it paints.
 * FrameAnimation advances its model on a timer and takes each frame's size.
 */
#include "shell/skin_widgets.h"

#include <QMouseEvent>
#include <QPainter>

namespace tovrik::shell {

QColor skinColour(uint32_t colour) {
  // Red is the low byte: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

QImage loadSkinImage(const std::filesystem::path& file, std::optional<uint32_t> transparentColour) {
  skinning::SkinBitmap bitmap;
  if (file.empty() || !bitmap.loadFile(file)) return {};
  const auto size = bitmap.size();
  if (!size || size->width <= 0 || size->height <= 0) return {};
  std::vector<uint32_t> pixels = bitmap.argbPixels();
  if (transparentColour) {
    // Only the colour bits are compared, so a pixel's alpha does not stop a match; a matching
    // pixel becomes fully transparent, all zero.
    const QRgb key = skinColour(*transparentColour).rgb() & 0x00FFFFFF;
    for (uint32_t& pixel : pixels) {
      if ((pixel & 0x00FFFFFF) == key) pixel = 0;
    }
  }
  QImage image(size->width, size->height, QImage::Format_ARGB32);
  for (int y = 0; y < size->height; ++y) {
    // The pixel vector is packed, width entries per row, and each row is copied into the image
    // through its own scan line.
    std::copy_n(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(size->width), size->width,
                reinterpret_cast<uint32_t*>(image.scanLine(y)));
  }
  return image;
}

QRegion loadSkinOutline(const std::filesystem::path& file, uint32_t transparentColour) {
  skinning::SkinBitmap bitmap;
  if (file.empty() || !bitmap.loadFile(file) || !bitmap.buildOutline(transparentColour)) return {};
  std::vector<QRect> rects;
  rects.reserve(bitmap.outline().size());
  // Each run from x0,y0 to x1,y1 becomes a rectangle of width x1 - x0 and height y1 - y0, its
  // right and bottom edges exclusive.
  for (const auto& r : bitmap.outline()) rects.emplace_back(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  // The runs are one pixel high, rows from the top and runs from the left: the banded order a
  // region is built from in one step.
  QRegion region;
  // With no runs setRects is skipped and the region stays empty.
  if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

PictureButton::PictureButton(QWidget* parent, int index, QImage normal, QImage highlighted)
    : QWidget(parent), index_(index), normal_(std::move(normal)), highlighted_(std::move(highlighted)) {
  setMouseTracking(true);
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!isEnabled()) {
    // A button with nothing to do: its picture without colour, faded.
    painter.setOpacity(0.45);
    painter.drawImage(0, 0, normal_.convertToFormat(QImage::Format_Grayscale8));
    return;
  }
  // Without an isLit handler the button draws its normal picture; a lit button with no highlighted
  // picture does the same.
  const bool lit = isLit && isLit(index_);
  painter.drawImage(0, 0, lit && !highlighted_.isNull() ? highlighted_ : normal_);
}

void PictureButton::mouseMoveEvent(QMouseEvent* event) {
  // Taken here: passed on, the move would reach the window behind, which clears every button.
  event->accept();
  if (hovered) hovered(index_);
}

void PictureButton::enterEvent(QEnterEvent* event) {
  if (hovered) hovered(index_);
  QWidget::enterEvent(event);
}

void PictureButton::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Only a left press arms the button; other presses are taken and do nothing.
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
  // A button acts when it is released over itself, as push buttons do.
  const bool inside = rect().contains(event->position().toPoint());
  // A release outside the button, of another mouse button or with no clicked handler only disarms
  // it.
  if (event->button() == Qt::LeftButton && pressed_ && inside && clicked) {
    pressed_ = false;
    clicked(index_);
    return;
  }
  pressed_ = false;
}

FrameAnimation::FrameAnimation(QWidget* parent, const std::vector<std::filesystem::path>& frames,
                               uint32_t transparentColour)
    : QWidget(parent), model_(static_cast<int>(frames.size())) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  for (const auto& file : frames) frames_.push_back(loadSkinImage(file, transparentColour));
  // The timer runs from construction on; each tick asks the model whether the shown frame changed.
  timer_.setInterval(window::FrameAnimationModel::kTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  timer_.start();
}

void FrameAnimation::tick() {
  if (!model_.tick()) return;
  const QImage& frame = frames_[static_cast<size_t>(model_.frame())];
  // The widget takes the size of each frame as it is shown; a null frame keeps the last size.
  if (!frame.isNull() && frame.size() != size()) resize(frame.size());
  update();
}

void FrameAnimation::paintEvent(QPaintEvent*) {
  const int frame = model_.frame();
  // An index outside the frames list draws nothing.
  if (frame < 0 || frame >= static_cast<int>(frames_.size())) return;
  QPainter painter(this);
  painter.drawImage(0, 0, frames_[static_cast<size_t>(frame)]);
}

}  // namespace tovrik::shell
