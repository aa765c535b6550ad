/*
 * Builds the texts of the success notices and turns the time since a notice was shown into its
 * opacity. noticeTraceLine gives the one-line form of any notice text. noticeOpacity holds full
 * opacity for kNoticeShownMs, then falls over kNoticeFadeMs and reaches 0 exactly when noticeGone
 * turns true.
 */
#include "window/notice.h"

#include "window/memory_bar.h"

namespace tovrik::window {

// The singular word is chosen only for exactly 1, so 0 and negative counts take the plural, e.g.
// "0 games".
std::string counted(int count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string writtenNotice(int games, uint32_t reportedPercent, bool imageEmpty) {
  return "Written to the cartridge: " + counted(games, "game", "games") + ", " +
         memoryBarFigure(reportedPercent, !imageEmpty) + " of the cheat memory";
}

std::string backedUpNotice(std::string_view title, std::string_view saveName) {
  return "Backed up to the PC: " + std::string(title) + ", \"" + std::string(saveName) + "\"";
}

std::string restoredNotice(std::string_view saveName, std::string_view keptName) {
  std::string text = "Restored to the cartridge: \"" + std::string(saveName) + "\"";
  // An empty keptName leaves out the second clause.
  if (!keptName.empty()) text += "; the save it replaced is kept as \"" + std::string(keptName) + "\"";
  return text;
}

std::string downloadedSavesNotice(int saves, bool toCartridge) {
  return std::string(toCartridge ? "Downloaded to the cartridge: " : "Downloaded to the PC: ") +
         counted(saves, "save", "saves");
}

std::string noticeTraceLine(std::string_view text) {
  std::string line = "notice: ";
  for (char c : text) {
    // Only '\n' is escaped, as a backslash and an n, so each notice stays on one trace line.
    if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line + "\n";
}

uint8_t noticeOpacity(uint32_t elapsedMs) {
  if (elapsedMs < kNoticeShownMs) return 255;
  if (noticeGone(elapsedMs)) return 0;
  // left counts 1000 down to 1 during the fade. For example, elapsed 4500 gives left 500 and
  // (127500 + 999) / 1000 = 128, and elapsed 4999 still gives 1.
  const uint32_t left = kNoticeShownMs + kNoticeFadeMs - elapsedMs;
  // Rounded up: the notice is 0 only once it has gone.
  return static_cast<uint8_t>((255 * left + kNoticeFadeMs - 1) / kNoticeFadeMs);
}

}  // namespace tovrik::window
