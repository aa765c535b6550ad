/*
 * Shows a pane's rows in a translucent list over the window's picture, and turns clicks, keys, row
 * drags and file drops into calls on the callbacks the window sets. PaneModel holds each row as
 * 8-bit text plus a style byte carrying indent and icon number. A clear begins a model reset that
 * settle ends, either queued for the next event-loop turn or forced first by every PaneList method
 * that reads or moves selection or scrolling, so a clear followed by many appends costs one reset.
 * RowDelegate paints each row from its own style byte and the next row's. Lists built without a
 * pane take no selection, focus or drops.
 */
#include "shell/pane_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "shell/qt_text.h"
#include "shell/scroll_skin.h"
#include "window/keyboard_map.h"
#include "window/row_marks.h"

namespace tovrik::shell {
namespace {

// The custom role that carries a row's style byte from the model to the delegate; offset from
// Qt::UserRole so it never meets Qt's own roles.
constexpr int kStyleRole = Qt::UserRole + 1;
constexpr int kTextGap = 2;  // between a row's icon and its text
constexpr int kFocusFrameWidth = 1;
constexpr int kDropFrameWidth = 2;

// The style byte's low bits, under kIndentMask, are the indent in icon widths; the bits from
// kIconShift up are the icon number.
int indentOf(uint8_t style) { return style & window::kIndentMask; }
int iconOf(uint8_t style) { return style >> window::kIconShift; }

// The open or closed mark drawn over a row's icon: a small triangle, pointing down when open.
void drawRowMark(QPainter& painter, QRect icon, window::RowMark mark) {
  if (mark == window::RowMark::None) return;
  const QPointF c = QRectF(icon).center();
  QPolygonF triangle;
  // Open is a triangle with its base 2 above the centre and its tip 3 below; closed is one with
  // its tip pointing right.
  if (mark == window::RowMark::Open) {
    triangle << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x() + 4, c.y() - 2) << QPointF(c.x(), c.y() + 3);
  } else {
    triangle << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() + 3, c.y()) << QPointF(c.x() - 2, c.y() + 4);
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 0, 0, 200), 1));
  painter.setBrush(QColor(255, 255, 255));
  painter.drawPolygon(triangle);
}

// The Qt key as the window's keyboard map knows it.
window::Key mapKey(int key) {
  // Return and the keypad's Enter both count as Enter; any key not listed becomes Other.
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return window::Key::Enter;
    case Qt::Key_Left:
      return window::Key::Left;
    case Qt::Key_Right:
      return window::Key::Right;
    case Qt::Key_Up:
      return window::Key::Up;
    case Qt::Key_Down:
      return window::Key::Down;
    case Qt::Key_Tab:
      return window::Key::Tab;
    case Qt::Key_Backtab:
      return window::Key::Backtab;
    case Qt::Key_Delete:
      return window::Key::Delete;
    case Qt::Key_F2:
      return window::Key::F2;
    case Qt::Key_C:
      return window::Key::C;
    case Qt::Key_V:
      return window::Key::V;
    case Qt::Key_S:
      return window::Key::S;
    case Qt::Key_Z:
      return window::Key::Z;
    default:
      return window::Key::Other;
  }
}

window::KeyCommand commandOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  // Only Control and Shift reach the keyboard map, so Alt+C maps the same as C.
  return window::keyCommand(mapKey(event.key()), modifiers & Qt::ControlModifier, modifiers & Qt::ShiftModifier);
}

