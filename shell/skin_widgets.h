#pragma once
// The skin's pictures as Qt images and the controls made only of pictures: the picture button
// (normal and highlighted, or the two-state button's first state), and the frame animation that
// plays a numbered series of pictures over a button. They draw and forward the pointer; the
// window's logic decides what a press does.

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "skinning/skin_bitmap.h"
#include "window/frame_animation_model.h"

namespace tovrik::shell {

// A picture of the skin; a null image when the file cannot be loaded. With a transparent colour
// (0x00BBGGRR) the pixels of that colour become transparent.
QImage loadSkinImage(const std::filesystem::path& file, std::optional<uint32_t> transparentColour = std::nullopt);
// The outline of a picture without the transparent colour, as a region; empty when the file
// cannot be loaded.
QRegion loadSkinOutline(const std::filesystem::path& file, uint32_t transparentColour);
// 0x00BBGGRR to a Qt colour.
QColor skinColour(uint32_t colour);

class PictureButton final : public QWidget {
 public:
  PictureButton(QWidget* parent, int index, QImage normal, QImage highlighted);
  // Told by the window: the pointer is over it, or it is forced lit (the blink).
  std::function<bool(int)> isLit;
  std::function<void(int)> hovered;
  std::function<void(int)> clicked;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int index_;
  QImage normal_;
  QImage highlighted_;
  bool pressed_ = false;
};

class FrameAnimation final : public QWidget {
 public:
  // The frames in number order; a frame that cannot be loaded keeps its place and draws nothing.
  FrameAnimation(QWidget* parent, const std::vector<std::filesystem::path>& frames, uint32_t transparentColour);
  window::FrameAnimationModel& model() { return model_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void tick();

  std::vector<QImage> frames_;
  window::FrameAnimationModel model_;
  QTimer timer_;
};

}  // namespace tovrik::shell
