#include "cli/progress_line.h"

#include <ostream>

namespace tovrik::cli {
namespace {

// The meter counts in 16-byte units.
constexpr uint64_t kUnitBytes = 16;

// A value in tenths as "12.3".
std::string tenths(uint64_t value) { return std::to_string(value / 10) + "." + std::to_string(value % 10); }

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, platform::Clock& clock) : out_(out), clock_(clock) {}

std::string ProgressLine::sizeText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) return tenths(bytes * 10 / 1024) + " KiB";
  return tenths(bytes * 10 / (1024 * 1024)) + " MiB";
}

void ProgressLine::open(std::string_view title) {
  title_ = std::string(title);
  drawn_ = false;
  lastRange_ = 0;
  lastPosition_ = 0;
  lastWidth_ = 0;
}

void ProgressLine::close() {
  if (drawn_) out_ << '\n' << std::flush;
  drawn_ = false;
}

void ProgressLine::show_transfer(uint32_t range_max, uint32_t position) {
  // The frame's opening (a range of 1 at position 0) moves nothing yet.
  if (range_max <= 1) return;
  const uint32_t now = clock_.tickMs();
  // A new transfer in the same frame (the second half of a save, the restore after a backup).
  if (range_max != lastRange_ || position < lastPosition_) {
    passStartMs_ = now;
    lastDrawMs_ = now;
    lastRange_ = range_max;
  }
  lastPosition_ = position;
  const bool complete = position >= range_max;
  if (drawn_ && !complete && now - lastDrawMs_ < kRedrawMs) return;
  lastDrawMs_ = now;
  draw(uint64_t(position) * kUnitBytes, uint64_t(range_max) * kUnitBytes);
}

void ProgressLine::draw(uint64_t done, uint64_t total) {
  if (done > total) done = total;
  std::string line = title_ + ": " + std::to_string(done * 100 / total) + "% " + sizeText(done) + " of " +
                     sizeText(total);
  const uint32_t elapsedMs = clock_.tickMs() - passStartMs_;
  if (elapsedMs > 0 && done > 0) {
    const uint64_t perSecond = done * 1000 / elapsedMs;
    line += ", " + sizeText(perSecond) + "/s";
    if (done < total && perSecond > 0) line += ", " + std::to_string((total - done + perSecond - 1) / perSecond) + " s left";
  }
  const size_t width = line.size();
  if (width < lastWidth_) line += std::string(lastWidth_ - width, ' ');
  lastWidth_ = width;
  out_ << '\r' << line << std::flush;
  drawn_ = true;
}

}  // namespace tovrik::cli
