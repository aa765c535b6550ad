/*
 * Tests SkinLayout, which reads a skin's layout XML and turns its keys into a SkinGeometry and a
 * list of SkinProblems. Also covered: frame names, path resolution, finding the layout file and
 * the start-up message. The SkinFolder fixture keeps a flat list of '!'-separated keys and nests
 * them into XML elements. It writes the layout and a 24-bit picture for every .bmp value and
 * animation frame into a fresh temporary folder per test. Tests then change keys or pictures and
 * compare the geometry or problem lines. Expected errors come from the expression evaluator
 * itself, so they follow its wording.
 */
#include "skinning/skin_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bmp_bytes.h"
#include "markup/expression_evaluator.h"

namespace tovrik::skinning {
namespace {

namespace fs = std::filesystem;

// The evaluator's own answer for a text: its value, or its error text.
std::string evaluated(const std::string& text) {
  // A value becomes its decimal text; an ExpressionError gives its own text. Tests then compare
  // against whatever the evaluator says.
  try {
    return std::to_string(markup::ExpressionEvaluator::evaluate(text));
  } catch (const markup::ExpressionError& e) {
    return e.text();
  }
}

struct Entry {
  // Full path such as SKIN!BUTTON_1!_Pos; each '!' opens one nesting level below SKIN.
  std::string key;
  std::string value;
};

// A complete small skin: every key, in the layout's own order, and the pictures it names.
std::vector<Entry> completeSkin() {
  // Entry order becomes element order in the XML, since insert keeps children in first-seen order.
  std::vector<Entry> e = {{"SKIN!Background", "bg.bmp"}, {"SKIN!AboutBackground", "about.bmp"}};
  for (int b : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13}) {
    const std::string n = std::to_string(b);
    e.push_back({"SKIN!BUTTON_" + n + "!_BitmapDark", "btn\\b" + n + "_dark.bmp"});
    e.push_back({"SKIN!BUTTON_" + n + "!_BitmapLit", "btn\\b" + n + "_lit.bmp"});
    // Positions are expressions the layout evaluates: for button 3, "10*3,3*5" gives (30, 15).
    e.push_back({"SKIN!BUTTON_" + n + "!_Pos", "10*" + n + "," + n + "*5"});
  }
  for (const char* s : {"STATE_1", "STATE_2"}) {
    e.push_back({std::string("SKIN!BUTTON_11!") + s + "!_BitmapDark", std::string("btn\\b11_") + s + "_dark.bmp"});
    e.push_back({std::string("SKIN!BUTTON_11!") + s + "!_BitmapLit", std::string("btn\\b11_") + s + "_lit.bmp"});
  }
  e.push_back({"SKIN!BUTTON_10!_Pos", "300,2"});
  e.push_back({"SKIN!BUTTON_11!_Pos", "400,3"});
  e.push_back({"SKIN!BUTTON_10!_Frames", "3"});
  e.push_back({"SKIN!BUTTON_10!_BitmapBase", "anim\\ab"});
  e.push_back({"SKIN!TransColour", "0xFF00FF"});
  e.push_back({"SKIN!MEMORY_BAR", "mem.bmp"});
  e.push_back({"SKIN!MEMORY_BAR_POS", "600,100"});
  e.push_back({"SKIN!MEMORY_BAR_DIM", "16,300"});
  e.push_back({"SKIN!ListPos1", "10,20"});
  e.push_back({"SKIN!ListDim1", "100,50"});
  for (int list : {2, 4, 5}) {
    e.push_back({"SKIN!ListPos" + std::to_string(list), std::to_string(list * 100) + ",40"});
    e.push_back({"SKIN!ListDim" + std::to_string(list), "90,60"});
  }
  // List n gets "0xn0": list 1 is 0x10 and list 6 is 0x60.
  for (int list : {1, 2, 3, 4, 5, 6}) e.push_back({"SKIN!List" + std::to_string(list) + "TextColour", "0x" + std::to_string(list) + "0"});
  for (const char* part : {"_Bgnd", "_UpArrow", "_DownArrow", "_Thumb"}) {
    e.push_back({std::string("SKIN!ScrollBarSkin!") + part, std::string("scroll\\") + part + ".bmp"});
  }
  e.push_back({"SKIN!Rollout!BITMAP", "panel.bmp"});
  e.push_back({"SKIN!Rollout!CLOSE_POS", "-20,10"});
  e.push_back({"SKIN!Rollout!OPEN_POS", "600,10"});
  // Lists 3 and 6 come after the panel keys but are still direct children of SKIN. List 3's
  // rectangle places the search animation.
  e.push_back({"SKIN!ListPos3", "-9,-8"});
  e.push_back({"SKIN!ListDim3", "5,3"});
  e.push_back({"SKIN!ListPos6", "5,100"});
  e.push_back({"SKIN!ListDim6", "20,30"});
  e.push_back({"SKIN!Rollout!BUTTON_3!_Frames", "2"});
  e.push_back({"SKIN!Rollout!BUTTON_3!_BitmapBase", "pb\\s"});
  e.push_back({"SKIN!Rollout!BUTTON_3!_Pos", "40,50"});
  for (int b : {1, 2, 4}) {
    const std::string n = std::to_string(b);
    e.push_back({"SKIN!Rollout!BUTTON_" + n + "!_BitmapDark", "pb\\b" + n + "_dark.bmp"});
    e.push_back({"SKIN!Rollout!BUTTON_" + n + "!_BitmapLit", "pb\\b" + n + "_lit.bmp"});
    e.push_back({"SKIN!Rollout!BUTTON_" + n + "!_Pos", n + "," + n});
  }
  // The search animation's twelve frames get two-digit names, f00 to f11.
  e.push_back({"SKIN!Rollout!SearchAnim!_Frames", "12"});
  e.push_back({"SKIN!Rollout!SearchAnim!TransCol", "0x00FF00"});
  e.push_back({"SKIN!Rollout!SearchAnim!_BitmapBase", "search\\f"});
  for (const char* o : {"SKIN!Overlay1!", "SKIN!Overlay2!", "SKIN!Rollout!Overlay1!"}) {
    // Names use the prefix's length. Both window indicators (14 characters) share ind\14_0.bmp and
    // ind\14_1.bmp; the panel's (22) get their own.
    e.push_back({std::string(o) + "State0", "ind\\" + std::to_string(std::string(o).size()) + "_0.bmp"});
    e.push_back({std::string(o) + "State1", "ind\\" + std::to_string(std::string(o).size()) + "_1.bmp"});
    e.push_back({std::string(o) + "_Pos", "7,8"});
  }
  return e;
}

// Nests the '!' keys into elements, children in the order first seen.
struct Element {
  std::string name;
  std::string text;
  std::vector<Element> children;
};

// Splits at the first '!'. "BUTTON_1!_Pos" finds or adds child BUTTON_1, then recurses with
// "_Pos". The last part receives the value, so a repeated key overwrites the earlier text.
void insert(Element& parent, const std::string& rest, const std::string& value) {
  const size_t bang = rest.find('!');
  const std::string name = rest.substr(0, bang);
  auto it = std::find_if(parent.children.begin(), parent.children.end(), [&](const Element& c) { return c.name == name; });
  if (it == parent.children.end()) {
    parent.children.push_back(Element{name, "", {}});
    it = parent.children.end() - 1;
  }
  if (bang == std::string::npos) {
    it->text = value;
  } else {
    insert(*it, rest.substr(bang + 1), value);
  }
}

// Indents two spaces per depth. A leaf stays on one line as <Name>text</Name>; a parent puts its
// children on their own lines and indents its closing tag. Text is written unescaped, so values
// must hold no XML markup characters.
void write(std::string& out, const Element& e, int depth) {
  out += std::string(depth * 2, ' ') + "<" + e.name + ">" + e.text;
  if (!e.children.empty()) {
    out += "\n";
    for (const Element& c : e.children) write(out, c, depth + 1);
    out += std::string(depth * 2, ' ');
  }
  out += "</" + e.name + ">\n";
}

class SkinFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test name keeps tests apart; remove_all clears leftovers from an earlier run.
    folder_ = fs::path(::testing::TempDir()) /
              ("skin_layout_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    entries_ = completeSkin();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // An existing key keeps its place, so reading order is unchanged; a new key goes at the end.
  void set(const std::string& key, const std::string& value) {
    for (Entry& e : entries_) {
      if (e.key == key) {
        e.value = value;
        return;
      }
    }
    entries_.push_back({key, value});
  }
  // Removes every entry with that key.
  void remove(const std::string& key) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; }),
                   entries_.end());
  }
  // Keyed by the name exactly as the layout gives it, backslashes included.
  void picture(const std::string& name, int32_t width, int32_t height) { sizes_[name] = {width, height}; }
  // The layout still names these files, but writeSkin skips writing them.
  void withoutFile(const std::string& name) { missing_.push_back(name); }

  // Writes Layout.xml and every picture it names (frames included), 4 x 4 unless sized.
  fs::path writeSkin() {
    Element skin{"SKIN", "", {}};
    // Drops the "SKIN!" prefix, since SKIN is the root element itself.
    for (const Entry& e : entries_) insert(skin, e.key.substr(5), e.value);
    std::string text = "<?xml version=\"1.0\"?>\n";
    write(text, skin, 0);
    // The temporary stream closes at the end of the statement, so the file is complete before load
    // reads it.
    std::ofstream(folder_ / kLayoutFileName) << text;
    std::vector<std::string> files;
    for (const Entry& e : entries_) {
      // Every value ending in .bmp is a picture to write.
      if (e.value.size() > 4 && e.value.substr(e.value.size() - 4) == ".bmp") files.push_back(e.value);
    }
    // A missing count key gives "0" from value(), and a count of 0 or below writes no frames.
    const auto frames = [&](const std::string& count, const std::string& base, int digits) {
      for (int i = 0; i < std::stoi(value(count)); ++i) files.push_back(frameFileName(value(base), i, digits));
    };
    frames("SKIN!BUTTON_10!_Frames", "SKIN!BUTTON_10!_BitmapBase", 4);
    frames("SKIN!Rollout!BUTTON_3!_Frames", "SKIN!Rollout!BUTTON_3!_BitmapBase", 4);
    frames("SKIN!Rollout!SearchAnim!_Frames", "SKIN!Rollout!SearchAnim!_BitmapBase", 2);
    for (const std::string& name : files) {
      if (std::find(missing_.begin(), missing_.end(), name) != missing_.end()) continue;
      // Unsized pictures are 4 x 4.
      const auto size = sizes_.count(name) ? sizes_[name] : std::pair<int32_t, int32_t>{4, 4};
      std::string path = name;
      // Layout names use backslashes; on disk they become '/' folders, as resolve expects.
      std::replace(path.begin(), path.end(), '\\', '/');
      testing::writeFile(folder_ / path, testing::solidBmp(size.first, size.second));
    }
    return folder_ / kLayoutFileName;
  }

  std::string value(const std::string& key) const {
    for (const Entry& e : entries_) {
      if (e.key == key) return e.value;
    }
    // "0" lets the frame writer treat a removed count as no frames.
    return "0";
  }

  std::vector<SkinProblem> read(SkinGeometry& geometry, bool& ok) {
    SkinLayout layout;
    // EXPECT rather than ASSERT, so readGeometry still runs after a failed load.
    EXPECT_TRUE(layout.load(writeSkin()));
    std::vector<SkinProblem> problems;
    ok = layout.readGeometry(geometry, problems);
    return problems;
  }

  static std::vector<std::string> lines(const std::vector<SkinProblem>& problems) {
    std::vector<std::string> out;
    // Marks problems that do not stop start-up.
    for (const SkinProblem& p : problems) out.push_back(p.line() + (p.stopsStartUp ? "" : " [lives with it]"));
    return out;
  }

  fs::path folder_;
  std::vector<Entry> entries_;
  std::map<std::string, std::pair<int32_t, int32_t>> sizes_;
  std::vector<std::string> missing_;
};

