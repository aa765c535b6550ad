/*
 * Turns the layout file into a SkinGeometry. SkinLayout holds the parsed XML and answers single
 * keys: text, evaluated numbers, pairs, and resolved file paths. readGeometry walks every key in
 * one fixed order through a GeometryReader, which collects problems in reading order and loads
 * each referenced picture once, caching the result by path. Button rectangles need picture sizes,
 * so all pictures are measured before the position keys are read. loadSkin runs start-up: load,
 * readGeometry, discard the document, then build one message from only the problems that stop
 * start-up.
 */
#include "skinning/skin_layout.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "app/atomic_file.h"
#include "markup/expression_evaluator.h"
#include "markup/xml_document.h"
#include "platform/com/component_system.h"
#include "skinning/skin_bitmap.h"

namespace tovrik::skinning {
namespace {

constexpr uint32_t kButtonFrameTransparentColour = 0;  // black, in the frames of the button animations
// Pictures whose information header has another size are still accepted, but measure() reports
// them as a problem that does not stop start-up.
constexpr uint32_t kExpectedInfoHeaderBytes = 40;

// Example: position (10,20) and size (30,5) give {10,20,40,25}.
SkinRect rectAt(SkinPoint position, SkinSize size) {
  return SkinRect{position.x, position.y, position.x + size.width, position.y + size.height};
}

// A picture button's window: as wide as its picture and one pixel taller.
SkinRect buttonRect(SkinPoint position, SkinSize picture) {
  // Example: a 30x5 picture at (10,20) gives {10,20,40,26}, one row more than rectAt would give.
  return SkinRect{position.x, position.y, position.x + picture.width, position.y + picture.height + 1};
}

// Reads the keys in order and notes every problem once, in the order found.
class GeometryReader {
 public:
  // Holds references only, so the layout and the problems vector must outlive the reader. Problems
  // are appended, and existing entries can later have their stopsStartUp flag raised.
  GeometryReader(const SkinLayout& layout, std::vector<SkinProblem>& problems) : layout_(layout), problems_(problems) {}

  bool fatal() const { return fatal_; }

  // A missing element and an element without text both stop start-up; has() picks which reason is
  // given. The empty result tells file() and frames() that there is nothing to load.
  std::string text(const std::string& key) {
    const std::optional<std::string> value = layout_.text(key);
    if (!value) {
      report(key, layout_.has(key) ? "empty value" : "missing key", true);
      return {};
    }
    return *value;
  }

  // A file key; the picture is loaded to check it, and its size is returned when it loads.
  // `sizeNeeded`: the geometry needs it, so a picture that cannot be loaded stops start-up.
  std::filesystem::path file(const std::string& key, bool sizeNeeded, SkinSize* size = nullptr) {
    // An empty name was already reported by text(), so no path and no further problem are
    // produced.
    const std::string name = text(key);
    if (name.empty()) return {};
    const std::filesystem::path path = layout_.resolve(name);
    // Measured even when no size is wanted, so every picture is checked. `size` keeps its old
    // value when the picture fails to load.
    const std::optional<SkinSize> measured = measure(path, key, sizeNeeded);
    if (size && measured) *size = *measured;
    return path;
  }

  // `value` stays 0 when the key is rejected. `ok` lets the caller tell a real 0 from a failure.
  int32_t number(const std::string& key, bool* ok = nullptr) {
    int32_t value = 0;
    std::string error;
    const bool read = layout_.number(key, value, &error);
    if (!read) report(key, describe(key, error), true);
    if (ok) *ok = read;
    return value;
  }

  // The evaluated number is cast to unsigned, so a negative result wraps: -1 gives 0xFFFFFFFF.
  uint32_t colour(const std::string& key) { return static_cast<uint32_t>(number(key)); }

  // Both values stay 0 when the pair is rejected, because SkinLayout::pair assigns only after both
  // halves evaluate.
  std::pair<int32_t, int32_t> pair(const std::string& key) {
    int32_t first = 0, second = 0;
    std::string error;
    if (!layout_.pair(key, first, second, &error)) report(key, describe(key, error), true);
    return {first, second};
  }
  SkinPoint point(const std::string& key) {
    const auto [x, y] = pair(key);
    return SkinPoint{x, y};
  }
  SkinSize size(const std::string& key) {
    const auto [w, h] = pair(key);
    return SkinSize{w, h};
  }

