/*
 * Builds the frameless, skinned main window out of two child pictures: the main face and an online
 * panel that slides out from behind it, each carrying picture buttons, pane lists and frame
 * animations. Construction lays everything out from the skin, attach() then wires every widget
 * callback to a window::MainWindowLogic, and start() places and shows the window; the callbacks
 * dereference the logic, so attach must come before any input. Input flows from the widgets to the
 * logic, and state-changing calls end in afterCommand, which starts the slide timer and redraws.
 * The logic in turn calls back here to place the panel, redraw parts and show notices. The
 * window's mask is rebuilt from the face and panel outlines whenever the panel moves, and a row
 * drag is shown as a floating label under an override cursor.
 */
#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "shell/about_box.h"
#include "shell/notice_banner.h"
#include "shell/qt_text.h"
#include "shell/qt_ui.h"
#include "window/command_table.h"
#include "window/drag_model.h"
#include "window/keyboard_map.h"
#include "window/memory_bar.h"
#include "window/tool_tips.h"
#include "window/top_level_fit.h"
#include "window/tray_rule.h"

namespace tovrik::shell {
namespace {

QRect toQRect(const skinning::SkinRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
QPoint toQPoint(skinning::SkinPoint p) { return QPoint(p.x, p.y); }

// Wayland gives a client no say over where its windows go, so a move is handed to the
// compositor there.
bool compositorMovesWindows() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

// Two skin pictures for an indicator, drawn at a fixed place; its hit area takes the size of the
// state 0 picture.
struct Indicator {
  QImage states[2];
  QPoint position;
  QRect area() const { return QRect(position, states[0].size()); }
  void load(const skinning::IndicatorSkin& skin) {
    states[0] = loadSkinImage(skin.state0);
    states[1] = loadSkinImage(skin.state1);
    position = toQPoint(skin.position);
  }
  void draw(QPainter& painter, int state) const {
    // Only state 1 picks the second picture; 0 and any other value show the first, and a picture
    // that failed to load is not drawn.
    const QImage& image = states[state == 1 ? 1 : 0];
    if (!image.isNull()) painter.drawImage(position, image);
  }
};

// A picture's tool tip for the element under the pointer; none where `tip` is empty.
void showTip(const QHelpEvent& help, const QString& tip, QWidget* over) {
  if (tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(help.globalPos(), tip, over);
  }
}

}  // namespace

// The main window's picture: background, memory bar, indicators.
class MainFace final : public QWidget {
 public:
  // Mouse tracking makes moves arrive with no button held, so backgroundMoved can clear hover as
  // the pointer crosses the background.
  MainFace(MainWindow& window, const skinning::SkinGeometry& skin) : QWidget(&window), window_(window) {
    background_ = loadSkinImage(skin.background);
    memoryBar_ = loadSkinImage(skin.memoryBar);
    memoryRect_ = skin.memoryBarRect;
    indicators_[0].load(skin.indicator1);
    indicators_[1].load(skin.indicator2);
    setMouseTracking(true);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, background_);
    paintMemoryBar(painter);
    // Before attach() there is no logic, so the indicators show state 0.
    const int state = window_.logic() ? window_.logic()->indicatorState() : 0;
    for (const auto& indicator : indicators_) indicator.draw(painter, state);
  }
  void mousePressEvent(QMouseEvent* event) override { window_.backgroundPressed(this, event); }
  void mouseMoveEvent(QMouseEvent* event) override { window_.backgroundMoved(this, event); }
  void mouseReleaseEvent(QMouseEvent*) override { window_.backgroundReleased(); }
  void leaveEvent(QEvent*) override { window_.clearHover(); }
  bool event(QEvent* event) override {
    // The indicators and the memory bar say what they show.
    if (event->type() == QEvent::ToolTip && window_.logic()) {
      // The event is consumed even when no element is under the pointer, so the widget's own tool
      // tip never shows here; without logic it falls through to QWidget.
      auto* help = static_cast<QHelpEvent*>(event);
      window::MainWindowLogic& logic = *window_.logic();
      QString tip;
      // The indicators are numbered 1 and 2 for the logic; a later hit replaces an earlier one,
      // and the memory bar, checked last, wins where areas overlap.
      for (int i = 0; i < 2; ++i) {
        if (indicators_[i].area().contains(help->pos())) tip = toQt(window::indicatorToolTip(i + 1, logic.view()));
      }
      if (toQRect(memoryRect_).contains(help->pos())) {
        tip = toQt(window::memoryBarToolTip(logic.memoryPercent(), logic.cartridgeImageStored()));
      }
      showTip(*help, tip, this);
      return true;
    }
    return QWidget::event(event);
  }

