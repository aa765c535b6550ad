// The skin shipped in skin/: it must start the program without a single problem, and its
// pictures must work with the transparent colours the program uses for them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "skinning/skin_bitmap.h"
#include "skinning/skin_layout.h"

namespace tovrik::skinning {
namespace {

namespace fs = std::filesystem;

class DefaultSkin : public ::testing::Test {
 protected:
  // Runs once before the suite's first test and fills the static members every test reads. A
  // failed ASSERT here only returns from this function, leaving geometry_ default and problems_ as
  // far as they got.
  static void SetUpTestSuite() {
    layoutFile_ = fs::path(TOVRIK_SOURCE_DIR) / "skin" / kLayoutFileName;
    SkinLayout layout;
    ASSERT_TRUE(layout.load(layoutFile_));
    ASSERT_TRUE(layout.readGeometry(geometry_, problems_));
  }

  // A refused picture records a non-fatal failure naming the file and the loader's error. The
  // possibly empty bitmap is still returned, so the caller's checks go on.
  static SkinBitmap load(const fs::path& file) {
    SkinBitmap bitmap;
    std::string error;
    EXPECT_TRUE(bitmap.loadFile(file, &error)) << file << ": " << error;
    return bitmap;
  }

  // A refused picture yields the default SkinSize instead of reading info() from an empty bitmap.
  static SkinSize sizeOf(const fs::path& file) {
    const SkinBitmap bitmap = load(file);
    return bitmap.empty() ? SkinSize{} : SkinSize{bitmap.info().width, bitmap.info().height};
  }

  // Pixels covered by an outline.
  static long covered(const SkinBitmap& bitmap) {
    long sum = 0;
    // Only widths are summed. That counts pixels when each rectangle is one row high, as in every
    // outline the bitmap tests expect.
    for (const OutlineRect& r : bitmap.outline()) sum += r.x1 - r.x0;
    return sum;
  }

