#include "shell/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "skinning/skin_layout.h"
#include "window/top_level_fit.h"

namespace tovrik::shell {

void fitScaleToScreen(int argc, char** argv) {
  std::error_code ec;
  skinning::SkinGeometry skin;
  skinning::SkinStartupMessage failure;
  if (!skinning::loadSkin(skinning::findLayoutFile(std::filesystem::current_path(ec)), skin, failure)) return;
  const skinning::SkinSize window = window::topLevelLayout(skin).size;

  double scale = 0;
  skinning::SkinSize available;
  {
    // The probe takes Qt's own options out of its copy of the arguments, not out of the real ones.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    int count = argc;
    const QGuiApplication probe(count, arguments.data());
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    scale = screen->devicePixelRatio();
    available = {screen->availableGeometry().width(), screen->availableGeometry().height()};
  }
  const double fitting = window::fittingScale(window, available, scale);
  if (fitting >= scale || scale <= 0) return;
  // QT_SCALE_FACTOR multiplies the screen's own factor: lower it by the same ratio.
  double given = 1.0;
  if (const char* text = std::getenv("QT_SCALE_FACTOR"); text && *text) {
    std::from_chars(text, text + std::strlen(text), given);
  }
  const double factor = given * fitting / scale;
  if (factor <= 0) return;
  char text[32] = {};
  std::to_chars(text, text + sizeof text - 1, factor, std::chars_format::fixed, 4);
  ::setenv("QT_SCALE_FACTOR", text, 1);
}

}  // namespace tovrik::shell