TEST_F(SkinFolder, EveryControlGetsItsRectangleByTheGeometryRules) {
  // Button b's dark picture is (10 + b) x (5 + b).
  for (int b : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13}) picture("btn\\b" + std::to_string(b) + "_dark.bmp", 10 + b, 5 + b);
  picture("anim\\ab0000.bmp", 12, 9);
  picture("anim\\ab0001.bmp", 30, 30);  // later frames do not size anything
  picture("panel.bmp", 30, 40);
  picture("pb\\s0000.bmp", 14, 6);
  for (int b : {1, 2, 4}) picture("pb\\b" + std::to_string(b) + "_dark.bmp", 20 + b, 10 + b);
  picture("search\\f00.bmp", 5, 3);

  SkinGeometry g;
  bool ok = false;
  const auto problems = read(g, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(lines(problems), std::vector<std::string>{});

  EXPECT_EQ(g.clientSize, (SkinSize{640, 480}));
  EXPECT_EQ(g.windowPosition, (SkinPoint{50, 50}));
  EXPECT_EQ(g.background, folder_ / "bg.bmp");
  EXPECT_EQ(g.aboutBackground, folder_ / "about.bmp");
  EXPECT_EQ(g.transparentColour, 0xFF00FFu);
  // Buttons: at their position, as wide as the normal picture and one pixel taller.
  for (int b : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13}) {
    SCOPED_TRACE(b);
    // For b = 3: position (30, 15) and picture 13 x 8 give {30, 15, 43, 24}, since 15 + 8 + 1 =
    // 24.
    EXPECT_EQ(g.buttons[b - 1].rect, (SkinRect{10 * b, 5 * b, 10 * b + 10 + b, 5 * b + 5 + b + 1}));
    EXPECT_EQ(g.buttons[b - 1].dark, folder_ / "btn" / ("b" + std::to_string(b) + "_dark.bmp"));
    EXPECT_EQ(g.buttons[b - 1].lit, folder_ / "btn" / ("b" + std::to_string(b) + "_lit.bmp"));
  }
  // Button 10 and button 11 take the first frame's size; the animation is not one pixel taller.
  EXPECT_EQ(g.buttons[9].rect, (SkinRect{300, 2, 312, 12}));
  EXPECT_EQ(g.button10Animation.rect, (SkinRect{300, 2, 312, 11}));
  // The layout has no colour key for button 10, so it is 0.
  EXPECT_EQ(g.button10Animation.transparentColour, 0u);
  EXPECT_EQ(g.button10Animation.frames,
            (std::vector<fs::path>{folder_ / "anim/ab0000.bmp", folder_ / "anim/ab0001.bmp", folder_ / "anim/ab0002.bmp"}));
  // Button 11 at (400, 3) takes button 10's 12 x 9 frame plus one pixel: {400, 3, 412, 13}.
  EXPECT_EQ(g.button11.rect, (SkinRect{400, 3, 412, 13}));
  EXPECT_EQ(g.button11.state2Lit, folder_ / "btn/b11_STATE_2_lit.bmp");
  // Position (600, 100) plus dimension (16, 300).
  EXPECT_EQ(g.memoryBarRect, (SkinRect{600, 100, 616, 400}));
  EXPECT_EQ(g.lists[0].rect, (SkinRect{10, 20, 110, 70}));
  EXPECT_EQ(g.lists[4].rect, (SkinRect{500, 40, 590, 100}));
  EXPECT_EQ(g.lists[0].textColour, 0x10u);
  EXPECT_EQ(g.lists[5].textColour, 0x60u);
  EXPECT_EQ(g.scrollBar.thumb, folder_ / "scroll/_Thumb.bmp");
  EXPECT_EQ(g.indicator2.position, (SkinPoint{7, 8}));

  const RolloutSkin& p = g.rollout;
  EXPECT_EQ(p.size, (SkinSize{30, 40}));
  EXPECT_EQ(p.closedOffset, (SkinPoint{-20, 10}));
  EXPECT_EQ(p.openOffset, (SkinPoint{600, 10}));
  // The panel's scroll bar reads the same ScrollBarSkin keys as the window's.
  EXPECT_EQ(p.scrollBar.track, g.scrollBar.track);
  // Panel button 3 at (40, 50) takes its first frame, 14 x 6, plus one pixel: bottom 50 + 6 + 1 =
  // 57.
  EXPECT_EQ(p.buttons[2].rect, (SkinRect{40, 50, 54, 57}));
  EXPECT_EQ(p.button3Animation.rect, p.buttons[2].rect);
  // Panel button 1 at (1, 1) with a 21 x 11 picture gives {1, 1, 22, 13}.
  EXPECT_EQ(p.buttons[0].rect, (SkinRect{1, 1, 22, 13}));
  EXPECT_EQ(p.buttons[3].rect, (SkinRect{4, 4, 28, 19}));
  // List 3 runs from (-9, -8) to (-4, -5): its centre is (-13 / 2, -13 / 2) = (-6, -6) with
  // truncation toward zero, and the 5 x 3 frame covers (-6 - 2, -6 - 1) to (-6 + 2, -6 + 1).
  EXPECT_EQ(p.searchAnimation.rect, (SkinRect{-8, -7, -4, -5}));
  EXPECT_EQ(p.searchAnimation.transparentColour, 0x00FF00u);
  ASSERT_EQ(p.searchAnimation.frames.size(), 12u);
  EXPECT_EQ(p.searchAnimation.frames[11], folder_ / "search/f11.bmp");
}