  // An animation's frame count (already read from countKey), its prefix and its frame files;
  // frame 0 gives the size.
  std::vector<std::filesystem::path> frames(int32_t count, bool countOk, const std::string& countKey,
                                            const std::string& baseKey, int digits, SkinSize& firstFrame) {
    // The prefix is read before the count is checked, so a bad base key is reported even when the
    // count is also bad.
    const std::string prefix = text(baseKey);
    std::vector<std::filesystem::path> files;
    if (!countOk) return files;
    if (count < 1) {
      report(countKey, "an animation needs at least one frame (" + std::to_string(count) + ")", true);
      return files;
    }
    if (count > kMaxAnimationFrames) {
      report(countKey, "more than " + std::to_string(kMaxAnimationFrames) + " frames (" + std::to_string(count) + ")",
             true);
      return files;
    }
    if (prefix.empty()) return files;
    // Only frame 0 is measured with sizeNeeded set, so a later frame that fails does not stop
    // start-up. Example: count 3, prefix "a", 4 digits give a0000.bmp, a0001.bmp and a0002.bmp,
    // all under the layout's folder.
    for (int32_t i = 0; i < count; ++i) {
      files.push_back(layout_.resolve(frameFileName(prefix, i, digits)));
      const std::optional<SkinSize> measured = measure(files.back(), baseKey, i == 0);
      // firstFrame keeps its old value when frame 0 cannot be loaded.
      if (i == 0 && measured) firstFrame = *measured;
    }
    return files;
  }

 private:
  // "missing key" passes through unchanged. Any other error quotes the element's raw text, which
  // is empty when the element has no text.
  std::string describe(const std::string& key, const std::string& error) {
    if (error == "missing key") return error;
    return "bad expression \"" + layout_.text(key).value_or("") + "\": " + error;
  }

  // The cache is keyed by the generic path string, so each file is loaded at most once, however
  // many keys name it. The header-size note is made only on that first load.
  std::optional<SkinSize> measure(const std::filesystem::path& path, const std::string& key, bool sizeNeeded) {
    const std::string name = path.generic_string();
    auto found = measured_.find(name);
    if (found == measured_.end()) {
      SkinBitmap bitmap;
      std::string error;
      Measured result;
      if (bitmap.loadFile(path, &error)) {
        result.size = SkinSize{bitmap.info().width, bitmap.info().height};
        if (bitmap.info().size != kExpectedInfoHeaderBytes) {
          report(name, "header is " + std::to_string(bitmap.info().size) + " bytes, not 40 (" + key + ")", false);
        }
      } else {
        result.error = error;
      }
      found = measured_.emplace(name, std::move(result)).first;
    }
    Measured& result = found->second;
    // A picture that loaded is never reported. A failed one is reported once, under the key that
    // first named it.
    if (!result.size) {
      if (!result.reportedAt) {
        result.reportedAt = problems_.size();
        report(name, result.error + " (" + key + ")", sizeNeeded);
      } else if (sizeNeeded && !problems_[*result.reportedAt].stopsStartUp) {
        problems_[*result.reportedAt].stopsStartUp = true;
        fatal_ = true;
      }
    }
    return result.size;
  }

  // fatal_ is set even when the problem merges into an existing one. An entry with the same
  // subject and text keeps the stricter flag.
  void report(const std::string& subject, const std::string& text, bool stopsStartUp) {
    if (stopsStartUp) fatal_ = true;
    for (SkinProblem& p : problems_) {
      if (p.subject == subject && p.text == text) {
        p.stopsStartUp = p.stopsStartUp || stopsStartUp;
        return;
      }
    }
    problems_.push_back(SkinProblem{subject, text, stopsStartUp});
  }

  // size is set only when the picture loaded. error holds the loader's reason. reportedAt is the
  // index of its entry in problems_.
  struct Measured {
    std::optional<SkinSize> size;
    std::string error;
    std::optional<size_t> reportedAt;
  };

