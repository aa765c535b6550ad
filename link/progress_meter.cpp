/*
 * Tracks transfer progress: progress_start sets the total, and each progress_tick counts one byte.
 * The first tick and every 256th after it add a whole step to the done count and redraw, so done
 * runs up to one step ahead.
 */
#include "link/progress_meter.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "link/diagnostics.h"

namespace tovrik::link {

void ProgressMeter::progress_start(uint32_t total) {
  active_ = true;
  total_ = total;
  done_ = 0;
  countdown_ = 0;
}

void ProgressMeter::progress_tick() {
  if (countdown_ == 0) {
    countdown_ = kProgressStep;
    done_ += kProgressStep;
    redraw();
  }
  --countdown_;
}

void ProgressMeter::progress_end() {
  active_ = false;
  if (console_) {
    *console_ << '\n';
    console_->flush();
  }
}

void ProgressMeter::move_back(uint32_t bytes) { done_ = done_ >= bytes ? done_ - bytes : 0; }

void ProgressMeter::redraw() {
  // The sink gets both values divided by 16: a total of 0x4000 and a done count of 0x100 become
  // 0x400 and 0x10.
  if (sink_) sink_->show_transfer(total_ / 16, done_ / 16);
  if (!console_) return;
  // A total of 0 counts as complete, so the line never divides by zero.
  const uint64_t filled =
      total_ == 0 ? kProgressCells
                  : std::min<uint64_t>(kProgressCells, static_cast<uint64_t>(done_) * kProgressCells / total_);
  const std::string dark = shades_ == ShadeEncoding::Utf8 ? "\xE2\x96\x93" : "\xB2";
  const std::string light = shades_ == ShadeEncoding::Utf8 ? "\xE2\x96\x91" : "\xB0";
  std::string line = "[";
  // With 0x2000 done of 0x4000, filled is 58 * 0x2000 / 0x4000 = 29, so half the cells are dark;
  // the closing \r lets the next redraw overwrite the line.
  for (uint32_t cell = 0; cell < kProgressCells; ++cell) line += cell < filled ? dark : light;
  line += formatText("] $%07X / %07X\r", done_, total_);
  *console_ << line;
  console_->flush();
}

}  // namespace tovrik::link