TEST_F(SkinFolder, ProblemsAreListedInReadingOrderWithTheEvaluatorsText) {
  remove("SKIN!MEMORY_BAR_POS");
  remove("SKIN!MEMORY_BAR_DIM");
  remove("SKIN!ListPos2");
  remove("SKIN!Rollout!OPEN_POS");
  set("SKIN!BUTTON_3!_Pos", "10,(5");
  set("SKIN!TransColour", "0xFF00FF)");
  set("SKIN!ListDim4", "90");
  SkinGeometry g;
  bool ok = true;
  const auto problems = read(g, ok);
  // Lines follow the reader's order, not the file's: the colour key comes first and button 3's
  // position after the lists. "90" has no comma, so its error is the evaluator's for an empty
  // text. "10,(5" reports only the bad second half.
  EXPECT_FALSE(ok);
  // The colour key is read twice, for the window and for the panel, and reported once.
  EXPECT_EQ(lines(problems), (std::vector<std::string>{
                                 "SKIN!TransColour: bad expression \"0xFF00FF)\": " + evaluated("0xFF00FF)"),
                                 "SKIN!MEMORY_BAR_POS: missing key",
                                 "SKIN!MEMORY_BAR_DIM: missing key",
                                 "SKIN!ListPos2: missing key",
                                 "SKIN!ListDim4: bad expression \"90\": " + evaluated(""),
                                 "SKIN!BUTTON_3!_Pos: bad expression \"10,(5\": " + evaluated("(5"),
                                 "SKIN!Rollout!OPEN_POS: missing key",
                             }));
}

