/*
 * Tests the progress meter's two outputs: a sink given (range, position) pairs, and without a sink
 * a console line of 58 shade cells with hexadecimal counts. Each tick adds 256 bytes to the done
 * count, and progress_end leaves the meter inactive and ends the console line with a newline.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "link/progress_meter.h"

namespace tovrik::link {
namespace {

struct RecordingSink : ProgressSink {
  void show_transfer(uint32_t range_max, uint32_t position) override { shown.emplace_back(range_max, position); }
  std::vector<std::pair<uint32_t, uint32_t>> shown;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ProgressMeter, RedrawsOncePer256Bytes) {
  RecordingSink sink;
  ProgressMeter meter;
  meter.set_progress_sink(&sink);
  meter.progress_start(300);
  for (int i = 0; i < 300; ++i) meter.progress_tick();
  // 300 ticks reach the sink only twice, and done ends at 512 although the total is 300.
  EXPECT_EQ(sink.shown, (std::vector<std::pair<uint32_t, uint32_t>>{{18, 16}, {18, 32}}));
  EXPECT_EQ(meter.done(), 512u) << "done can pass total by up to 255";
  meter.progress_end();
  EXPECT_FALSE(meter.active());
}

TEST(ProgressMeter, WritesTheConsoleLineWithoutADisplay) {
  struct Case {
    ShadeEncoding shades;
    std::string dark, light;
  };
  for (const auto& c : {Case{ShadeEncoding::Utf8, "\xE2\x96\x93", "\xE2\x96\x91"}, Case{ShadeEncoding::CodePage437, "\xB2", "\xB0"}}) {
    std::ostringstream console;
    ProgressMeter meter(&console, c.shades);
    meter.progress_start(1024);
    meter.progress_tick();  // done 256 of 1024: 14 of 58 cells
    // Counts print as seven hexadecimal digits, so 256 shows as 0000100 and 1024 as 0000400. The
    // trailing carriage return lets the next redraw overwrite the line.
    EXPECT_EQ(console.str(), "[" + repeat(c.dark, 14) + repeat(c.light, 44) + "] $0000100 / 0000400\r");
    console.str("");
    meter.progress_end();
    EXPECT_EQ(console.str(), "\n");
  }
}

TEST(ProgressMeter, ASmallOrEmptyTotalFillsTheLineAndNoMore) {
  for (uint32_t total : {0u, 10u}) {
    std::ostringstream console;
    ProgressMeter meter(&console, ShadeEncoding::CodePage437);
    meter.progress_start(total);
    meter.progress_tick();
    // One tick of 256 already passes a total of 0 or 10, so all 58 cells are dark and no more. A
    // total of 10 prints as 000000A.
    EXPECT_EQ(console.str(), "[" + std::string(58, '\xB2') + "] $0000100 / " + std::string(total == 0 ? "0000000" : "000000A") + "\r");
  }
}

}  // namespace
}  // namespace tovrik::link
