// A small window that drags the files named on its command line: a press in it starts a drag of
// their addresses (text/uri-list), as a file manager does. The tests drop files on the program
// with it, since xdotool cannot start a drag of its own.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {

class DragSource final : public QLabel {
 public:
  explicit DragSource(QList<QUrl> urls) : QLabel(QStringLiteral("drag me")), urls_(std::move(urls)) {
    setWindowTitle(QStringLiteral("Tovrik drag source"));
    setFixedSize(120, 60);
    setAlignment(Qt::AlignCenter);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(urls_);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
  }

 private:
  QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (const QString& file : QApplication::arguments().mid(1)) urls.push_back(QUrl::fromLocalFile(file));
  DragSource source(urls);
  source.move(800, 600);
  source.show();
  return QApplication::exec();
}
