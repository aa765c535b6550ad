/*
 * Tests ProgressModel, which drives a ProgressSurface for two nested users: the cartridge display
 * used by cartridge operations and the online window used by downloads. Opens and closes nest by
 * depth, so an inner cartridge step adds to the outer total bar instead of reopening the dialog.
 * The status line gives bytes, speed and time left, with time taken from a ManualClock. The same
 * file also checks the about box's scroller and the tray's click rules.
 */
#include <gtest/gtest.h>

#include "platform/virtual/manual_clock.h"
#include "window/about_scroller.h"
#include "window/progress_model.h"
#include "window/tray_rule.h"

namespace tovrik::window {
namespace {

// What the dialog was told, as a user would see it.
class RecordingProgressSurface final : public ProgressSurface {
 public:
  void showDialog(std::string_view text) override {
    shown = true;
    caption = std::string(text);
    ++shows;
  }
  void hideDialog() override { shown = false; }
  void setStatus(std::string_view text) override { status = std::string(text); }
  void setTotalBar(uint32_t range, uint32_t position) override { total = {range, position}; }
  void setTransferBar(uint32_t range, uint32_t position) override { transfer = {range, position}; }
  // Counts pumps so tests can see that the model lets the UI process events.
  void pumpEvents() override { ++pumps; }