 private:
  // Draws the filled slice of the bar picture, then its caption twice: black, then white one pixel
  // up and left, which leaves a dark shadow below and right of the text.
  void paintMemoryBar(QPainter& painter) {
    const QRect rect = toQRect(memoryRect_);
    if (rect.isEmpty()) return;
    const uint32_t percent = window_.logic() ? window_.logic()->memoryPercent() : 0;
    const bool stored = window_.logic() && window_.logic()->cartridgeImageStored();
    // memoryBarDrawing gives how many rows are filled, which rows of the bar picture to copy and
    // where, and the caption.
    const window::MemoryBarDrawing bar = window::memoryBarDrawing(memoryRect_, percent, stored);
    if (bar.filledRows > 0 && !memoryBar_.isNull()) {
      painter.drawImage(QPoint(rect.left(), bar.destinationTop), memoryBar_,
                        QRect(0, bar.sourceTop, rect.width(), bar.filledRows));
    }
    const QString text = toQt(bar.text);
    const int flags = Qt::AlignHCenter | Qt::AlignTop;
    // The caption's height is measured with the same flags it is drawn with, so memoryBarTextTop
    // can place it vertically in the bar.
    const int height = painter.fontMetrics().boundingRect(rect, flags, text).height();
    const QRect textRect(rect.left(), window::memoryBarTextTop(memoryRect_, height), rect.width(), height);
    painter.setPen(Qt::black);
    painter.drawText(textRect, flags, text);
    painter.setPen(Qt::white);
    painter.drawText(textRect.translated(-1, -1), flags, text);
  }

  MainWindow& window_;
  QImage background_;
  QImage memoryBar_;
  skinning::SkinRect memoryRect_;
  Indicator indicators_[2];
};

// The online panel's picture and its indicator.
class PanelFace final : public QWidget {
 public:
  // Mouse tracking serves the same purpose as on the main face: hover is cleared by moves with no
  // button held.
  PanelFace(MainWindow& window, const skinning::RolloutSkin& skin) : QWidget(&window), window_(window) {
    background_ = loadSkinImage(skin.background);
    indicator_.load(skin.indicator);
    setMouseTracking(true);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, background_);
    indicator_.draw(painter, window_.logic() ? window_.logic()->indicatorState() : 0);
    // Who is signed in, beside the indicator.
    const QString user = window_.logic() ? toQt(window::signedInText(window_.logic()->signedInUser())) : QString();
    // signedInText may give an empty string, and then nothing is drawn.
    if (!user.isEmpty()) {
      const QRect area = userArea();
      painter.setPen(QColor(0xC8, 0xD0, 0xE0));
      // The name is cut with an ellipsis at the right so it never runs past the user area.
      painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       painter.fontMetrics().elidedText(user, Qt::ElideRight, area.width()));
    }
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip && window_.logic()) {
      auto* help = static_cast<QHelpEvent*>(event);
      QString tip;
      if (indicator_.area().contains(help->pos())) {
        // The panel's indicator is number 3; it is checked before the user area, so it wins where
        // the two meet.
        tip = toQt(window::indicatorToolTip(3, window_.logic()->view()));
      } else if (userArea().contains(help->pos())) {
        tip = toQt(window::signedInText(window_.logic()->signedInUser()));
      }
      showTip(*help, tip, this);
      return true;
    }
    return QWidget::event(event);
  }
  void mousePressEvent(QMouseEvent* event) override { window_.backgroundPressed(this, event); }
  void mouseMoveEvent(QMouseEvent* event) override { window_.backgroundMoved(this, event); }
  void mouseReleaseEvent(QMouseEvent*) override { window_.backgroundReleased(); }
  // Leaving the panel clears the panel buttons' hover; the main face clears the main buttons'
  // instead.
  void leaveEvent(QEvent*) override { window_.clearPanelHover(); }

 private:
  // Right of the indicator, up to the picture's right margin.
  QRect userArea() const {
    const QRect indicator = indicator_.area();
    // For a 200 pixel wide panel with the indicator's right edge at 40, the area starts at 46 and
    // is 148 wide, ending six pixels short of the picture's edge.
    return QRect(indicator.right() + kUserGap, indicator.top(), width() - indicator.right() - 2 * kUserGap,
                 indicator.height());
  }
  static constexpr int kUserGap = 6;

  MainWindow& window_;
  QImage background_;
  Indicator indicator_;
};

