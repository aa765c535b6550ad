#pragma once
// Notices: the short confirmation the window shows inside itself when a command has ended well
// (a write to the cartridge, a backup, a restore, a download). It asks nothing and
// fades by itself; a failure keeps its message box instead. This file holds the texts and the
// fade's timing; the shell draws the notice over the window's picture.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrik::window {

// Fully shown for kNoticeShownMs, then fading out over kNoticeFadeMs: gone well before 8 s.
inline constexpr uint32_t kNoticeShownMs = 4000;
inline constexpr uint32_t kNoticeFadeMs = 1000;
inline constexpr uint32_t kNoticeTickMs = 50;

// "Written to the cartridge: 5 games, 67 % of the cheat memory". The figure is the memory
// bar's text (memoryBarFigure).
std::string writtenNotice(int games, uint32_t reportedPercent, bool imageEmpty);
// "Backed up to the PC: MOSS KNIGHT, "Level 3"".
std::string backedUpNotice(std::string_view title, std::string_view saveName);
// "Restored to the cartridge: "Level 3"", and where the save it replaced was kept.
std::string restoredNotice(std::string_view saveName, std::string_view keptName);
// "Downloaded to the PC: 2 saves", "Downloaded to the cartridge: 1 save".
std::string downloadedSavesNotice(int saves, bool toCartridge);

// "1 game", "5 games".
std::string counted(int count, std::string_view one, std::string_view many);

// The line --trace-messages writes when a notice is shown, "notice: TEXT" with its line ends
// written as "\n", so that tests and scripts can follow what a message box does not show.
std::string noticeTraceLine(std::string_view text);

// The notice's opacity, 0 to 255, `elapsedMs` after it was shown; 0 once it has gone.
uint8_t noticeOpacity(uint32_t elapsedMs);
inline bool noticeGone(uint32_t elapsedMs) { return elapsedMs >= kNoticeShownMs + kNoticeFadeMs; }

}  // namespace tovrik::window