// Draws a row: the selection as a translucent band, the icon at its indent, the text after it.
class RowDelegate final : public QStyledItemDelegate {
 public:
  RowDelegate(QObject* parent, const std::array<QPixmap, kListIconCount>* icons, QColor textColour)
      : QStyledItemDelegate(parent), icons_(icons), textColour_(textColour) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const auto style = static_cast<uint8_t>(index.data(kStyleRole).toUInt());
    // Alpha 150 keeps the window's picture visible through the selected row.
    if (option.state & QStyle::State_Selected) {
      QColor band = option.palette.color(QPalette::Highlight);
      band.setAlpha(150);
      painter->fillRect(option.rect, band);
    }
    int x = option.rect.left();
    // Without icons, the indent, the icon and the open or closed mark are all skipped, and the
    // text starts at the row's left.
    if (icons_) {
      x += indentOf(style) * kListIconSize;
      const int icon = iconOf(style);
      const QRect iconRect(x, option.rect.top() + (option.rect.height() - kListIconSize) / 2, kListIconSize,
                           kListIconSize);
      // An icon number past the loaded set draws nothing, but its space is still kept.
      if (icon < kListIconCount) painter->drawPixmap(iconRect.topLeft(), (*icons_)[static_cast<size_t>(icon)]);
      // The next row's style decides the mark; the last row has no next row, so nullopt goes to
      // rowMark.
      const QModelIndex next = index.sibling(index.row() + 1, 0);
      const std::optional<uint8_t> nextStyle =
          next.isValid() ? std::optional<uint8_t>(static_cast<uint8_t>(next.data(kStyleRole).toUInt())) : std::nullopt;
      // The extra save and restore keep drawRowMark's antialiasing, pen and brush from reaching
      // the text drawn after it.
      painter->save();
      drawRowMark(*painter, iconRect, window::rowMark(style, nextStyle));
      painter->restore();
      x += kListIconSize + kTextGap;
    }
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.color(QPalette::HighlightedText) : textColour_);
    // A name longer than the row ends in "…"; its tool tip gives it whole.
    const QRect textRect(x, option.rect.top(), option.rect.right() - x, option.rect.height());
    // The elision width is the text rectangle's, so the "…" always fits before the row's right
    // edge.
    const QString text =
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter->restore();
  }

  // Where a row's text starts and whether it is cut short there.
  static int textLeft(const QRect& row, uint8_t style, bool withIcons) {
    // This must follow the same arithmetic as paint, or the tool tips in viewportEvent would judge
    // the wrong width; indent 2 gives row.left() + 3 * kListIconSize + kTextGap.
    return withIcons ? row.left() + indentOf(style) * kListIconSize + kListIconSize + kTextGap : row.left();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Each row is at least one pixel taller than an icon, so a centred icon always fits.
    size.setHeight(std::max(size.height(), kListIconSize + 1));
    return size;
  }

 private:
  const std::array<QPixmap, kListIconCount>* icons_;
  QColor textColour_;
};

}  // namespace

int PaneModel::rowCount(const QModelIndex& parent) const {
  // The model is flat: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PaneModel::data(const QModelIndex& index, int role) const {
  // A row past the end, or a role other than text and style, gives an empty QVariant.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) return toQt(row.text);
  if (role == kStyleRole) return static_cast<unsigned>(row.style);
  return {};
}

void PaneModel::clearRows() {
  // Only the first clear of a batch begins the reset and queues settle; later clears before it
  // settles just empty the rows again.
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
  // While a reset is open, rows are added silently; endResetModel in settle tells the view about
  // all of them at once.
  if (resetting_) {
    rows_.push_back({std::string(text), style});
    return row;
  }
  // Outside a reset, each append announces its single new row.
  beginInsertRows({}, row, row);
  rows_.push_back({std::string(text), style});
  endInsertRows();
  return row;
}

void PaneModel::settle() {
  // Settling twice is harmless, so the queued settle does nothing after a forced one.
  if (!resetting_) return;
  resetting_ = false;
  endResetModel();
}

void PaneModel::setRowText(int row, std::string_view text) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // As with appends, a text change inside a reset needs no signal of its own.
  if (resetting_) {
    rows_[static_cast<size_t>(row)].text = std::string(text);
    return;
  }
  rows_[static_cast<size_t>(row)].text = std::string(text);
  emit dataChanged(index(row), index(row));
}