TEST_F(SkinFolder, OnlyPicturesThatGiveASizeStopStartUp) {
  withoutFile("btn\\b4_dark.bmp");
  withoutFile("btn\\b4_lit.bmp");
  withoutFile("anim\\ab0002.bmp");
  withoutFile("search\\f00.bmp");
  withoutFile("scroll\\_Thumb.bmp");
  set("SKIN!MEMORY_BAR", "bar.txt");
  // Named in the layout but not a bitmap file.
  std::ofstream(folder_ / "bar.txt") << "not a picture";
  SkinGeometry g;
  bool ok = true;
  const auto problems = read(g, ok);
  EXPECT_FALSE(ok);
  const std::string dir = folder_.generic_string() + "/";
  // Only the dark button picture and the first search frame give a size, so only they stop
  // start-up. The lit picture, a later frame, the memory bar and the scroll-bar picture are
  // reported but tolerated. Each line reads path: reason (key).
  EXPECT_EQ(lines(problems),
            (std::vector<std::string>{
                dir + "btn/b4_dark.bmp: cannot be opened (SKIN!BUTTON_4!_BitmapDark)",
                dir + "btn/b4_lit.bmp: cannot be opened (SKIN!BUTTON_4!_BitmapLit) [lives with it]",
                dir + "anim/ab0002.bmp: cannot be opened (SKIN!BUTTON_10!_BitmapBase) [lives with it]",
                dir + "bar.txt: not a bitmap file (no \"BM\" signature) (SKIN!MEMORY_BAR) [lives with it]",
                // The scroll-bar keys are read for the window and again for the panel.
                dir + "scroll/_Thumb.bmp: cannot be opened (SKIN!ScrollBarSkin!_Thumb) [lives with it]",
                dir + "search/f00.bmp: cannot be opened (SKIN!Rollout!SearchAnim!_BitmapBase)",
            }));
}

