#include "shell/pane_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "shell/qt_text.h"
#include "shell/scroll_skin.h"

namespace tovrik::shell {
namespace {

constexpr int kStyleRole = Qt::UserRole + 1;
constexpr int kIndentMask = 0x0F;
constexpr int kIconShift = 4;

int indentOf(uint8_t style) { return style & kIndentMask; }
int iconOf(uint8_t style) { return style >> kIconShift; }

// Draws a row: the selection as a translucent band, the icon at its indent, the text after it.
class RowDelegate final : public QStyledItemDelegate {
 public:
  RowDelegate(QObject* parent, const std::array<QPixmap, kListIconCount>* icons, QColor textColour)
      : QStyledItemDelegate(parent), icons_(icons), textColour_(textColour) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const auto style = static_cast<uint8_t>(index.data(kStyleRole).toUInt());
    if (option.state & QStyle::State_Selected) {
      QColor band = option.palette.color(QPalette::Highlight);
      band.setAlpha(150);
      painter->fillRect(option.rect, band);
    }
    int x = option.rect.left();
    if (icons_) {
      x += indentOf(style) * kListIconSize;
      const int icon = iconOf(style);
      if (icon < kListIconCount) {
        painter->drawPixmap(x, option.rect.top() + (option.rect.height() - kListIconSize) / 2, (*icons_)[static_cast<size_t>(icon)]);
      }
      x += kListIconSize + 2;
    }
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.color(QPalette::HighlightedText) : textColour_);
    painter->drawText(QRect(x, option.rect.top(), option.rect.right() - x, option.rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), kListIconSize + 1));
    return size;
  }

 private:
  const std::array<QPixmap, kListIconCount>* icons_;
  QColor textColour_;
};

}  // namespace

int PaneModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PaneModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) return toQt(row.text);
  if (role == kStyleRole) return static_cast<unsigned>(row.style);
  return {};
}

void PaneModel::clearRows() {
  if (!resetting_) {
    beginResetModel();
    resetting_ = true;
    // Ended at the latest when the event loop runs again.
    QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
  }
  rows_.clear();
}

int PaneModel::appendRow(std::string_view text, uint8_t style) {
  const int row = static_cast<int>(rows_.size());
  if (resetting_) {
    rows_.push_back({std::string(text), style});
    return row;
  }
  beginInsertRows({}, row, row);
  rows_.push_back({std::string(text), style});
  endInsertRows();
  return row;
}

void PaneModel::settle() {
  if (!resetting_) return;
  resetting_ = false;
  endResetModel();
}

void PaneModel::setRowText(int row, std::string_view text) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  if (resetting_) {
    rows_[static_cast<size_t>(row)].text = std::string(text);
    return;
  }
  rows_[static_cast<size_t>(row)].text = std::string(text);
  emit dataChanged(index(row), index(row));
}