PaneList::PaneList(QWidget* parent, const std::array<QPixmap, kListIconCount>* icons, QColor textColour,
                   std::optional<window::Pane> pane, const skinning::ScrollBarSkinFiles& scrollBar)
    : QListView(parent), pane_(pane), hasIcons_(icons != nullptr) {
  // The list's vertical scroll bar is drawn from the skin's scroll bar files.
  setVerticalScrollBar(new SkinScrollBar(this, scrollBar));
  setModel(&model_);
  setItemDelegate(new RowDelegate(this, icons, textColour));
  setFrameShape(QFrame::NoFrame);
  // Only pane lists take a selection, and there Shift and Control extend it.
  setSelectionMode(pane ? QAbstractItemView::ExtendedSelection : QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Uniform sizes let the view measure one row for all of them, which holds because sizeHint gives
  // every row the same height.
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
  // The view and its viewport are both set, because file drops arrive at the viewport.
  setAcceptDrops(takesDrops);
  viewport()->setAcceptDrops(takesDrops);
  // The panes take the keyboard by click and by Tab; the statistics panels never.
  setFocusPolicy(pane ? Qt::StrongFocus : Qt::NoFocus);
  // The arrow keys and Tab never move the current row here; Tab is taken in event() instead.
  setTabKeyNavigation(false);
}

void PaneList::clear() { model_.clearRows(); }
int PaneList::append(std::string_view text, uint8_t style) { return model_.appendRow(text, style); }
int PaneList::count() const { return static_cast<int>(model_.rows().size()); }
std::string PaneList::text(int row) const {
  // A row out of range reads as empty text, and its style reads as 0.
  return row >= 0 && row < count() ? model_.rows()[static_cast<size_t>(row)].text : std::string();
}
uint8_t PaneList::style(int row) const {
  return row >= 0 && row < count() ? model_.rows()[static_cast<size_t>(row)].style : 0;
}
void PaneList::setText(int row, std::string_view text) { model_.setRowText(row, text); }

std::vector<int> PaneList::selectedRows() const {
  // Each of these methods ends a pending reset first, since the view only catches up with the new
  // rows once it ends; the const_cast lets the const readers do this.
  const_cast<PaneModel&>(model_).settle();
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  // The rows come back ascending, whatever order the selection was built in.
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
  // The row under the viewport's top-left corner is the top row; an empty list gives 0.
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
  // shown_ keeps what was asked, so shown() still reports it while a parent is hidden.
  shown_ = shown;
  setVisible(shown);
}

bool PaneList::shown() const { return shown_; }

void PaneList::mousePressEvent(QMouseEvent* event) {
  // The list's own press runs first, so the selection has already moved when pressed is called; a
  // press below the rows passes nullopt.
  QListView::mousePressEvent(event);
  if (!pane_ || event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (pressed) pressed(*pane_, index.isValid() ? std::optional<int>(index.row()) : std::nullopt);
}

void PaneList::mouseMoveEvent(QMouseEvent* event) {
  // Whether a drag is under way is read before dragMoved runs, so only moves after the drag has
  // begun are kept from the list.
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
  // The icon span starts at the row's indent. For example, a point inside the kTextGap between
  // icon and text still counts as the label, while one past the text's width counts as Other.
  const int iconLeft = rect.left() + indentOf(style(index.row())) * kListIconSize;
  window::HitPart part = window::HitPart::Other;
  if (point.x() >= iconLeft && point.x() < iconLeft + kListIconSize) {
    part = window::HitPart::Icon;
  } else if (point.x() >= iconLeft + kListIconSize) {
    const int textWidth = fontMetrics().horizontalAdvance(index.data(Qt::DisplayRole).toString());
    if (point.x() < iconLeft + kListIconSize + kTextGap + textWidth) part = window::HitPart::Label;
  }
  if (doubleClicked) doubleClicked(*pane_, index.row(), part);
}

bool PaneList::event(QEvent* event) {
  // Tab and Shift+Tab go to the window's pane order, not to the widgets' focus chain.
  if (event->type() == QEvent::KeyPress && pane_ && keyCommand) {
    auto* key = static_cast<QKeyEvent*>(event);
    const window::KeyCommand command = commandOf(*key);
    if (command == window::KeyCommand::NextPane || command == window::KeyCommand::PreviousPane) {
      keyCommand(*pane_, command);
      return true;
    }
  }
  return QListView::event(event);
}

void PaneList::keyPressEvent(QKeyEvent* event) {
  // Lists without a pane keep the list's default keys.
  if (!pane_) {
    QListView::keyPressEvent(event);
    return;
  }
  const window::KeyCommand command = commandOf(*event);
  if (!keyCommand) {
    // With no keyCommand set, Delete still reaches deleteKey, and every key then goes on to the
    // list as usual.
    if (command == window::KeyCommand::Delete && deleteKey) deleteKey();
    QListView::keyPressEvent(event);
    return;
  }
  switch (command) {
    case window::KeyCommand::None:
      // Home, End, the page keys and the rest move the selection as the list's own keys do.
      QListView::keyPressEvent(event);
      return;
    // Up and down are left to the list, so the current row and selection move as the list's own
    // keys move them.
    case window::KeyCommand::MoveUp:
    case window::KeyCommand::MoveDown:
      QListView::keyPressEvent(event);
      return;
    default:
      // Every other command is consumed and passed on, so the list never acts on it as well.
      event->accept();
      keyCommand(*pane_, command);
      return;
  }
}

void PaneList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QListView::selectionChanged(selected, deselected);
  // Told once the change is complete (a click selects and deselects in steps), and never
  // inside the logic's own filling of the list.
  if (!pane_ || !selectionMoved || notifyQueued_) return;
  // The flag folds all changes made in one event-loop turn into a single selectionMoved call.
  notifyQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The flag is cleared before the call, so a selection change made inside the callback
        // queues one more call.
        notifyQueued_ = false;
        if (selectionMoved) selectionMoved(*pane_);
      },
      Qt::QueuedConnection);
}