MainWindow::MainWindow(const skinning::SkinGeometry& skin, const std::filesystem::path& skinFolder)
    : QWidget(nullptr), skin_(skin), skinFolder_(skinFolder) {
  // Frameless, so the window's mask and the background drag give it its shape and its moves.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle(toQt(window::kWindowTitle));
  if (compositorMovesWindows()) setAttribute(Qt::WA_TranslucentBackground);
  icons_ = loadListIcons(skinFolder);
  setWindowIcon(programIcon(skinFolder));

  // The window holds the main picture and the panel at both ends of its slide.
  const QSize client(skin.clientSize.width, skin.clientSize.height);
  const QSize panelSize(skin.rollout.size.width, skin.rollout.size.height);
  const QPoint closed = toQPoint(skin.rollout.closedOffset);
  // The window is larger than the face so the panel has room to slide; the face sits at
  // faceOrigin_, and every panel offset is taken from that origin too.
  const window::TopLevelLayout layout = window::topLevelLayout(skin);
  faceOrigin_ = toQPoint(layout.faceOrigin);
  setFixedSize(layout.size.width, layout.size.height);

  // The panel is made first, so that the main picture lies over it.
  panel_ = new PanelFace(*this, skin.rollout);
  // The panel starts at its closed offset and hidden; panelShown_ stays false, so the first
  // updateShape leaves it out of the mask.
  panel_->setGeometry(QRect(faceOrigin_ + closed, panelSize));
  panelOutline_ = loadSkinOutline(skin.rollout.background, skin.transparentColour);
  panel_->setMask(panelOutline_);
  panel_->hide();

  face_ = new MainFace(*this, skin);
  face_->setGeometry(QRect(faceOrigin_, client));
  // The outline is clipped to the client rectangle so a background picture bigger than the face
  // cannot widen the mask.
  faceOutline_ = loadSkinOutline(skin.background, skin.transparentColour) & QRegion(QRect(QPoint(0, 0), client));
  face_->setMask(faceOutline_);

  // Buttons are numbered from 1, so index i holds button i + 1; the cartridge button takes its
  // pictures from the skin's button11 entry, and every other button from skin.buttons.
  for (int i = 0; i < window::kButtonCount; ++i) {
    if (i + 1 == window::buttonNumber(window::Button::Cartridge)) {
      const auto& two = skin.button11;
      buttons_[10] = new PictureButton(face_, 11, loadSkinImage(two.state1Dark), loadSkinImage(two.state1Lit));
      buttons_[10]->setGeometry(toQRect(two.rect));
    } else {
      const auto& b = skin.buttons[static_cast<size_t>(i)];
      buttons_[static_cast<size_t>(i)] = new PictureButton(face_, i + 1, loadSkinImage(b.dark), loadSkinImage(b.lit));
      buttons_[static_cast<size_t>(i)]->setGeometry(toQRect(b.rect));
    }
    buttons_[static_cast<size_t>(i)]->setToolTip(toQt(window::toolTipWithShortcut(i + 1)));
  }
  button10Animation_ = new FrameAnimation(face_, skin.button10Animation.frames, skin.button10Animation.transparentColour);
  button10Animation_->setGeometry(toQRect(skin.button10Animation.rect));
  button10Animation_->model().setMode(static_cast<int>(window::AnimationMode::OnceForward), false);

  const std::array<window::Pane, 2> panes{window::Pane::Pc, window::Pane::Cartridge};
  // Lists 0 and 1 are the PC and cartridge panes with icons; 3 and 4 sit on the face with no pane
  // and no icons. Lists 2 and 5 are made below on the panel.
  for (int i : {0, 1, 3, 4}) {
    const bool pane = i < 2;
    lists_[static_cast<size_t>(i)] =
        new PaneList(face_, pane ? &icons_ : nullptr, skinColour(skin.lists[static_cast<size_t>(i)].textColour),
                     pane ? std::optional(panes[static_cast<size_t>(i)]) : std::nullopt, skin.scrollBar);
    lists_[static_cast<size_t>(i)]->setGeometry(toQRect(skin.lists[static_cast<size_t>(i)].rect));
  }

  // Confirmations pass over the bottom of the two panes.
  notice_ = new NoticeBanner(face_, toQRect(skin.lists[0].rect).united(toQRect(skin.lists[1].rect)), false);

  // The panel's controls.
  for (int i = 0; i < window::kPanelButtonCount; ++i) {
    const auto& b = skin.rollout.buttons[static_cast<size_t>(i)];
    panelButtons_[static_cast<size_t>(i)] = new PictureButton(panel_, i + 1, loadSkinImage(b.dark), loadSkinImage(b.lit));
    panelButtons_[static_cast<size_t>(i)]->setGeometry(toQRect(b.rect));
    panelButtons_[static_cast<size_t>(i)]->setToolTip(toQt(window::panelButtonToolTip(i + 1)));
  }
  panelButton3Animation_ =
      new FrameAnimation(panel_, skin.rollout.button3Animation.frames, skin.rollout.button3Animation.transparentColour);
  panelButton3Animation_->setGeometry(toQRect(skin.rollout.button3Animation.rect));
  panelButton3Animation_->model().setMode(static_cast<int>(window::AnimationMode::OnceForward), false);
  // List 2 is the web pane, with icons; list 5 has neither a pane nor icons.
  lists_[2] = new PaneList(panel_, &icons_, skinColour(skin.lists[2].textColour), window::Pane::Web,
                           skin.rollout.scrollBar);
  lists_[2]->setGeometry(toQRect(skin.lists[2].rect));
  lists_[5] = new PaneList(panel_, nullptr, skinColour(skin.lists[5].textColour), std::nullopt,
                           skin.rollout.scrollBar);
  lists_[5]->setGeometry(toQRect(skin.lists[5].rect));
  searchAnimation_ =
      new FrameAnimation(panel_, skin.rollout.searchAnimation.frames, skin.rollout.searchAnimation.transparentColour);
  searchAnimation_->setGeometry(toQRect(skin.rollout.searchAnimation.rect));
  // The search animation loops and stays hidden until showSearching(true).
  searchAnimation_->model().setMode(static_cast<int>(window::AnimationMode::LoopBackward), false);
  searchAnimation_->hide();

  statusTimer_.setInterval(window::StatusBlink::kTickMs);
  // Runs from start() until endWindow(); ticks before attach() are dropped.
  connect(&statusTimer_, &QTimer::timeout, this, [this] {
    if (logic_) logic_->statusTick();
  });
  slideTimer_.setInterval(window::PanelSlide::kStepMs);
  // Started by afterCommand; it stops itself as soon as the logic reports the slide finished, or
  // when there is no logic.
  connect(&slideTimer_, &QTimer::timeout, this, [this] {
    if (!logic_ || !logic_->panelTimerRunning()) {
      slideTimer_.stop();
      return;
    }
    logic_->panelTick();
    if (!logic_->panelTimerRunning()) slideTimer_.stop();
  });
  // The first mask covers the face only, since the panel is hidden.
  updateShape();
}