  static fs::path layoutFile_;
  static SkinGeometry geometry_;
  static std::vector<SkinProblem> problems_;
};

// Definitions of the static members SetUpTestSuite fills.
fs::path DefaultSkin::layoutFile_;
SkinGeometry DefaultSkin::geometry_;
std::vector<SkinProblem> DefaultSkin::problems_;

TEST_F(DefaultSkin, StartsWithoutAnyProblem) {
  // Every problem the reader reported fails the test, one failure per line, including those the
  // program lives with.
  for (const SkinProblem& p : problems_) ADD_FAILURE() << p.line();
  SkinGeometry g;
  SkinStartupMessage message;
  // loadSkin runs on a fresh geometry, so its message text is what start-up would show on failure.
  EXPECT_TRUE(loadSkin(layoutFile_, g, message)) << message.text;
}

TEST_F(DefaultSkin, EveryPictureIsAPlainTwentyFourBitFile) {
  std::vector<fs::path> files;
  // Walks every subfolder, so pictures the layout never names are checked too.
  for (const auto& entry : fs::recursive_directory_iterator(layoutFile_.parent_path())) {
    if (entry.path().extension() == ".bmp") files.push_back(entry.path());
  }
  // Requiring more than 50 files stops a wrong or empty folder from passing with no checks at all.
  ASSERT_GT(files.size(), 50u);
  for (const fs::path& file : files) {
    const SkinBitmap bitmap = load(file);
    // Exactly 40: the loader accepts larger headers, but the layout reader reports them as
    // problems.
    EXPECT_EQ(bitmap.info().size, 40u) << file;
    EXPECT_EQ(bitmap.info().bitsPerPixel, 24) << file;
  }
}

TEST_F(DefaultSkin, TheWindowAndThePanelAreShapedByTheirTransparentColour) {
  SkinBitmap background = load(geometry_.background);
  EXPECT_EQ(background.info().width, kMainClientSize.width);
  EXPECT_EQ(background.info().height, kMainClientSize.height);
  ASSERT_TRUE(background.buildOutline(geometry_.transparentColour));
  const long inside = covered(background);
  // Bounds assume a 640 x 480 picture: under 97% is 297984 pixels, over 80% is 245760.
  EXPECT_LT(inside, 640L * 480 * 97 / 100);  // the corners and the top are cut away
  EXPECT_GT(inside, 640L * 480 * 80 / 100);
  // Outline rows count from the top, so a first y0 of 4 means rows 0 to 3 are entirely
  // transparent.
  EXPECT_EQ(background.outline().front().y0, 4);  // the title plate is the top

  SkinBitmap panel = load(geometry_.rollout.background);
  ASSERT_TRUE(panel.buildOutline(geometry_.transparentColour));
  // Strictly less than the panel's area, so some of its pixels must be transparent.
  EXPECT_LT(covered(panel), long{geometry_.rollout.size.width} * geometry_.rollout.size.height);
  // Closed, the panel hides behind the window's body; open, it stands out to the right.
  const SkinPoint closed = geometry_.rollout.closedOffset;
  // The closed panel must span no further than x 6 to 622 (634 - 12).
  EXPECT_GE(closed.x, 6);
  EXPECT_LE(closed.x + geometry_.rollout.size.width, 634 - 12);
  // Open, its right edge passes the client width, so part of it lies outside the window.
  EXPECT_GT(geometry_.rollout.openOffset.x + geometry_.rollout.size.width, kMainClientSize.width);

  SkinBitmap about = load(geometry_.aboutBackground);
  ASSERT_TRUE(about.buildOutline(kAboutTransparentColour));
  EXPECT_GT(about.outline().front().x0, 0);  // the rounded corner is cut
  // At least 95% of the about picture stays opaque, so only small corners are cut.
  EXPECT_GT(covered(about), long{about.info().width} * about.info().height * 95 / 100);
}

TEST_F(DefaultSkin, AnimationFramesAreCutByTheirOwnColours) {
  // Each animation has its own transparent colour from the layout; button 10's is 0 when the
  // layout gives none, as the layout tests show.
  for (const AnimationSkin* animation :
       {&geometry_.button10Animation, &geometry_.rollout.button3Animation, &geometry_.rollout.searchAnimation}) {
    ASSERT_FALSE(animation->frames.empty());
    // Every frame is compared with the first, because the layout sizes the control from the first
    // frame alone.
    const SkinSize first = sizeOf(animation->frames.front());
    for (const fs::path& frame : animation->frames) {
      SkinBitmap bitmap = load(frame);
      EXPECT_EQ(bitmap.info().width, first.width) << frame;
      EXPECT_EQ(bitmap.info().height, first.height) << frame;
      ASSERT_TRUE(bitmap.buildOutline(animation->transparentColour));
      const long inside = covered(bitmap);
      // Each frame needs some opaque and some transparent pixels.
      EXPECT_GT(inside, 0) << frame;
      EXPECT_LT(inside, long{first.width} * first.height) << frame;
    }
  }
}

TEST_F(DefaultSkin, ButtonPicturesFitTheirWindows) {
  // Buttons 10 and 11 are left out: their size comes from button 10's frames, checked below.
  for (int b : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13}) {
    const ButtonSkin& button = geometry_.buttons[b - 1];
    EXPECT_EQ(sizeOf(button.lit), sizeOf(button.dark)) << "button " << b;
    // The layout makes each button rectangle one pixel taller than its dark picture.
    EXPECT_EQ(button.rect.height(), sizeOf(button.dark).height + 1);
    // Inside the window's body, clear of the lists.
    EXPECT_GE(button.rect.left, 6);
    EXPECT_LE(button.rect.right, 634);
    EXPECT_LE(button.rect.bottom, 474);
  }
  // Button 11 takes the size of button 10's frames: its pictures are drawn that size.
  const SkinSize frame = sizeOf(geometry_.button10Animation.frames.front());
  for (const fs::path* picture : {&geometry_.button11.state1Dark, &geometry_.button11.state1Lit,
                                  &geometry_.button11.state2Dark, &geometry_.button11.state2Lit}) {
    EXPECT_EQ(sizeOf(*picture), frame) << *picture;
  }
  for (const IndicatorSkin* indicator : {&geometry_.indicator1, &geometry_.indicator2, &geometry_.rollout.indicator}) {
    EXPECT_EQ(sizeOf(indicator->state0), sizeOf(indicator->state1));
  }
  // The memory bar picture must match its rectangle exactly; the rectangle comes from position and
  // dimension keys, not from the picture.
  EXPECT_EQ(sizeOf(geometry_.memoryBar), (SkinSize{geometry_.memoryBarRect.width(), geometry_.memoryBarRect.height()}));
}

}  // namespace
}  // namespace tovrik::skinning
