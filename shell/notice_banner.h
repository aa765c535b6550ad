#pragma once
// The passing confirmation drawn inside the window after a command ended well: a dark band with
// one or two lines of text over the window's picture, fully shown for a few seconds, then fading.
// It asks nothing and takes no pointer input; a newer notice replaces the one shown.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string_view>

namespace tovrik::shell {

class NoticeBanner final : public QWidget {
 public:
  // `area` is where the band may lie, in the parent's coordinates: it is centred at its bottom.
  // With `trace` each notice also writes its line to the standard error ("notice: TEXT").
  NoticeBanner(QWidget* parent, QRect area, bool trace);
  // `text` is the program's 8-bit text.
  void showNotice(std::string_view text);
  void setTrace(bool trace) { trace_ = trace; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void tick();

  QRect area_;
  bool trace_;
  QString text_;
  QElapsedTimer shownFor_;
  QTimer timer_;
};

}  // namespace tovrik::shell
