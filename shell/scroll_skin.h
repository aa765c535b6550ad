#pragma once
// A list's vertical scroll bar drawn with the skin's pictures: the arrows at both ends, the track
// between them and the thumb, placed by the skinned scroll bar's arithmetic. It still scrolls as
// Qt's own does; it only draws differently.

#include <QImage>
#include <QScrollBar>

#include "skinning/skin_geometry.h"

namespace tovrik::shell {

class SkinScrollBar final : public QScrollBar {
 public:
  SkinScrollBar(QWidget* parent, const skinning::ScrollBarSkinFiles& files);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage track_;
  QImage up_;
  QImage down_;
  QImage thumb_;
};

}  // namespace tovrik::shell
