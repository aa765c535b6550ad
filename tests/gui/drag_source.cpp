// A small window for the GUI tests that drags files as a file manager does: a real drag of the
// files' URLs (XDND on X11), started when the left button goes down on it. The test moves the
// pointer and releases the button with real input events, so the drop reaches the program
// through the window system, as a user's would.
//
//   tovrik-drag-source X Y FILE...   the window (titled "Tovrik drag source") at X, Y
//
// It prints "dropped" or "refused" on stdout after each drag, and ends at SIGTERM.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <string>

namespace {

class DragSource final : public QWidget {
 public:
  explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle(QStringLiteral("Tovrik drag source"));
    setFixedSize(120, 80);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x20, 0x60, 0xC0)); }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* data = new QMimeData;
    data->setUrls(urls_);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    std::printf("%s\n", action == Qt::IgnoreAction ? "refused" : "dropped");
    std::fflush(stdout);
  }

 private:
  QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: tovrik-drag-source X Y FILE...\n");
    return 2;
  }
  QList<QUrl> urls;
  for (qsizetype i = 3; i < args.size(); ++i) urls.append(QUrl::fromLocalFile(args[i]));
  DragSource source(urls);
  source.move(args[1].toInt(), args[2].toInt());
  source.show();
  return QApplication::exec();
}
