/*
 * Shows one notice at a time as a dark rounded band, sized to its wrapped bold text and centred at
 * the bottom of its area. showNotice sets the text and geometry and restarts both the elapsed
 * clock and the repaint timer. Each tick either hides the band, once the window's notice rules
 * count it as gone, or asks for a repaint. paintEvent takes its opacity from the same rules for
 * the elapsed time, so a newer notice simply restarts the fade.
 */
#include "shell/notice_banner.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <iostream>

#include "shell/qt_text.h"
#include "window/notice.h"

namespace tovrik::shell {
namespace {

constexpr int kPaddingX = 10;
constexpr int kPaddingY = 6;
constexpr int kMarginBottom = 6;
constexpr int kCornerRadius = 6;

}  // namespace

NoticeBanner::NoticeBanner(QWidget* parent, QRect area, bool trace) : QWidget(parent), area_(area), trace_(trace) {
  setObjectName(QStringLiteral("notice"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  timer_.setInterval(static_cast<int>(window::kNoticeTickMs));
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  hide();
}

void NoticeBanner::showNotice(std::string_view text) {
  if (trace_) {
    std::cerr << text::toUtf8(window::noticeTraceLine(text));
    std::cerr.flush();
  }
  text_ = toQt(text);
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  const QFontMetrics metrics(bold);
  // The wrap width is the area minus the padding, but never under 40 pixels, so a very narrow area
  // still lays the text out; the band's width is then clamped back to the area.
  const int widest = std::max(area_.width() - 2 * kPaddingX, 40);
  // The 1000-pixel height only bounds the measuring; the height returned is that of the wrapped
  // lines.
  const QRect needed = metrics.boundingRect(QRect(0, 0, widest, 1000), Qt::TextWordWrap | Qt::AlignCenter, text_);
  const int w = std::min(needed.width() + 2 * kPaddingX, area_.width());
  const int h = needed.height() + 2 * kPaddingY;
  // For example, an area 300 wide at left 0 with a band 200 wide puts the band at x 50; its bottom
  // edge sits kMarginBottom above the area's bottom.
  setGeometry(area_.left() + (area_.width() - w) / 2, area_.bottom() - kMarginBottom - h, w, h);
  shownFor_.start();
  timer_.start();
  show();
  raise();
  update();
}

void NoticeBanner::tick() {
  const auto elapsed = static_cast<uint32_t>(shownFor_.elapsed());
  // Once the rules call it gone, the timer stops too, so a hidden band costs no more ticks until
  // the next notice.
  if (window::noticeGone(elapsed)) {
    timer_.stop();
    hide();
    return;
  }
  update();
}

void NoticeBanner::paintEvent(QPaintEvent*) {
  const uint8_t opacity = window::noticeOpacity(static_cast<uint32_t>(shownFor_.elapsed()));
  // A fully faded band draws nothing, not even its background.
  if (opacity == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity / 255.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(16, 24, 40, 230));
  painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
  painter.setPen(QColor(255, 255, 255));
  painter.drawText(rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY), Qt::TextWordWrap | Qt::AlignCenter,
                   text_);
}

}  // namespace tovrik::shell