void PaneList::setDropTarget(bool marked) {
  // The viewport repaints only when the mark actually changes.
  if (dropTarget_ == marked) return;
  dropTarget_ = marked;
  viewport()->update();
}

void PaneList::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  // Focus changes repaint the viewport so that the focus frame appears or goes.
  viewport()->update();
}

void PaneList::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  viewport()->update();
}

void PaneList::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // Only a pane list that has the focus or is the drop target gets a frame; when both hold, the
  // solid drop frame wins.
  if (!pane_ || (!dropTarget_ && !hasFocus())) return;
  // The pane with the keyboard's focus, and the pane a drag would drop into, are framed.
  QPainter painter(viewport());
  const int width = dropTarget_ ? kDropFrameWidth : kFocusFrameWidth;
  QColor colour = palette().color(QPalette::Highlight);
  if (!dropTarget_) colour.setAlpha(200);
  QPen pen(colour, width);
  pen.setJoinStyle(Qt::MiterJoin);
  if (!dropTarget_) pen.setStyle(Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The inset keeps the pen inside the viewport: width 2 gives inset 1 on every side, and for the
  // odd width 1 the right and bottom edges also move in one pixel to stay on the viewport's last
  // column and row.
  const int inset = width / 2;
  painter.drawRect(viewport()->rect().adjusted(inset, inset, -inset - (width % 2 ? 1 : 0), -inset - (width % 2 ? 1 : 0)));
}

bool PaneList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid()) {
      const QRect row = visualRect(index);
      const QString full = index.data(Qt::DisplayRole).toString();
      const int left = RowDelegate::textLeft(row, style(index.row()), hasIcons_);
      // The whole name shows only when it is wider than the space from the text's start to the
      // row's right edge; passing the row makes the tip go once the pointer leaves it.
      if (fontMetrics().horizontalAdvance(full) > row.right() - left) {
        QToolTip::showText(help->globalPos(), full, this, row);
        return true;
      }
    }
    // In a pane, empty space below the rows gives the keys' tool tip; a list without a pane shows
    // none there.
    if (!index.isValid() && pane_) {
      // Below the rows: what the keys do in a pane.
      QToolTip::showText(help->globalPos(), toQt(window::kPaneKeysToolTip), this);
      return true;
    }
    // Otherwise any tip already shown is hidden, and no tip is shown for this event.
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QListView::viewportEvent(event);
}

namespace {

std::vector<std::filesystem::path> droppedFiles(const QMimeData& data) {
  std::vector<std::filesystem::path> files;
  // Each URL in the drag gives exactly one path, in the drag's order.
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
  // When no acceptsFiles callback is set, every URL drag onto a pane list is accepted; lists
  // without a pane refuse every drag.
  if (dragAccepted_) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PaneList::dragMoveEvent(QDragMoveEvent* event) {
  // Moves reuse the answer from the enter event without reading the files again.
  if (dragAccepted_) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PaneList::dropEvent(QDropEvent* event) {
  // A drag refused on entry drops nothing; otherwise the files are read once more and moved into
  // filesDropped.
  if (!pane_ || !dragAccepted_ || !event->mimeData()->hasUrls()) return;
  std::vector<std::filesystem::path> files = droppedFiles(*event->mimeData());
  event->acceptProposedAction();
  if (filesDropped) filesDropped(*pane_, std::move(files));
}

// Fills every icon slot: list-00.png, list-01.png and so on from the skin's icons folder, so icon
// 7 is list-07.png. A file that fails to load becomes a transparent square of kListIconSize, so
// icon numbers stay in place and draw as nothing.
std::array<QPixmap, kListIconCount> loadListIcons(const std::filesystem::path& skinFolder) {
  std::array<QPixmap, kListIconCount> icons;
  for (int i = 0; i < kListIconCount; ++i) {
    // The number is padded with zeros to two digits in base 10.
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