PaneList::PaneList(QWidget* parent, const std::array<QPixmap, kListIconCount>* icons, QColor textColour,
                   std::optional<window::Pane> pane, const skinning::ScrollBarSkinFiles& scrollBar)
    : QListView(parent), pane_(pane) {
  setVerticalScrollBar(new SkinScrollBar(this, scrollBar));
  setModel(&model_);
  setItemDelegate(new RowDelegate(this, icons, textColour));
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(pane ? QAbstractItemView::ExtendedSelection : QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The window's picture shows through.
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  setMouseTracking(true);
  // Rows are dragged by the window's own rules, never by the view's. The mode goes first:
  // setting it sets the view's acceptDrops as well, which would turn file drops off again.
  setDragDropMode(QAbstractItemView::NoDragDrop);
  // The PC pane takes cheat files, the cartridge pane those and multiboot games; the logic says
  // which files while they are dragged over (acceptsFiles).
  const bool takesDrops = pane == window::Pane::Cartridge || pane == window::Pane::Pc;
  setAcceptDrops(takesDrops);
  viewport()->setAcceptDrops(takesDrops);
}

void PaneList::clear() { model_.clearRows(); }
int PaneList::append(std::string_view text, uint8_t style) { return model_.appendRow(text, style); }
int PaneList::count() const { return static_cast<int>(model_.rows().size()); }
std::string PaneList::text(int row) const {
  return row >= 0 && row < count() ? model_.rows()[static_cast<size_t>(row)].text : std::string();
}
uint8_t PaneList::style(int row) const {
  return row >= 0 && row < count() ? model_.rows()[static_cast<size_t>(row)].style : 0;
}
void PaneList::setText(int row, std::string_view text) { model_.setRowText(row, text); }

std::vector<int> PaneList::selectedRows() const {
  const_cast<PaneModel&>(model_).settle();
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void PaneList::setSelected(int row, bool selected) {
  model_.settle();
  if (row < 0 || row >= count()) return;
  selectionModel()->select(model_.index(row), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void PaneList::clearSelection() {
  model_.settle();
  selectionModel()->clearSelection();
}

int PaneList::topRow() const {
  const_cast<PaneModel&>(model_).settle();
  const QModelIndex index = indexAt(QPoint(1, 1));
  return index.isValid() ? index.row() : 0;
}

void PaneList::setTopRow(int row) {
  model_.settle();
  if (row < 0 || row >= count()) return;
  scrollTo(model_.index(row), QAbstractItemView::PositionAtTop);
}

void PaneList::ensureVisible(int row) {
  model_.settle();
  if (row < 0 || row >= count()) return;
  scrollTo(model_.index(row), QAbstractItemView::EnsureVisible);
}

void PaneList::setShown(bool shown) {
  model_.settle();
  shown_ = shown;
  setVisible(shown);
}

bool PaneList::shown() const { return shown_; }

void PaneList::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);
  if (!pane_ || event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (pressed) pressed(*pane_, index.isValid() ? std::optional<int>(index.row()) : std::nullopt);
}

void PaneList::mouseMoveEvent(QMouseEvent* event) {
  const bool wasDragging = dragging && dragging();
  if (dragMoved) dragMoved(event->globalPosition().toPoint(), event->buttons() & Qt::LeftButton);
  // While rows are dragged the list does not extend its selection.
  if (!wasDragging) QListView::mouseMoveEvent(event);
}

void PaneList::mouseReleaseEvent(QMouseEvent* event) {
  // The drop is handled before the list's own release, which may collapse the selection.
  if (event->button() == Qt::LeftButton && dragging && dragging() && dragReleased) {
    dragReleased(event->globalPosition().toPoint());
  }
  QListView::mouseReleaseEvent(event);
}

void PaneList::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  if (!pane_ || event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return;
  const QRect rect = visualRect(index);
  const int iconLeft = rect.left() + indentOf(style(index.row())) * kListIconSize;
  window::HitPart part = window::HitPart::Other;
  if (point.x() >= iconLeft && point.x() < iconLeft + kListIconSize) {
    part = window::HitPart::Icon;
  } else if (point.x() >= iconLeft + kListIconSize) {
    const int textWidth = fontMetrics().horizontalAdvance(index.data(Qt::DisplayRole).toString());
    if (point.x() < iconLeft + kListIconSize + 2 + textWidth) part = window::HitPart::Label;
  }
  if (doubleClicked) doubleClicked(*pane_, index.row(), part);
}

void PaneList::keyPressEvent(QKeyEvent* event) {
  if (pane_ && event->key() == Qt::Key_Delete && deleteKey) deleteKey();
  QListView::keyPressEvent(event);
}

namespace {

std::vector<std::filesystem::path> droppedFiles(const QMimeData& data) {
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : data.urls()) {
    // A file that is not local is passed on by its address, which the logic refuses as no file.
    files.emplace_back(url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString());
  }
  return files;
}

}  // namespace

void PaneList::dragEnterEvent(QDragEnterEvent* event) {
  // Asked once per drag: the answer may read the files, which a move must not do again.
  dragAccepted_ = pane_ && event->mimeData()->hasUrls() &&
                  (!acceptsFiles || acceptsFiles(*pane_, droppedFiles(*event->mimeData())));
  if (dragAccepted_) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PaneList::dragMoveEvent(QDragMoveEvent* event) {
  if (dragAccepted_) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PaneList::dropEvent(QDropEvent* event) {
  if (!pane_ || !dragAccepted_ || !event->mimeData()->hasUrls()) return;
  std::vector<std::filesystem::path> files = droppedFiles(*event->mimeData());
  event->acceptProposedAction();
  if (filesDropped) filesDropped(*pane_, std::move(files));
}

std::array<QPixmap, kListIconCount> loadListIcons(const std::filesystem::path& skinFolder) {
  std::array<QPixmap, kListIconCount> icons;
  for (int i = 0; i < kListIconCount; ++i) {
    const auto file = skinFolder / "icons" / QStringLiteral("list-%1.png").arg(i, 2, 10, QLatin1Char('0')).toStdString();
    QPixmap pixmap;
    if (!pixmap.load(QString::fromStdString(file.string()))) {
      pixmap = QPixmap(kListIconSize, kListIconSize);
      pixmap.fill(Qt::transparent);
    }
    icons[static_cast<size_t>(i)] = pixmap;
  }
  return icons;
}

}  // namespace tovrik::shell