TEST_F(SkinFolder, APictureWithALargerHeaderIsNamedButUsed) {
  writeSkin();
  testing::BmpShape shape{3, 3, 24};
  shape.headerSize = 108;
  shape.extraHeaderBytes = 68;
  // A 3 x 3 picture with a 108-byte header; every pixel byte is 0.
  testing::writeFile(folder_ / "btn/b1_lit.bmp", testing::makeBmp(shape, std::vector<std::vector<uint8_t>>(3, std::vector<uint8_t>(9))));
  SkinLayout layout;
  ASSERT_TRUE(layout.load(folder_ / kLayoutFileName));
  SkinGeometry g;
  std::vector<SkinProblem> problems;
  // The larger header is only a tolerated problem, so reading still succeeds.
  EXPECT_TRUE(layout.readGeometry(g, problems));
  EXPECT_EQ(lines(problems), (std::vector<std::string>{folder_.generic_string() +
                                                       "/btn/b1_lit.bmp: header is 108 bytes, not 40 "
                                                       "(SKIN!BUTTON_1!_BitmapLit) [lives with it]"}));
}

TEST_F(SkinFolder, AnimationFrameCountsMustBeUsable) {
  struct Case {
    std::string count;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"0", "SKIN!BUTTON_10!_Frames: an animation needs at least one frame (0)"},
      {"-3", "SKIN!BUTTON_10!_Frames: an animation needs at least one frame (-3)"},
      {"1001", "SKIN!BUTTON_10!_Frames: more than 1000 frames (1001)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    set("SKIN!BUTTON_10!_Frames", c.count);
    SkinGeometry g;
    bool ok = true;
    const auto problems = read(g, ok);
    EXPECT_FALSE(ok);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().line(), c.problem);
    // A refused count leaves the frame list empty.
    EXPECT_TRUE(g.button10Animation.frames.empty());
  }
}

