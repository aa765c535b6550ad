#pragma once
// The progress display a long cartridge operation shows: opened with a title, fed by the link's
// progress meter while it is the meter's sink, closed afterwards. The shell draws it; the
// command line draws nothing.

#include <string_view>

#include "link/progress_meter.h"

namespace tovrik::cartridge {

class ProgressDisplay : public link::ProgressSink {
 public:
  virtual void open(std::string_view title) = 0;
  virtual void close() = 0;
};

inline constexpr std::string_view kReadingCheatsTitle = "Reading GBA Cheat Database";
inline constexpr std::string_view kWritingCheatsTitle = "Downloading GBA Cheats";
inline constexpr std::string_view kTransferringSaveTitle = "Transferring Save Game";

// Opens the display (bar reset to range 1, position 0) and makes it the meter's sink for as
// long as the frame lives; without a display only the sink is cleared at the end.
class ProgressFrame {
 public:
  ProgressFrame(link::ProgressMeter& meter, ProgressDisplay* display, std::string_view title)
      : meter_(meter), display_(display) {
    if (display_) {
      display_->open(title);
      display_->show_transfer(1, 0);
    }
    meter_.set_progress_sink(display_);
  }
  ~ProgressFrame() {
    meter_.set_progress_sink(nullptr);
    if (display_) display_->close();
  }
  ProgressFrame(const ProgressFrame&) = delete;
  ProgressFrame& operator=(const ProgressFrame&) = delete;

 private:
  link::ProgressMeter& meter_;
  ProgressDisplay* display_;
};

}  // namespace tovrik::cartridge
