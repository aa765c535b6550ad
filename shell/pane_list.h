#pragma once
// A pane or statistics panel: a one-column list over the window's picture (no background of
// its own), whose rows the logic fills through platform::ListView. Each row's style byte holds
// its icon (high nibble) and indent (low nibble, in icon widths). The list forwards presses,
// double clicks, the Delete key and dropped files; it decides nothing.

#include <QAbstractListModel>
#include <QListView>
#include <QPixmap>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/list_view.h"
#include "skinning/skin_geometry.h"
#include "window/keyboard_map.h"
#include "window/main_window_logic.h"

namespace tovrik::shell {

inline constexpr int kListIconSize = 16;
inline constexpr int kListIconCount = 12;

class PaneModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  struct Row {
    std::string text;
    uint8_t style = 0;
  };
  // A clear followed by appends (how the logic fills a list) is one reset of the model, ended
  // by settle(): the views lay the rows out once, not once a row.
  void clearRows();
  int appendRow(std::string_view text, uint8_t style);
  void setRowText(int row, std::string_view text);
  void settle();
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
  bool resetting_ = false;
};

class PaneList final : public QListView, public platform::ListView {
 public:
  // `icons` (12 pictures, or none for the statistics panels) and `textColour` come from the
  // skin; `pane` is the source value for the panes, none for the statistics panels.
  PaneList(QWidget* parent, const std::array<QPixmap, kListIconCount>* icons, QColor textColour,
           std::optional<window::Pane> pane, const skinning::ScrollBarSkinFiles& scrollBar);

  // The handlers of the logic: set by the window.
  std::function<void(window::Pane, std::optional<int>)> pressed;
  std::function<void(window::Pane, int, window::HitPart)> doubleClicked;
  std::function<void()> deleteKey;
  // A key of the window's keyboard map pressed in a pane (when set, Delete comes here too).
  std::function<void(window::Pane, window::KeyCommand)> keyCommand;
  // The pane's selection changed, by the pointer, the keys or the logic.
  std::function<void(window::Pane)> selectionMoved;
  std::function<void(window::Pane, std::vector<std::filesystem::path>)> filesDropped;
  // Whether the pane takes files dragged over it.
  std::function<bool(window::Pane, const std::vector<std::filesystem::path>&)> acceptsFiles;
  // A drag of rows under way: the pointer moved (screen position, left button held or not),
  // and the button came up (the drop).
  std::function<bool()> dragging;
  std::function<void(QPoint, bool)> dragMoved;
  std::function<void(QPoint)> dragReleased;

  // platform::ListView
  void clear() override;
  int append(std::string_view text, uint8_t style) override;
  int count() const override;
  std::string text(int row) const override;
  uint8_t style(int row) const override;
  void setText(int row, std::string_view text) override;
  std::vector<int> selectedRows() const override;
  void setSelected(int row, bool selected) override;
  void clearSelection() override;
  int topRow() const override;
  void setTopRow(int row) override;
  void ensureVisible(int row) override;
  void setShown(bool shown) override;
  bool shown() const override;

  // Framed as the pane the dragged rows would land in.
  void setDropTarget(bool marked);
  std::optional<window::Pane> pane() const { return pane_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  PaneModel model_;
  std::optional<window::Pane> pane_;
  bool hasIcons_ = false;
  bool shown_ = true;
  bool dropTarget_ = false;
  bool notifyQueued_ = false;
  // The files of the drag under way are taken (acceptsFiles said so when it entered).
  bool dragAccepted_ = false;
};

// The twelve list icons of the skin folder (icons/list-00.png ...); a missing one is empty.
std::array<QPixmap, kListIconCount> loadListIcons(const std::filesystem::path& skinFolder);

}  // namespace tovrik::shell
