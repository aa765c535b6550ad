#pragma once
// The About box: the skin's About picture cut to its outline (pure red is transparent), with
// the notice lines scrolling upwards over it; a click on them ends it.

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <filesystem>

#include "window/about_scroller.h"

namespace tovrik::shell {

class AboutBox final : public QDialog {
 public:
  AboutBox(QWidget* parent, const std::filesystem::path& picture);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  QRect list_;
  window::AboutScroller scroller_;
  QTimer timer_;
};

}  // namespace tovrik::shell