MainWindow::~MainWindow() = default;

// Hands the lists to the platform layer in the same order as lists_.
std::array<platform::ListView*, window::kListCount> MainWindow::lists() {
  std::array<platform::ListView*, window::kListCount> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = lists_[i];
  return out;
}

// Each button and list callback calls straight into the logic, and those that change state finish
// with afterCommand. The tray is made here rather than in the constructor because its menu actions
// need the logic.
void MainWindow::attach(window::MainWindowLogic& logic) {
  logic_ = &logic;
  for (PictureButton* button : buttons_) {
    button->isLit = [this](int n) {
      // A button is lit while hovered (hover_ counts from 0, buttons from 1) or while the logic
      // says so.
      return hover_.hovered(n - 1) || (logic_ && logic_->buttonLit(static_cast<window::Button>(n)));
    };
    button->hovered = [this](int n) { buttonHovered(n); };
    button->clicked = [this](int n) {
      logic_->pressButton(static_cast<window::Button>(n));
      afterCommand();
    };
  }
  for (PictureButton* button : panelButtons_) {
    button->isLit = [this](int n) { return panelHover_.hovered(n - 1); };
    button->hovered = [this](int n) { panelButtonHovered(n); };
    button->clicked = [this](int n) {
      // When the logic reports true for the press, the panel buttons' hover is cleared.
      if (logic_->pressPanelButton(static_cast<window::PanelButton>(n))) clearPanelHover();
      afterCommand();
    };
  }
  for (PaneList* list : lists_) {
    list->pressed = [this, list](window::Pane pane, std::optional<int> row) {
      logic_->panePressed(pane, row);
      // A press that began a drag shows the dragged rows at once under the pointer.
      if (logic_->dragging()) showDragImage(*list, QCursor::pos());
      afterCommand();
    };
    list->dragging = [this] { return logic_->dragging(); };
    list->dragMoved = [this](QPoint global, bool held) {
      clearHover();
      moveDragImage(global, held);
    };
    list->dragReleased = [this](QPoint global) {
      hideDragImage();
      // The drop goes to the pane under the pointer, or to none when paneAt finds no visible pane
      // there.
      logic_->paneReleased(paneAt(global));
      afterCommand();
    };
    list->doubleClicked = [this](window::Pane pane, int row, window::HitPart part) {
      logic_->paneDoubleClicked(pane, row, part);
      afterCommand();
    };
    list->deleteKey = [this] {
      logic_->deleteKey();
      afterCommand();
    };
    list->keyCommand = [this](window::Pane pane, window::KeyCommand command) {
      logic_->keyPressed(pane, command);
      afterCommand();
    };
    list->selectionMoved = [this](window::Pane pane) {
      logic_->selectionMoved(pane);
      afterCommand();
    };
    list->acceptsFiles = [this](window::Pane pane, const std::vector<std::filesystem::path>& files) {
      // A query only, so no afterCommand follows.
      return logic_->takesFiles(pane, files);
    };
    list->filesDropped = [this](window::Pane pane, std::vector<std::filesystem::path> files) {
      logic_->filesDropped(pane, files);
      afterCommand();
    };
  }
  makeTray();
  updateProductPageButton();
}

