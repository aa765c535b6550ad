#pragma once
// The progress display of tovrik-cli on a terminal: one line on stderr, redrawn in place, with
// the transfer's title, its share done, the bytes, the speed and the time left:
//   Transferring Save Game: 42% 27.5 KiB of 64.0 KiB, 3.1 KiB/s, 12 s left
// It is the link's progress sink, fed in 16-byte units as the meter counts; the line is drawn
// only once bytes move, at most every kRedrawMs, and left standing (with its line end) at the
// end of the transfer.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "cartridge/progress_display.h"
#include "platform/clock.h"

namespace tovrik::cli {

class ProgressLine final : public cartridge::ProgressDisplay {
 public:
  static constexpr uint32_t kRedrawMs = 100;

  explicit ProgressLine(std::ostream& out, platform::Clock& clock = platform::steadyClock());

  void open(std::string_view title) override;
  void close() override;
  void show_transfer(uint32_t range_max, uint32_t position) override;

  // "27.5 KiB", "512 B", "1.0 MiB": tenths without the locale's decimal mark.
  static std::string sizeText(uint64_t bytes);

 private:
  void draw(uint64_t done, uint64_t total);

  std::ostream& out_;
  platform::Clock& clock_;
  std::string title_;
  uint32_t passStartMs_ = 0;
  uint32_t lastDrawMs_ = 0;
  uint32_t lastRange_ = 0;
  uint32_t lastPosition_ = 0;
  bool drawn_ = false;
  size_t lastWidth_ = 0;
};

}  // namespace tovrik::cli
