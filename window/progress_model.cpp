/*
 * Turns link byte counts into a status line and drives the progress dialog through a
 * ProgressSurface. open and close keep a nesting depth: the outermost open shows the dialog, inner
 * opens advance the total bar, and only the last close hides it. Each open also restarts the
 * transfer bar and the step's clock that showTransfer measures speed from.
 */
#include "window/progress_model.h"

#include <algorithm>

#include "platform/clock.h"

namespace tovrik::window {
namespace {

constexpr uint64_t kKilobyte = 1024;
constexpr uint64_t kMsPerSecond = 1000;

// Rounds to the nearest kilobyte: 1536 bytes give (1536 + 512) / 1024 = 2 KB.
std::string kilobytes(uint64_t bytes) { return std::to_string((bytes + kKilobyte / 2) / kKilobyte) + " KB"; }

}  // namespace

std::string transferStatusLine(uint64_t doneBytes, uint64_t totalBytes, uint64_t elapsedMs) {
  doneBytes = std::min(doneBytes, totalBytes);
  std::string line = kilobytes(doneBytes) + " of " + kilobytes(totalBytes);
  if (elapsedMs < kRateShownAfterMs || doneBytes == 0) return line;
  // 12288 bytes in 500 ms give 24576 B/s, shown as 24 KB/s, truncated rather than rounded like the
  // sizes.
  const uint64_t bytesPerSecond = doneBytes * kMsPerSecond / elapsedMs;
  line += ", " + std::to_string(bytesPerSecond / kKilobyte) + " KB/s";
  if (bytesPerSecond > 0 && doneBytes < totalBytes) {
    // Rounded up: 3000 bytes left at 2048 B/s read as 2 s.
    const uint64_t secondsLeft = ((totalBytes - doneBytes) + bytesPerSecond - 1) / bytesPerSecond;
    line += ", " + std::to_string(secondsLeft) + " s left";
  }
  return line;
}

ProgressModel::ProgressModel(ProgressSurface& surface, platform::Clock& clock) : surface_(surface), clock_(clock) {}

void ProgressModel::open(std::string_view title) {
  if (depth_++ == 0) {
    title_ = std::string(title);
    totalPosition_ = 0;
    surface_.showDialog(title_);
    surface_.setTotalBar(1, 0);
    status_.clear();
  } else {
    // A further step of the same operation: the total bar moves on.
    ++totalPosition_;
    // The second open gives range 2 at position 1, the third range 3 at position 2, so the bar
    // shows every earlier step as done.
    surface_.setTotalBar(totalPosition_ + 1, totalPosition_);
    status_ = std::string(title);
  }
  surface_.setStatus(status_);
  startStep();
}

void ProgressModel::startStep() {
  freshStep_ = true;
  transferRange_ = 0;
  transferPosition_ = 0;
  stepStartMs_ = clock_.tickMs();
  surface_.setTransferBar(1, 0);
}

void ProgressModel::close() {
  if (depth_ == 0) return;
  if (--depth_ == 0) {
    surface_.hideDialog();
    return;
  }
  // Back in the outer step, whose bar carries on.
  surface_.setStatus(status_ = std::string());
}

void ProgressModel::setStatus(std::string_view text) {
  status_ = std::string(text);
  surface_.setStatus(status_);
  surface_.pumpEvents();
}

void ProgressModel::setTransfer(uint32_t range, uint32_t position) {
  transferRange_ = range;
  transferPosition_ = std::min(position, range);
  surface_.setTransferBar(std::max<uint32_t>(transferRange_, 1), transferPosition_);
  surface_.pumpEvents();
}

void ProgressModel::showTransfer(uint32_t rangeMax, uint32_t position) {
  if (depth_ == 0) return;
  if (freshStep_ && position == 0) {
    // The reset of a new operation: its bar starts empty.
    freshStep_ = false;
    setTransfer(rangeMax, 0);
    return;
  }
  freshStep_ = false;
  // The link's position, then one step further, as far as the end of the range.
  const uint32_t advanced = position < rangeMax ? position + 1 : rangeMax;
  transferRange_ = rangeMax;
  transferPosition_ = advanced;
  // Both times are cut to 32 bits, so the elapsed time is their difference modulo 2^32.
  const uint64_t elapsed = static_cast<uint32_t>(clock_.tickMs() - static_cast<uint32_t>(stepStartMs_));
  const std::string line = transferStatusLine(uint64_t{advanced} * kTransferUnitBytes,
                                              uint64_t{rangeMax} * kTransferUnitBytes, elapsed);
  surface_.setStatus(status_.empty() ? line : status_ + "\n" + line);
  surface_.setTransferBar(std::max<uint32_t>(rangeMax, 1), advanced);
  surface_.pumpEvents();
}

}  // namespace tovrik::window