TEST_F(SkinFolder, PairsSplitAtTheFirstCommaOnly) {
  set("SKIN!A", "3,4,5");
  set("SKIN!B", "7");
  set("SKIN!C", " (1+2) , 0x10 ");
  set("SKIN!D", "");
  SkinLayout layout;
  ASSERT_TRUE(layout.load(writeSkin()));
  int32_t x = -1, y = -1, n = -1;
  std::string error;
  const bool second = layout.pair("SKIN!A", x, y, &error);
  // "3,4,5" splits at the first comma only: x comes from "3" and y from "4,5". The result depends
  // on how the evaluator takes that text, so either outcome is compared with its own answer.
  EXPECT_EQ(second ? std::to_string(y) : error, evaluated("4,5"));
  if (second) {
    EXPECT_EQ(x, 3);
  }
  // No comma: the second half is empty and fails like an empty expression.
  EXPECT_FALSE(layout.pair("SKIN!B", x, y, &error));
  EXPECT_EQ(error, evaluated(""));
  ASSERT_TRUE(layout.pair("SKIN!C", x, y, &error)) << error;
  // Spaces around the halves are allowed; each half is evaluated on its own.
  EXPECT_EQ(std::to_string(x) + "," + std::to_string(y), evaluated("(1+2)") + "," + evaluated("0x10"));
  EXPECT_FALSE(layout.pair("SKIN!Nothing", x, y, &error));
  EXPECT_EQ(error, "missing key");
  EXPECT_FALSE(layout.number("SKIN!D", n, &error));
  EXPECT_EQ(error, evaluated(""));
  EXPECT_FALSE(layout.number("SKIN!Nothing", n, &error));
  EXPECT_EQ(error, "missing key");
  ASSERT_TRUE(layout.number("SKIN!TransColour", n, &error));
  EXPECT_EQ(n, 0xFF00FF);
  EXPECT_EQ(layout.text("SKIN!BUTTON_10!_BitmapBase"), "anim\\ab");
  // An empty value counts as no text, the same as a missing key.
  EXPECT_EQ(layout.text("SKIN!D"), std::nullopt);
  EXPECT_EQ(layout.text("SKIN!button_10!_BitmapBase"), std::nullopt);  // names are case-sensitive
}

