#pragma once
// The program's one top-level window: the main window's picture with its buttons, panes,
// memory bar and indicators, and behind it the online panel as it slides out. The window's
// shape is the union of the outlines shown (an XShape mask on X11). It draws, forwards events
// to the window's logic and shows what the logic asks for.

#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "shell/pane_list.h"
#include "shell/skin_widgets.h"
#include "skinning/skin_geometry.h"
#include "window/button_hover.h"
#include "window/main_window_logic.h"
#include "window/window_surface.h"

namespace tovrik::shell {

class MainFace;
class NoticeBanner;
class PanelFace;

class MainWindow final : public QWidget, public window::WindowSurface {
 public:
  // `skinFolder` holds the layout, and the icons in its icons/ folder.
  MainWindow(const skinning::SkinGeometry& skin, const std::filesystem::path& skinFolder);
  ~MainWindow() override;

  // The lists the logic fills, in the order of window::List.
  std::array<platform::ListView*, window::kListCount> lists();
  // Connects the controls to the logic, once it exists.
  void attach(window::MainWindowLogic& logic);
  // Shows the window at its place and starts the status timer.
  void start();

  // window::WindowSurface
  void redrawButton(int button) override;
  void redrawMemoryBar() override;
  void redrawWindow() override;
  void placePanel(skinning::SkinPoint offset, bool shown) override;
  void showSearching(bool shown) override;
  bool trayIconShown() override;
  void hideWindow() override;
  void minimiseWindow() override;
  void showWindow() override;
  void showAbout() override;
  bool openUrl(std::string_view url) override;
  void endWindow() override;
  void showNotice(std::string_view text) override;
  void focusPane(int pane) override;

  // With --trace-messages each notice also writes its line ("notice: TEXT").
  void setTraceNotices(bool trace);

  // The face's and the panel's pointer rules, shared with their children.
  void backgroundPressed(QWidget* from, QMouseEvent* event);
  void backgroundMoved(QWidget* from, QMouseEvent* event);
  void backgroundReleased();
  void buttonHovered(int button);
  void panelButtonHovered(int button);
  void clearHover();
  void clearPanelHover();

  window::MainWindowLogic* logic() { return logic_; }
  // The pane under a screen position, if any.
  std::optional<window::Pane> paneAt(QPoint global) const;
  const skinning::SkinGeometry& skin() const { return skin_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void afterCommand();
  void showDragImage(PaneList& source, QPoint global);
  void moveDragImage(QPoint global, bool held);
  void hideDragImage();
  void updateShape();
  void makeTray();
  void updateProductPageButton();

  skinning::SkinGeometry skin_;
  std::filesystem::path skinFolder_;
  window::MainWindowLogic* logic_ = nullptr;
  std::array<QPixmap, kListIconCount> icons_;
  MainFace* face_ = nullptr;
  PanelFace* panel_ = nullptr;
  std::array<PaneList*, window::kListCount> lists_{};
  std::array<PictureButton*, window::kButtonCount> buttons_{};
  std::array<PictureButton*, window::kPanelButtonCount> panelButtons_{};
  FrameAnimation* button10Animation_ = nullptr;
  FrameAnimation* panelButton3Animation_ = nullptr;
  FrameAnimation* searchAnimation_ = nullptr;
  window::ButtonHover hover_{window::kButtonCount};
  window::ButtonHover panelHover_{window::kPanelButtonCount};
  QPoint faceOrigin_;     // where the main picture's top-left sits in this window
  QRegion faceOutline_;
  QRegion panelOutline_;
  bool panelShown_ = false;
  bool mouseDown_ = false;
  QPoint pressPoint_;
  QTimer statusTimer_;
  QTimer slideTimer_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  bool ended_ = false;
  QLabel* dragImage_ = nullptr;
  QPoint dragHotSpot_;
  bool dragCursorSet_ = false;
  NoticeBanner* notice_ = nullptr;
};

// The program's icon in the desktop's sizes, from the skin folder's icons/.
QIcon programIcon(const std::filesystem::path& skinFolder);

}  // namespace tovrik::shell
