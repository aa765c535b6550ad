/*
 * Shows a frameless modal dialog: the skin picture is drawn in full, and a timer repaints only the
 * list rectangle. Each paint asks the scroller for line offsets, redraws the picture band behind
 * each line, then draws the line with a shadow. A press inside the list accepts the dialog.
 */
#include "shell/about_box.h"

#include <QMouseEvent>
#include <QPainter>

#include "shell/qt_text.h"
#include "shell/skin_widgets.h"
#include "skinning/skin_geometry.h"

namespace tovrik::shell {
namespace {

// Used when the picture fails to load, for both the list geometry and the window's size.
constexpr QSize kFallbackSize(360, 240);

// Called in the initialiser list with the loaded picture_, and scroller_ is then built from
// list_'s height, so these members rely on their declared order.
QRect listRect(const QImage& picture) {
  const QSize size = picture.isNull() ? kFallbackSize : picture.size();
  const auto r = window::aboutListRect({size.width(), size.height()});
  return QRect(r.left, r.top, r.width(), r.height());
}

}  // namespace

AboutBox::AboutBox(QWidget* parent, const std::filesystem::path& picture)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      picture_(loadSkinImage(picture)),
      list_(listRect(picture_)),
      scroller_(list_.height()) {
  setWindowTitle(QStringLiteral("About Tovrik"));
  setModal(true);
  setFixedSize(picture_.isNull() ? kFallbackSize : picture_.size());
  const QRegion outline = loadSkinOutline(picture, skinning::kAboutTransparentColour);
  // With an empty outline no mask is set, and the whole rectangle shows.
  if (!outline.isEmpty()) setMask(outline);
  timer_.setInterval(window::kAboutTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] { update(list_); });
  timer_.start();
}

void AboutBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
  painter.setClipRect(list_);
  const std::vector<int> ys = scroller_.draw();
  for (size_t i = 0; i < ys.size() && i < window::kAboutLines.size(); ++i) {
    const int y = ys[i];
    // The band of the picture behind this line is copied back under it before the text is drawn
    // over it.
    const auto band = window::AboutScroller::bandBehind(y, list_.width());
    painter.drawImage(QPoint(list_.left(), list_.top() + y), picture_,
                      QRect(band.left, band.top, band.width(), band.height()));
    const QString line = toQt(window::aboutLine(i, TOVRIK_VERSION));
    const QRect where(list_.left() + window::kAboutLineX, list_.top() + y, list_.width(), window::kAboutLineSpacing);
    painter.setPen(Qt::black);
    // Black one pixel down and right, then white one pixel up, gives the lines a shadow.
    painter.drawText(where.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, line);
    painter.setPen(Qt::white);
    painter.drawText(where.translated(0, -1), Qt::AlignLeft | Qt::AlignVCenter, line);
  }
}

void AboutBox::mousePressEvent(QMouseEvent* event) {
  if (list_.contains(event->position().toPoint())) {
    accept();
    return;
  }
  // A press outside the list gets the dialog's default handling.
  QDialog::mousePressEvent(event);
}

}  // namespace tovrik::shell
