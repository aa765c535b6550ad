#pragma once
// The layout file "Layout.xml": an XML document (it must begin with an XML declaration) whose
// elements are addressed by '!' keys from the root element SKIN down, such as
// "SKIN!BUTTON_1!_Pos". A value is a file name, a text, a number or colour (an expression of
// the program's evaluator) or a pair ("x,y" or "width,height", split at the first comma).
//
// File names are relative to the folder the layout was found in (or absolute); a '\' in them
// is a folder separator. The layout is looked for as "Layout.xml" in the working directory
// first, then in the skin installed with the program, then (in a build tree) in the project's
// own skin/ folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skinning/skin_geometry.h"

namespace tovrik::markup {
class XmlNode;
}

namespace tovrik::skinning {

inline constexpr char kLayoutFileName[] = "Layout.xml";
inline constexpr char kLayoutOpenErrorText[] = "ERROR: Could not open Layout file";
inline constexpr char kLayoutErrorCaption[] = "Quessel";
// More frames than any animation needs; a larger count is a mistake in the layout, and loading
// millions of frame files would keep start-up busy for ever.
inline constexpr int32_t kMaxAnimationFrames = 1000;

// One thing wrong with a skin: the key or the file it concerns, and what is wrong.
struct SkinProblem {
  std::string subject;
  std::string text;
  // False for what the program lives with: a highlighted picture, a later animation frame, a
  // scroll-bar part or an indicator picture that cannot be loaded shows nothing; a picture
  // whose header is not the 40-byte one is shown misread.
  bool stopsStartUp = true;
  std::string line() const { return subject + ": " + text; }
};

// The text and caption of the one message box that ends start-up.
struct SkinStartupMessage {
  std::string text;
  std::string caption;
};

class SkinLayout {
 public:
  SkinLayout();
  SkinLayout(SkinLayout&&) noexcept;
  SkinLayout& operator=(SkinLayout&&) noexcept;
  ~SkinLayout();

  // Reads and parses the whole file. False when it cannot be opened, is empty or holds no
  // document; `problem` then names the file, and `cannotOpen` says whether it could be read.
  bool load(const std::filesystem::path& fileName, SkinProblem* problem = nullptr, bool* cannotOpen = nullptr);
  bool loaded() const { return root_ != nullptr; }
  // Frees the parsed document; no key can be read afterwards.
  void discard();
  const std::filesystem::path& fileName() const { return fileName_; }

  // Whether the key names an element.
  bool has(std::string_view key) const;
  // The element's text; none when the key names no element or the element has no text.
  std::optional<std::string> text(std::string_view key) const;
  // The value as the evaluator gives it. False with the reason ("missing key", or the
  // evaluator's error text) when the key is absent or its value is rejected.
  bool number(std::string_view key, int32_t& value, std::string* error = nullptr) const;
  bool pair(std::string_view key, int32_t& first, int32_t& second, std::string* error = nullptr) const;
  // A file name of the layout as a path: '\' read as '/', relative names taken from the
  // layout's folder.
  std::filesystem::path resolve(std::string_view name) const;

  // Reads every key of the main window and of the online panel in the program's order, loads
  // the pictures whose sizes the geometry needs (and checks every other picture), and fills
  // `geometry`. Every problem found goes to `problems`, in reading order; true when none of
  // them stops start-up.
  bool readGeometry(SkinGeometry& geometry, std::vector<SkinProblem>& problems) const;

 private:
  std::filesystem::path fileName_;
  std::unique_ptr<markup::XmlNode> root_;
};

// The folders searched after the working directory: the installed skin (share/tovrik/skin
// beside the program's bin/), then the project's skin/ folder of the source tree this program
// was built from.
std::vector<std::filesystem::path> defaultSkinFolders();
// "Layout.xml" in the working directory when it exists there, else in the first of `folders`
// that holds one; the working directory's name when none does (so that opening it fails).
std::filesystem::path findLayoutFile(const std::filesystem::path& workingDirectory,
                                     const std::vector<std::filesystem::path>& folders = defaultSkinFolders());

// Start-up's reading of the skin: load, read every key, keep the geometry. False with the one
// message box to show when the skin cannot be used.
bool loadSkin(const std::filesystem::path& layoutFile, SkinGeometry& geometry, SkinStartupMessage& failure);

// The frame files of an animation: the prefix followed by the frame number written with at
// least `digits` digits, then ".bmp" ("btn\ab" and 4 digits give btn\ab0000.bmp, ...).
std::string frameFileName(std::string_view prefix, int32_t index, int digits);

}  // namespace tovrik::skinning