  const SkinLayout& layout_;
  std::vector<SkinProblem>& problems_;
  std::map<std::string, Measured> measured_;
  bool fatal_ = false;
};

}  // namespace

// Defined here, where XmlNode is complete, because the unique_ptr member needs its full type to
// destroy it.
SkinLayout::SkinLayout() = default;
SkinLayout::SkinLayout(SkinLayout&&) noexcept = default;
SkinLayout& SkinLayout::operator=(SkinLayout&&) noexcept = default;
SkinLayout::~SkinLayout() = default;

bool SkinLayout::load(const std::filesystem::path& fileName, SkinProblem* problem, bool* cannotOpen) {
  // Discarding first means a failed load leaves no document from an earlier file. fileName_ is set
  // even when loading fails.
  discard();
  fileName_ = fileName;
  if (cannotOpen) *cannotOpen = false;
  const auto fail = [&](std::string text, bool unopened) {
    if (problem) *problem = SkinProblem{fileName.generic_string(), std::move(text), true};
    if (cannotOpen) *cannotOpen = unopened;
    return false;
  };
  std::error_code ec;
  // cannotOpen is true only when the path is not a regular file or cannot be read. An empty file
  // or one that is not XML leaves it false.
  if (!std::filesystem::is_regular_file(fileName, ec)) return fail("cannot be opened", true);
  std::vector<uint8_t> bytes;
  if (!app::readWholeFile(fileName, bytes)) return fail("cannot be opened", true);
  if (bytes.empty()) return fail("is empty", false);
  // The text ends at its first zero byte, as it does for the program's reader of zero-ended text.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // find gives npos when there is no zero byte, and substr(0, npos) then keeps the whole text.
  text = text.substr(0, text.find('\0'));
  root_ = markup::XmlDocument::parseDocument(text);
  if (!root_) return fail("is no XML document (it must begin with \"<?xml\" and hold a root element)", false);
  return true;
}

void SkinLayout::discard() { root_.reset(); }

bool SkinLayout::has(std::string_view key) const {
  return root_ && markup::XmlDocument::find(root_.get(), key) != nullptr;
}

std::optional<std::string> SkinLayout::text(std::string_view key) const {
  if (!root_) return std::nullopt;
  const markup::XmlNode* node = markup::XmlDocument::find(root_.get(), key);
  if (!node) return std::nullopt;
  return node->text();
}

bool SkinLayout::number(std::string_view key, int32_t& value, std::string* error) const {
  const std::optional<std::string> content = text(key);
  try {
    // An element without text holds the empty expression, which the evaluator rejects.
    if (!content && !has(key)) {
      if (error) *error = "missing key";
      return false;
    }
    value = markup::ExpressionEvaluator::evaluate(content.value_or(""));
    return true;
  } catch (const markup::ExpressionError& e) {
    if (error) *error = e.text();
    return false;
  }
}

bool SkinLayout::pair(std::string_view key, int32_t& first, int32_t& second, std::string* error) const {
  const std::optional<std::string> content = text(key);
  if (!content && !has(key)) {
    if (error) *error = "missing key";
    return false;
  }
  const std::string whole = content.value_or("");
  // Split at the first comma only: a later one belongs to the second expression; without a
  // comma the second expression is empty.
  const size_t comma = whole.find(',');
  const std::string_view firstText = std::string_view(whole).substr(0, comma);
  const std::string_view secondText =
      comma == std::string::npos ? std::string_view() : std::string_view(whole).substr(comma + 1);
  // Both halves are evaluated before either output is written, so a rejected pair leaves first and
  // second unchanged. Example: "10,20+5" gives 10 and 25.
  try {
    const int32_t x = markup::ExpressionEvaluator::evaluate(firstText);
    const int32_t y = markup::ExpressionEvaluator::evaluate(secondText);
    first = x;
    second = y;
    return true;
  } catch (const markup::ExpressionError& e) {
    if (error) *error = e.text();
    return false;
  }
}

// Example: with the layout at skins/Layout.xml, "img\bg.bmp" becomes skins/img/bg.bmp. The
// backslashes are replaced before the absolute check.
std::filesystem::path SkinLayout::resolve(std::string_view name) const {
  std::string text(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  const std::filesystem::path path(text);
  if (path.is_absolute()) return path;
  return fileName_.parent_path() / path;
}

bool SkinLayout::readGeometry(SkinGeometry& g, std::vector<SkinProblem>& problems) const {
  GeometryReader r(*this, problems);
  // The geometry is reset first, so keys that fail leave default values in it. The order of the
  // r.* calls below sets the order of the problems.
  g = SkinGeometry{};

  // The main window.
  g.background = r.file("SKIN!Background", true);
  g.aboutBackground = r.file("SKIN!AboutBackground", false);
  std::array<SkinSize, 13> pictureSizes{};
  // Buttons 10 and 11 are skipped here, so pictureSizes[9] and pictureSizes[10] stay 0x0. Each
  // dark picture's size is needed for its button's window.
  for (int b : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    const std::string button = "SKIN!BUTTON_" + std::to_string(b) + "!";
    g.buttons[b - 1].dark = r.file(button + "_BitmapDark", true, &pictureSizes[b - 1]);
    g.buttons[b - 1].lit = r.file(button + "_BitmapLit", false);
  }
  g.button11.state1Dark = r.file("SKIN!BUTTON_11!STATE_1!_BitmapDark", false);
  g.button11.state1Lit = r.file("SKIN!BUTTON_11!STATE_1!_BitmapLit", false);
  g.button11.state2Dark = r.file("SKIN!BUTTON_11!STATE_2!_BitmapDark", false);
  g.button11.state2Lit = r.file("SKIN!BUTTON_11!STATE_2!_BitmapLit", false);
  for (int b : {12, 13}) {
    const std::string button = "SKIN!BUTTON_" + std::to_string(b) + "!";
    g.buttons[b - 1].dark = r.file(button + "_BitmapDark", true, &pictureSizes[b - 1]);
    g.buttons[b - 1].lit = r.file(button + "_BitmapLit", false);
  }
  // Stays 0x0 when frame 0 cannot be loaded. Buttons 10 and 11 both take their size from it.
  SkinSize button10Frame;
  bool countOk = false;
  int32_t count = r.number("SKIN!BUTTON_10!_Frames", &countOk);
  g.button10Animation.frames =
      r.frames(count, countOk, "SKIN!BUTTON_10!_Frames", "SKIN!BUTTON_10!_BitmapBase", 4, button10Frame);
  g.button10Animation.transparentColour = kButtonFrameTransparentColour;
  g.transparentColour = r.colour("SKIN!TransColour");
  g.memoryBar = r.file("SKIN!MEMORY_BAR", false);
  // The position is read before the size (two statements: the order of a call's arguments is
  // not fixed, and problems are listed in reading order).
  const SkinPoint memoryBarPosition = r.point("SKIN!MEMORY_BAR_POS");
  g.memoryBarRect = rectAt(memoryBarPosition, r.size("SKIN!MEMORY_BAR_DIM"));
  for (int list : {1, 2, 4, 5}) {
    const std::string n = std::to_string(list);
    const SkinPoint position = r.point("SKIN!ListPos" + n);
    g.lists[list - 1].rect = rectAt(position, r.size("SKIN!ListDim" + n));
  }
  for (int list : {1, 2, 4, 5}) g.lists[list - 1].textColour = r.colour("SKIN!List" + std::to_string(list) + "TextColour");
  g.scrollBar.track = r.file("SKIN!ScrollBarSkin!_Bgnd", false);
  g.scrollBar.upArrow = r.file("SKIN!ScrollBarSkin!_UpArrow", false);
  g.scrollBar.downArrow = r.file("SKIN!ScrollBarSkin!_DownArrow", false);
  g.scrollBar.thumb = r.file("SKIN!ScrollBarSkin!_Thumb", false);
  // Positions are read only after every picture, because each rectangle needs its picture size.
  // Button 10's window is one pixel taller than its animation's rectangle.
  for (int b = 1; b <= 13; ++b) {
    const SkinPoint position = r.point("SKIN!BUTTON_" + std::to_string(b) + "!_Pos");
    if (b == 10) {
      g.buttons[9].rect = buttonRect(position, button10Frame);
      g.button10Animation.rect = rectAt(position, button10Frame);
    } else if (b == 11) {
      // Button 11 takes button 10's frame size, not the size of its own pictures.
      g.button11.rect = buttonRect(position, button10Frame);
    } else {
      g.buttons[b - 1].rect = buttonRect(position, pictureSizes[b - 1]);
    }
  }

  // The online panel.
  RolloutSkin& p = g.rollout;
  // The panel background's size becomes the panel's size.
  p.background = r.file("SKIN!Rollout!BITMAP", true, &p.size);
  r.colour("SKIN!TransColour");
  p.closedOffset = r.point("SKIN!Rollout!CLOSE_POS");
  p.openOffset = r.point("SKIN!Rollout!OPEN_POS");
  // These are the main window's keys again. The measure cache keeps the pictures from loading
  // twice, and report() merges repeated key problems.
  p.scrollBar.track = r.file("SKIN!ScrollBarSkin!_Bgnd", false);
  p.scrollBar.upArrow = r.file("SKIN!ScrollBarSkin!_UpArrow", false);
  p.scrollBar.downArrow = r.file("SKIN!ScrollBarSkin!_DownArrow", false);
  p.scrollBar.thumb = r.file("SKIN!ScrollBarSkin!_Thumb", false);
  for (int list : {3, 6}) {
    const std::string n = std::to_string(list);
    const SkinPoint position = r.point("SKIN!ListPos" + n);
    g.lists[list - 1].rect = rectAt(position, r.size("SKIN!ListDim" + n));
  }
  for (int list : {3, 6}) g.lists[list - 1].textColour = r.colour("SKIN!List" + std::to_string(list) + "TextColour");
  SkinSize button3Frame;
  count = r.number("SKIN!Rollout!BUTTON_3!_Frames", &countOk);
  p.button3Animation.frames =
      r.frames(count, countOk, "SKIN!Rollout!BUTTON_3!_Frames", "SKIN!Rollout!BUTTON_3!_BitmapBase", 4, button3Frame);
  p.button3Animation.transparentColour = kButtonFrameTransparentColour;
  // Panel button 3 has no pictures of its own, so its window is sized from the animation's first
  // frame. The animation covers exactly that window, not one row less as with button 10.
  p.buttons[2].rect = buttonRect(r.point("SKIN!Rollout!BUTTON_3!_Pos"), button3Frame);
  p.button3Animation.rect = p.buttons[2].rect;
  // Button 3 is left out because its pictures are the animation. picture stays 0x0 when a dark
  // picture fails.
  for (int b : {2, 1, 4}) {
    const std::string button = "SKIN!Rollout!BUTTON_" + std::to_string(b) + "!";
    SkinSize picture;
    p.buttons[b - 1].dark = r.file(button + "_BitmapDark", true, &picture);
    p.buttons[b - 1].lit = r.file(button + "_BitmapLit", false);
    p.buttons[b - 1].rect = buttonRect(r.point(button + "_Pos"), picture);
  }
  SkinSize searchFrame;
  count = r.number("SKIN!Rollout!SearchAnim!_Frames", &countOk);
  // The transparent colour is read between the count and the frames, which places its problem
  // before any frame problems.
  p.searchAnimation.transparentColour = r.colour("SKIN!Rollout!SearchAnim!TransCol");
  p.searchAnimation.frames =
      r.frames(count, countOk, "SKIN!Rollout!SearchAnim!_Frames", "SKIN!Rollout!SearchAnim!_BitmapBase", 2, searchFrame);
  {
    // Centred on list 3's centre; every halving truncates toward zero.
    const SkinRect& list3 = g.lists[2].rect;
    // Example: list 3 at {100,50,301,151} gives centre (200,100). A 31x21 frame then gives
    // {185,90,215,110}, 30x20, so an odd side loses one pixel.
    const int32_t cx = (list3.left + list3.right) / 2;
    const int32_t cy = (list3.top + list3.bottom) / 2;
    p.searchAnimation.rect = SkinRect{cx - searchFrame.width / 2, cy - searchFrame.height / 2,
                                      cx + searchFrame.width / 2, cy + searchFrame.height / 2};
  }
  p.indicator.state0 = r.file("SKIN!Rollout!Overlay1!State0", false);
  p.indicator.state1 = r.file("SKIN!Rollout!Overlay1!State1", false);
  p.indicator.position = r.point("SKIN!Rollout!Overlay1!_Pos");

  // The main window's mode indicators, read after the panel.
  g.indicator1.state0 = r.file("SKIN!Overlay1!State0", false);
  g.indicator1.state1 = r.file("SKIN!Overlay1!State1", false);
  g.indicator1.position = r.point("SKIN!Overlay1!_Pos");
  g.indicator2.state0 = r.file("SKIN!Overlay2!State0", false);
  g.indicator2.state1 = r.file("SKIN!Overlay2!State1", false);
  g.indicator2.position = r.point("SKIN!Overlay2!_Pos");
  // True whenever no problem stops start-up, even if problems that do not stop it were listed.
  return !r.fatal();
}

// Each folder is added only when its build macro is defined, so the list may be empty. An empty
// program folder skips the installed skin.
std::vector<std::filesystem::path> defaultSkinFolders() {
  std::vector<std::filesystem::path> folders;
#ifdef TOVRIK_SKIN_INSTALL_DIR
  // The installed skin, relative to the program's own folder (bin/../share/tovrik/skin), so that
  // a copy finds it wherever it was installed or unpacked.
  if (const std::filesystem::path program = com::programFolder(); !program.empty()) {
    // lexically_normal removes ".." parts by text alone, without touching the disk.
    folders.push_back((program / TOVRIK_SKIN_INSTALL_DIR).lexically_normal());
  }
#endif
#ifdef TOVRIK_SKIN_SOURCE_DIR
  folders.emplace_back(TOVRIK_SKIN_SOURCE_DIR);
#endif
  return folders;
}

// The error_code overloads make a folder that cannot be examined count as lacking the file,
// instead of throwing.
std::filesystem::path findLayoutFile(const std::filesystem::path& workingDirectory,
                                     const std::vector<std::filesystem::path>& folders) {
  std::error_code ec;
  const std::filesystem::path local = workingDirectory / kLayoutFileName;
  if (std::filesystem::is_regular_file(local, ec)) return local;
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path candidate = folder / kLayoutFileName;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  // When no folder holds the file, the working-directory path is returned so that load() then
  // fails to open it.
  return local;
}

// When the geometry is not usable, `geometry` may already be partly filled. The document is freed
// after reading in both cases.
bool loadSkin(const std::filesystem::path& layoutFile, SkinGeometry& geometry, SkinStartupMessage& failure) {
  SkinLayout layout;
  SkinProblem problem;
  bool cannotOpen = false;
  if (!layout.load(layoutFile, &problem, &cannotOpen)) {
    failure.caption = kLayoutErrorCaption;
    // A file that cannot be opened gets the fixed text. An empty file or one that is not XML is
    // named, with the reason, through problem.line().
    failure.text = cannotOpen ? std::string(kLayoutOpenErrorText) : "ERROR: Layout file " + problem.line();
    return false;
  }
  std::vector<SkinProblem> problems;
  const bool ok = layout.readGeometry(geometry, problems);
  layout.discard();
  if (ok) return true;
  failure.caption = kLayoutErrorCaption;
  failure.text = "ERROR: Layout file " + layoutFile.generic_string() + " cannot be used:";
  // Only problems that stop start-up reach the message, one per line, in reading order.
  for (const SkinProblem& p : problems) {
    if (p.stopsStartUp) failure.text += "\n" + p.line();
  }
  return false;
}

std::string frameFileName(std::string_view prefix, int32_t index, int digits) {
  std::string number = std::to_string(index);
  // Padding only lengthens the number. Index 7 with 2 digits gives "07", and index 123 with 2
  // digits stays "123".
  if (static_cast<int>(number.size()) < digits) number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
  return std::string(prefix) + number + ".bmp";
}

}  // namespace tovrik::skinning