TEST(SkinLayoutNames, FrameFilesAreNumberedWithAMinimumWidth) {
  struct Case {
    const char* prefix;
    int32_t index;
    int digits;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"btn\\ab", 0, 4, "btn\\ab0000.bmp"}, {"btn\\ab", 1, 4, "btn\\ab0001.bmp"},
      {"btn\\ab", 12345, 4, "btn\\ab12345.bmp"}, {"fx\\s", 0, 2, "fx\\s00.bmp"},
      {"fx\\s", 11, 2, "fx\\s11.bmp"}, {"fx\\s", 100, 2, "fx\\s100.bmp"},
  };
  // digits is a minimum width padded with zeros; a longer number is kept whole, so 12345 stays
  // five digits.
  for (const Case& c : cases) EXPECT_EQ(frameFileName(c.prefix, c.index, c.digits), c.name);
}

TEST(SkinLayoutNames, NamesAreRelativeToTheLayoutsFolderWithBackslashesAsSeparators) {
  const fs::path folder = fs::path(::testing::TempDir()) / "skin_names";
  fs::create_directories(folder);
  std::ofstream(folder / kLayoutFileName) << "<?xml version=\"1.0\"?><SKIN><Background>x</Background></SKIN>";
  SkinLayout layout;
  ASSERT_TRUE(layout.load(folder / kLayoutFileName));
  // Backslashes become separators under the layout's folder.
  EXPECT_EQ(layout.resolve("btn\\sub\\a.bmp"), folder / "btn/sub/a.bmp");
  EXPECT_EQ(layout.resolve("/abs/pic.bmp"), fs::path("/abs/pic.bmp"));
  // A leading backslash makes the name absolute from the root.
  EXPECT_EQ(layout.resolve("\\abs\\pic.bmp"), fs::path("/abs/pic.bmp"));
  fs::remove_all(folder);
}

