// The clock record `saves export --clock` appends, read back by mGBA's own save loader: the game's
// clock, its control register and the host time are what the emulator takes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <mgba-util/vfs.h>
#include <mgba/internal/gba/cart/gpio.h>
#include <mgba/internal/gba/savedata.h>

#include "saves/save_file.h"

namespace tovrik::saves {
namespace {

struct ReadBack {
  uint8_t time[7];
  uint8_t control;
  uint64_t lastLatch;
  uint8_t firstDataByte;
};

// What mGBA's loader makes of a raw save of `type` followed by our clock record.
ReadBack loadWithMgba(std::vector<uint8_t> raw, SavedataType type) {
  VFile* file = VFileMemChunk(raw.data(), raw.size());
  GBASavedata savedata;
  std::memset(&savedata, 0, sizeof savedata);
  GBACartridgeHardware hardware;
  std::memset(&hardware, 0, sizeof hardware);
  GBASavedataInit(&savedata, file);
  savedata.gpio = &hardware;
  GBASavedataForceType(&savedata, type);
  GBASavedataRTCRead(&savedata);
  ReadBack back{};
  std::memcpy(back.time, hardware.rtc.time, sizeof back.time);
  back.control = hardware.rtc.control;
  back.lastLatch = static_cast<uint64_t>(hardware.rtc.lastLatch);
  back.firstDataByte = savedata.data ? savedata.data[0] : 0;
  GBASavedataDeinit(&savedata);
  file->close(file);
  return back;
}

TEST(MgbaReadsOurClockRecord, BehindEverySaveSize) {
  const ClockTime clock{2026, 12, 17, 4, 18, 5, 9};
  const int64_t host = 1797530709;
  const auto footer = clockFooter(clock, host);
  const struct {
    SavedataType type;
    size_t size;
  } cases[] = {
      {SAVEDATA_SRAM, 32768}, {SAVEDATA_FLASH512, 65536}, {SAVEDATA_FLASH1M, 131072}, {SAVEDATA_EEPROM, 8192},
      {SAVEDATA_EEPROM512, 512},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> raw(c.size, 0x5A);
    raw.insert(raw.end(), footer.begin(), footer.end());
    const ReadBack back = loadWithMgba(raw, c.type);
    SCOPED_TRACE(c.size);
    EXPECT_EQ(std::vector<uint8_t>(back.time, back.time + 7),
              (std::vector<uint8_t>{0x26, 0x12, 0x17, 0x04, 0x18, 0x05, 0x09}));
    EXPECT_EQ(back.control, kClockControl24Hour);
    EXPECT_EQ(back.lastLatch, static_cast<uint64_t>(host));
    EXPECT_EQ(back.firstDataByte, 0x5A);  // the save itself is untouched by the record
  }
}

}  // namespace
}  // namespace tovrik::saves