void MainWindow::start() {
  if (!compositorMovesWindows()) {
    // The skin's place, or the nearest one inside the screen's available area.
    const skinning::SkinPoint place{skin_.windowPosition.x - faceOrigin_.x(), skin_.windowPosition.y - faceOrigin_.y()};
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const skinning::SkinPoint inside =
        area.isEmpty() ? place
                       : window::placeInside(place, {width(), height()},
                                             {area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    move(inside.x, inside.y);
  }
  show();
  statusTimer_.start();
}

std::optional<window::Pane> MainWindow::paneAt(QPoint global) const {
  // Only the PC, cartridge and web lists take drops; a hidden list, such as the web pane while the
  // panel is closed, is skipped.
  const std::array<std::pair<PaneList*, window::Pane>, 3> panes{{
      {lists_[0], window::Pane::Pc}, {lists_[1], window::Pane::Cartridge}, {lists_[2], window::Pane::Web}}};
  for (const auto& [list, pane] : panes) {
    if (list->isVisible() && list->rect().contains(list->mapFromGlobal(global))) return pane;
  }
  return std::nullopt;
}

void MainWindow::showDragImage(PaneList& source, QPoint global) {
  // The rows dragged, on pure green, the mask colour: the first 16, at most 128 pixels tall.
  std::vector<int> widths;
  std::vector<int> heights;
  std::vector<QRect> rects;
  for (int row : logic_->draggedRows()) {
    // Row rectangles are in the list viewport's coordinates.
    const QRect rect = source.visualRect(source.model()->index(row, 0));
    rects.push_back(rect);
    widths.push_back(rect.width());
    heights.push_back(rect.height());
  }
  const window::DragImageLayout layout = window::dragImageLayout(widths, heights);
  // With no rows to show, nothing is drawn and no drag cursor is set.
  if (layout.width <= 0 || layout.height <= 0) return;
  QPixmap image(layout.width, layout.height);
  image.fill(skinColour(window::kDragImageMaskColour));
  {
    // Each row as the screen shows it: the picture behind the pane with the row drawn over it
    // (the list has no background of its own to grab).
    QWidget* holder = source.parentWidget();
    QPainter painter(&image);
    for (size_t i = 0; i < layout.rows.size(); ++i) {
      const QRect target(0, layout.rows[i].top, layout.width, layout.rows[i].height);
      // The row is mapped from the viewport to the holder, so grabbing the holder captures the row
      // together with the skin behind it.
      const QRect shown(source.viewport()->mapTo(holder, rects[i].topLeft()), rects[i].size());
      painter.drawPixmap(target, holder->grab(shown), QRect(QPoint(0, 0), rects[i].size()));
    }
  }
  // The mask colour is what is left out.
  image.setMask(image.createMaskFromColor(skinColour(window::kDragImageMaskColour), Qt::MaskInColor));
  // One label is made and reused for every drag; it ignores the mouse so presses and moves reach
  // the widgets beneath it.
  if (!dragImage_) {
    dragImage_ = new QLabel(this);
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  dragImage_->setPixmap(image);
  dragImage_->resize(image.size());
  const QPoint inside = source.viewport()->mapFromGlobal(global);
  // The hot spot is the pointer's offset from the first row's corner, both in viewport
  // coordinates: a pointer at 30,45 over a row at 0,40 gives 30,5, so the image keeps the grabbed
  // point under the pointer.
  dragHotSpot_ = rects.empty() ? QPoint() : inside - rects.front().topLeft();
  moveDragImage(global, true);
  dragImage_->show();
  dragImage_->raise();
}

void MainWindow::moveDragImage(QPoint global, bool held) {
  if (!logic_) return;
  // Called for every background move as well, so when no drag is on the logic reports not dragging
  // and this only hides the image.
  logic_->pointerMoved(held);
  if (!logic_->dragging()) {
    hideDragImage();
    return;
  }
  if (dragImage_) {
    dragImage_->move(mapFromGlobal(global) - dragHotSpot_);
    dragImage_->raise();
  }
  // The pane the rows would land in is framed, and the pointer says whether a drop is taken.
  const std::optional<window::Pane> target = paneAt(global);
  const std::optional<window::Pane> source = logic_->dragSource();
  const bool takes = target && source && window::dropAction(*source, *target, logic_->view()) != window::DropAction::None;
  // A list is framed when its index equals the pane's value, the order paneAt uses: PC 0,
  // cartridge 1, web 2.
  for (size_t i = 0; i < 3; ++i) lists_[i]->setDropTarget(takes && static_cast<size_t>(*target) == i);
  const Qt::CursorShape shape = takes ? Qt::DragCopyCursor : Qt::ForbiddenCursor;
  // The override cursor is pushed once per drag and changed after that, so the single restore in
  // hideDragImage balances it.
  if (!dragCursorSet_) {
    QApplication::setOverrideCursor(QCursor(shape));
    dragCursorSet_ = true;
  } else {
    QApplication::changeOverrideCursor(QCursor(shape));
  }
}

void MainWindow::hideDragImage() {
  if (dragImage_) dragImage_->hide();
  for (size_t i = 0; i < 3; ++i) lists_[i]->setDropTarget(false);
  if (dragCursorSet_) {
    QApplication::restoreOverrideCursor();
    dragCursorSet_ = false;
  }
}

void MainWindow::afterCommand() {
  // A command that began a slide starts the timer; a timer already running is left alone.
  if (logic_ && logic_->panelTimerRunning() && !slideTimer_.isActive()) slideTimer_.start();
  updateProductPageButton();
  face_->update();
}

void MainWindow::updateProductPageButton() {
  // Without a page to open button 3 is drawn disabled and says why.
  if (!logic_) return;
  const bool page = logic_->productPageSet();
  PictureButton* button = buttons_[static_cast<size_t>(window::buttonNumber(window::Button::ProductPage) - 1)];
  // An unchanged state returns early, so the tool tip is not reset after every command.
  if (button->isEnabled() == page) return;
  button->setEnabled(page);
  button->setToolTip(page ? toQt(window::toolTipWithShortcut(3)) : toQt(window::kNoProductPageToolTip));
  button->update();
}

void MainWindow::setTraceNotices(bool trace) { notice_->setTrace(trace); }

void MainWindow::showNotice(std::string_view text) { notice_->showNotice(text); }

void MainWindow::focusPane(int pane) {
  // Only the three panes can take focus, and only while visible.
  if (pane >= 0 && pane < 3 && lists_[static_cast<size_t>(pane)]->isVisible()) {
    lists_[static_cast<size_t>(pane)]->setFocus(Qt::TabFocusReason);
  }
}

void MainWindow::updateShape() {
  // The mask is built in window coordinates: the face outline at faceOrigin_, plus the panel
  // outline at the panel's current place while it is shown.
  QRegion shape = faceOutline_.translated(faceOrigin_);
  if (panelShown_) shape += panelOutline_.translated(panel_->pos());
  setMask(shape);
}

void MainWindow::redrawButton(int button) {
  // Numbers are from 1; any outside the button range are ignored.
  if (button >= 1 && button <= window::kButtonCount) buttons_[static_cast<size_t>(button - 1)]->update();
}

void MainWindow::redrawMemoryBar() { face_->update(toQRect(skin_.memoryBarRect)); }

void MainWindow::redrawWindow() {
  face_->update();
  panel_->update();
}

void MainWindow::placePanel(skinning::SkinPoint offset, bool shown) {
  // The offset is from the face's origin; the mask is rebuilt so the window's shape follows each
  // slide step.
  panel_->move(faceOrigin_ + toQPoint(offset));
  panel_->setVisible(shown);
  panelShown_ = shown;
  updateShape();
}

void MainWindow::showSearching(bool shown) { searchAnimation_->setVisible(shown); }

bool MainWindow::trayIconShown() {
  // A tray host may start after the program (a session's panel often does).
  if (!tray_) makeTray();
  return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::hideWindow() { hide(); }
void MainWindow::minimiseWindow() { showMinimized(); }

void MainWindow::showWindow() {
  showNormal();
  raise();
  activateWindow();
  // Activation is also asked for through the window handle, as some platforms do not grant it from
  // activateWindow alone.
  if (windowHandle()) windowHandle()->requestActivate();
}

void MainWindow::showAbout() {
  // A modal box; this returns when it is closed.
  AboutBox about(this, skin_.aboutBackground);
  about.exec();
}

bool MainWindow::openUrl(std::string_view url) {
  // In strict mode a malformed address gives an invalid QUrl, which then fails to open.
  return QDesktopServices::openUrl(QUrl(toQt(url), QUrl::StrictMode));
}

void MainWindow::endWindow() {
  // Ending happens at most once; ended_ also lets the following close event through.
  if (ended_) return;
  ended_ = true;
  statusTimer_.stop();
  slideTimer_.stop();
  // Quitting is queued, so it runs only after the current event has been handled.
  QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void MainWindow::backgroundPressed(QWidget* from, QMouseEvent* event) {
  // Only the left button moves the window.
  if (event->button() != Qt::LeftButton) return;
  if (compositorMovesWindows() && windowHandle()) {
    // The compositor moves the window and sends no release back.
    windowHandle()->startSystemMove();
    mouseDown_ = false;
    return;
  }
  // The press's widget gets the moves until the release, which drag the window.
  mouseDown_ = true;
  // Kept in face coordinates, which move with the window.
  pressPoint_ = from->mapTo(face_, event->position().toPoint());
}

void MainWindow::backgroundMoved(QWidget* from, QMouseEvent* event) {
  // Every background move clears hover on both button sets and updates any drag in progress.
  clearPanelHover();
  clearHover();
  moveDragImage(event->globalPosition().toPoint(), event->buttons() & Qt::LeftButton);
  const QPoint point = from->mapTo(face_, event->position().toPoint());
  if (mouseDown_ && (event->buttons() & Qt::LeftButton)) {
    // Moving by the pointer's offset from the press point keeps the pressed spot under the
    // pointer: pressed at 10,10 and moved to 15,10, the window shifts 5 right and the point
    // returns to 10,10.
    move(pos() + (point - pressPoint_));
  } else {
    // While no drag is on the press point just follows the pointer.
    pressPoint_ = point;
  }
}

void MainWindow::backgroundReleased() { mouseDown_ = false; }

void MainWindow::buttonHovered(int button) {
  // hover() gives the indices whose lit state changed, and only those are redrawn; hovering the
  // About button also drives the button 10 animation.
  for (int changed : hover_.hover(button - 1)) buttons_[static_cast<size_t>(changed)]->update();
  if (button == window::buttonNumber(window::Button::About)) window::onButton10Hover(button10Animation_->model());
}

void MainWindow::panelButtonHovered(int button) {
  // Hovering the panel's Search button drives the button 3 animation.
  for (int changed : panelHover_.hover(button - 1)) panelButtons_[static_cast<size_t>(changed)]->update();
  if (button == static_cast<int>(window::PanelButton::Search)) window::onPanelButton3Hover(panelButton3Animation_->model());
}

void MainWindow::clearHover() {
  for (int changed : hover_.clear()) buttons_[static_cast<size_t>(changed)]->update();
  // Moving over the background also tells the button 10 animation the pointer has left its button.
  window::onMainWindowBackgroundMove(button10Animation_->model());
}

void MainWindow::clearPanelHover() {
  for (int changed : panelHover_.clear()) panelButtons_[static_cast<size_t>(changed)]->update();
  window::onPanelBackgroundMove(panelButton3Animation_->model());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Once ended, or before the logic is attached, the close goes through at once.
  if (ended_ || !logic_) {
    event->accept();
    return;
  }
  // The desktop's close takes the Close button's path: the question, then the end.
  event->ignore();
  // The logic decides, and ends the window through endWindow if the close is confirmed.
  logic_->closeRequested();
}

void MainWindow::changeEvent(QEvent* event) {
  // A lost grab (a box opened under a held button) must not leave the window being dragged.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) mouseDown_ = false;
  QWidget::changeEvent(event);
}

void MainWindow::makeTray() {
  // With no tray available, tray_ stays empty and trayIconShown tries again later.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = std::make_unique<QSystemTrayIcon>(windowIcon(), this);
  tray_->setToolTip(toQt(window::trayTip(window::kTrayTip)));
  auto* menu = new QMenu(this);
  QAction* open = menu->addAction(toQt(window::kTrayOpen));
  QAction* close = menu->addAction(toQt(window::kTrayClose));
  menu->setDefaultAction(open);
  connect(open, &QAction::triggered, this, [this] {
    logic_->trayOpen();
    afterCommand();
  });
  connect(close, &QAction::triggered, this, [this] { logic_->trayClose(); });
  tray_->setContextMenu(menu);
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Every activation reason maps to a tray click; only clicks that trayAction turns into Open
    // are acted on here.
    const auto click = reason == QSystemTrayIcon::Context       ? window::TrayClick::Context
                       : reason == QSystemTrayIcon::DoubleClick ? window::TrayClick::DoubleClick
                       : reason == QSystemTrayIcon::Trigger     ? window::TrayClick::Activate
                       : reason == QSystemTrayIcon::MiddleClick ? window::TrayClick::Middle
                                                                : window::TrayClick::Other;
    // The context click's menu is the tray's own.
    if (window::trayAction(click) == window::TrayAction::Open) logic_->trayOpen();
  });
  tray_->show();
}

QIcon programIcon(const std::filesystem::path& skinFolder) {
  QIcon icon;
  // Adds one file for each listed size, so the platform can pick the size nearest to what it
  // draws.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const auto file = skinFolder / "icons" / ("tovrik-" + std::to_string(size) + ".png");
    icon.addFile(QString::fromStdString(file.string()), QSize(size, size));
  }
  return icon;
}

}  // namespace tovrik::shell