TEST(SkinLayoutFile, UnusableFilesAreReportedInOneMessage) {
  const fs::path folder = fs::path(::testing::TempDir()) / "skin_files";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // A zero-byte file.
  std::ofstream(folder / "empty.xml");
  std::ofstream(folder / "plain.xml") << "<SKIN><Background>x</Background></SKIN>";
  // Whitespace and CRLF before "<?xml" are accepted; the document lacks most keys.
  std::ofstream(folder / "partial.xml") << "  \r\n<?xml version=\"1.0\"?>\n<SKIN><Background>bg.bmp</Background></SKIN>";

  struct Case {
    const char* file;
    bool cannotOpen;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing.xml", true, "ERROR: Could not open Layout file"},
      {"", true, "ERROR: Could not open Layout file"},  // the folder itself
      {"empty.xml", false, "ERROR: Layout file " + (folder / "empty.xml").generic_string() + ": is empty"},
      {"plain.xml", false,
       "ERROR: Layout file " + (folder / "plain.xml").generic_string() +
           ": is no XML document (it must begin with \"<?xml\" and hold a root element)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SkinLayout layout;
    SkinProblem problem;
    // Starts opposite to the expected value, so the check proves load wrote it.
    bool cannotOpen = !c.cannotOpen;
    EXPECT_FALSE(layout.load(folder / c.file, &problem, &cannotOpen));
    EXPECT_EQ(cannotOpen, c.cannotOpen);
    EXPECT_FALSE(layout.loaded());
    SkinGeometry g;
    SkinStartupMessage message;
    EXPECT_FALSE(loadSkin(folder / c.file, g, message));
    EXPECT_EQ(message.text, c.message);
    EXPECT_EQ(message.caption, "Quessel");
  }

  // A document missing keys: the message names the file and each problem that stops start-up.
  SkinGeometry g;
  SkinStartupMessage message;
  EXPECT_FALSE(loadSkin(folder / "partial.xml", g, message));
  EXPECT_EQ(message.caption, "Quessel");
  // rfind from position 0 equal to 0 is a prefix check: the message begins with these lines, and
  // more problems may follow.
  EXPECT_EQ(message.text.rfind("ERROR: Layout file " + (folder / "partial.xml").generic_string() + " cannot be used:\n" +
                                   (folder / "bg.bmp").generic_string() + ": cannot be opened (SKIN!Background)\n" +
                                   "SKIN!AboutBackground: missing key\n",
                               0),
            0u)
      << message.text;
  fs::remove_all(folder);
}

TEST(SkinLayoutFile, TheWorkingDirectoryComesFirstThenTheSkinFoldersInOrder) {
  const fs::path root = fs::path(::testing::TempDir()) / "skin_find";
  fs::remove_all(root);
  for (const char* d : {"work", "installed", "source", "empty"}) fs::create_directories(root / d);
  std::ofstream(root / "installed" / kLayoutFileName) << "x";
  std::ofstream(root / "source" / kLayoutFileName) << "x";
  // The first skin folder that holds the layout wins, and an empty one is skipped; the working
  // directory has none yet.
  EXPECT_EQ(findLayoutFile(root / "work", {root / "empty", root / "installed", root / "source"}),
            root / "installed" / kLayoutFileName);
  EXPECT_EQ(findLayoutFile(root / "work", {root / "source", root / "installed"}), root / "source" / kLayoutFileName);
  // When no folder has the file, the working directory's path comes back even though the file is
  // absent.
  EXPECT_EQ(findLayoutFile(root / "work", {root / "empty"}), root / "work" / kLayoutFileName);
  std::ofstream(root / "work" / kLayoutFileName) << "x";
  // Once the working directory holds the file, it wins over every skin folder.
  EXPECT_EQ(findLayoutFile(root / "work", {root / "installed"}), root / "work" / kLayoutFileName);
  fs::remove_all(root);
}

TEST(SkinLayoutFile, TheBuildTreeFindsTheProjectsOwnSkin) {
  const fs::path empty = fs::path(::testing::TempDir()) / "skin_find_default";
  fs::create_directories(empty);
  // With no explicit folders, the search still reaches the project's own skin folder.
  const fs::path found = findLayoutFile(empty);
  EXPECT_TRUE(fs::is_regular_file(found)) << found;
  EXPECT_EQ(found.parent_path().filename(), "skin");
  fs::remove_all(empty);
}

}  // namespace
}  // namespace tovrik::skinning