  bool shown = false;
  int shows = 0;
  std::string caption;
  std::string status;
  std::pair<uint32_t, uint32_t> total{};
  std::pair<uint32_t, uint32_t> transfer{};
  int pumps = 0;
};

struct ProgressBench {
  RecordingProgressSurface surface;
  platform::ManualClock clock;
  // Declared after surface and clock because it is built from both, and members are constructed in
  // declaration order.
  ProgressModel model{surface, clock};
};

TEST(ProgressModel, ACartridgeOperationStartsEmptyFillsAndPumpsAtEveryStep) {
  ProgressBench bench;
  auto& display = bench.model.cartridgeDisplay();
  // The frame every cartridge operation opens: the title, then the reset of the bar.
  display.open("Transferring Save Game");
  // A zero position leaves the bar empty.
  display.show_transfer(1, 0);
  EXPECT_TRUE(bench.surface.shown);
  EXPECT_EQ(bench.surface.caption, "Transferring Save Game");
  EXPECT_EQ(bench.surface.transfer, (std::pair<uint32_t, uint32_t>{1, 0}));

  const int pumps = bench.surface.pumps;
  display.show_transfer(4, 1);
  EXPECT_EQ(bench.surface.transfer, (std::pair<uint32_t, uint32_t>{4, 2}));  // one further than the link's count
  display.show_transfer(2, 2);
  EXPECT_EQ(bench.surface.transfer, (std::pair<uint32_t, uint32_t>{2, 2}));  // full, not past it
  // Each of the two later show_transfer calls pumps events once.
  EXPECT_EQ(bench.surface.pumps, pumps + 2);
  display.close();
  EXPECT_FALSE(bench.surface.shown);
}

TEST(ProgressModel, ACartridgeStepInsideAnOnlineDownloadKeepsTheDialogOpen) {
  ProgressBench bench;
  auto& online = bench.model.onlineWindow();
  auto& cartridge = bench.model.cartridgeDisplay();
  online.open("Getting Saves");
  online.setText("Downloading save");
  EXPECT_EQ(bench.surface.total, (std::pair<uint32_t, uint32_t>{1, 0}));
  cartridge.open("Transferring Save Game");
  // Each nested open adds a step to the total bar: the range goes 1, 2, 3 while the position
  // counts the steps already begun.
  EXPECT_EQ(bench.surface.total, (std::pair<uint32_t, uint32_t>{2, 1}));
  cartridge.open("Transferring Save Game");
  EXPECT_EQ(bench.surface.total, (std::pair<uint32_t, uint32_t>{3, 2}));  // three steps: 0, 1, 2
  cartridge.close();
  cartridge.close();
  EXPECT_TRUE(bench.surface.shown);
  EXPECT_EQ(bench.surface.caption, "Getting Saves");
  // The dialog was shown once; the inner opens and closes never hid or reshowed it.
  EXPECT_EQ(bench.surface.shows, 1);
  online.close();
  EXPECT_FALSE(bench.surface.shown);
  online.close();  // one close too many changes nothing
  EXPECT_EQ(bench.model.depth(), 0);
}

TEST(ProgressModel, TheStatusLineShowsBytesSpeedAndTimeLeft) {
  const struct {
    uint64_t done, total, elapsedMs;
    std::string line;
  } cases[] = {
      {0, 131072, 0, "0 KB of 128 KB"},
      {65536, 131072, 100, "64 KB of 128 KB"},  // too early for a speed
      {65536, 131072, 1000, "64 KB of 128 KB, 64 KB/s, 1 s left"},
      {32768, 131072, 1000, "32 KB of 128 KB, 32 KB/s, 3 s left"},
      {131072, 131072, 2000, "128 KB of 128 KB, 64 KB/s"},
      {200000, 131072, 2000, "128 KB of 128 KB, 64 KB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(transferStatusLine(c.done, c.total, c.elapsedMs), c.line);

  ProgressBench bench;
  bench.model.cartridgeDisplay().open("Reading GBA Cheat Database");
  bench.clock.advance(1000);
  // The expected line fits 16 bytes per unit with the position counted one further: 8192 × 16 =
  // 131072 and 4096 × 16 = 65536.
  bench.model.cartridgeDisplay().show_transfer(8192, 4095);  // 64 KB of 128 KB after a second
  EXPECT_EQ(bench.surface.status, "64 KB of 128 KB, 64 KB/s, 1 s left");
}

TEST(AboutScroller, LinesRiseTwoPixelsADrawAndStartAgainBelowTheList) {
  AboutScroller scroller(160, 3);
  // Lines start 16 pixels apart from y = 160.
  EXPECT_EQ(scroller.draw(), (std::vector<int>{160, 176, 192}));
  EXPECT_EQ(scroller.draw(), (std::vector<int>{158, 174, 190}));
  // The last line starts at 192: its 137th draw is at -80, then it has fallen below and the
  // lines start again from the bottom.
  std::vector<int> last;
  // The last line is at 192 − 2 × (k − 1) on draw k, so draw 137 puts it at 192 − 272 = −80.
  for (int i = 2; i < 137; ++i) last = scroller.draw();
  EXPECT_EQ(last.back(), -80);
  EXPECT_EQ(scroller.draw(), (std::vector<int>{160, 176, 192}));

  EXPECT_EQ(aboutListRect({360, 240}), (skinning::SkinRect{8, 64, 352, 224}));
  // The band is 8 pixels in and 64 + (−10) = 54 down, 16 pixels tall and 344 wide.
  EXPECT_EQ(AboutScroller::bandBehind(-10, 344), (skinning::SkinRect{8, 54, 352, 70}));
  EXPECT_EQ(kAboutLines.size(), 25u);
}

TEST(TrayRule, ADoubleClickOpensTheContextClickShowsTheMenu) {
  EXPECT_EQ(trayAction(TrayClick::Context), TrayAction::ShowMenu);
  EXPECT_EQ(trayAction(TrayClick::DoubleClick), TrayAction::Open);
  EXPECT_EQ(trayAction(TrayClick::Activate), TrayAction::Open);
  EXPECT_EQ(trayAction(TrayClick::Middle), TrayAction::None);
  // The tip is cut to 63 characters.
  EXPECT_EQ(trayTip(std::string(100, 'x')).size(), 63u);
  EXPECT_EQ(trayTip(kTrayTip), "GBA App");
}

}  // namespace
}  // namespace tovrik::window
