/*
 * Tests the virtual cartridge's stored state and the adapter in front of it. One test walks the
 * default flash image through its pointer table to the info block and the cheat region. Others
 * load and store the folder, first creating it and later refusing damaged files with a reason.
 * Faults are checked through their one-line text form and the faults file. The last tests check
 * that the adapter passes data only after its two startup reports and charges clock time per
 * report. le32 reads little-endian words at bus addresses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/atomic_file.h"
#include "platform/virtual/manual_clock.h"
#include "sim/cartridge_state.h"
#include "sim/fault_plan.h"
#include "sim/virtual_cartridge.h"

namespace tovrik::sim {
namespace {

// The offset is the address minus kRomBase. Bytes 78 56 34 12 give 0x12345678. The top byte is
// cast first because uint8_t promotes to int, and a byte of 0x80 or more shifted by 24 would not
// fit in int. The address must lie at least four bytes inside the image.
uint32_t le32(const std::vector<uint8_t>& rom, uint32_t address) {
  const uint32_t o = address - kRomBase;
  return rom[o] | rom[o + 1] << 8 | rom[o + 2] << 16 | static_cast<uint32_t>(rom[o + 3]) << 24;
}

// The name joins the process id and the object's address, so folders alive at the same time
// differ. The folder is removed when made and again when destroyed, but never created here:
// loadCartridgeFolder creates it, and the faults test creates it directly.
struct TempFolder {
  TempFolder() {
    path = std::filesystem::temp_directory_path() /
           ("tovrik-sim-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::remove_all(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

TEST(DefaultCartridge, HoldsAFirmwareImageTheServicesCanFindTheirWayThrough) {
  const CartridgeState s = CartridgeState::makeDefault();
  ASSERT_EQ(s.flash.size(), 0x20000u);
  // The table pointer stored at 0x080000C4 must point into the first 0x40000 bytes of cartridge
  // space.
  const uint32_t table = le32(s.flash, 0x080000C4);
  EXPECT_GE(table, 0x08000000u);
  EXPECT_LE(table, 0x08040000u);
  const uint32_t info = le32(s.flash, table);
  EXPECT_GE(info, 0x08000000u);
  // The info block the table's first word points to must fit inside the 0x20000-byte flash.
  EXPECT_LE(info + kInfoBlockSize, 0x08000000u + 0x20000u);
  EXPECT_EQ(le32(s.flash, info + 0x50) * 1024, s.flash.size()) << "flash size field in KB";
  EXPECT_EQ(s.flash[info - kRomBase + 0x4E], 1);
  // The cheat region runs from the word at table+16 to the word at table+24. It must span at least
  // 0x10000 bytes and end within the flash.
  const uint32_t cheatStart = le32(s.flash, table + 16);
  const uint32_t cheatEnd = le32(s.flash, table + 24);
  EXPECT_GE(cheatEnd - cheatStart, 0x10000u);
  EXPECT_LE(cheatEnd, 0x08020000u);
  // An empty cheat image: C = 0, U = 0, CRC of no bytes.
  EXPECT_EQ(le32(s.flash, cheatStart), 0u);
  EXPECT_EQ(le32(s.flash, cheatStart + 4), 0u);
  EXPECT_EQ(le32(s.flash, cheatStart + 8), 0xFFFFu);
  EXPECT_EQ(s.cheatMemoryPercent(), 0u);
  EXPECT_EQ(s.game.saveData.size(), 0x2000u);
}

TEST(CartridgeFolder, IsCreatedOnFirstUseAndKeepsWhatARunChanged) {
  TempFolder folder;
  CartridgeState state;
  std::string error;
  // The first load of a missing folder creates all five files and yields the default flash.
  ASSERT_TRUE(loadCartridgeFolder(folder.path, state, error)) << error;
  for (const char* name : {"flash.bin", "xram.bin", "wram.bin", "save.bin", "cartridge.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(folder.path / name)) << name;
  }
  EXPECT_EQ(state.flash, CartridgeState::makeDefault().flash);

  state.xram[5] = 0x42;
  state.flash[0x10000] = 0x99;
  state.game.title = "NEW\x01TITLE";
  state.game.id = 0x1234;
  state.game.saveType = 6;
  state.game.chipId = 0xC209;
  state.game.saveData.assign(0x20000, 0x5A);
  state.uiLocked = true;
  state.allocate(1, 100);
  ASSERT_TRUE(storeCartridgeFolder(folder.path, state, error)) << error;

  CartridgeState again;
  ASSERT_TRUE(loadCartridgeFolder(folder.path, again, error)) << error;
  EXPECT_EQ(again.xram[5], 0x42);
  EXPECT_EQ(again.flash[0x10000], 0x99);
  EXPECT_EQ(again.game.title, "NEW\x01TITLE");
  EXPECT_EQ(again.game.id, 0x1234);
  EXPECT_EQ(again.game.saveType, 6);
  EXPECT_EQ(again.game.chipId, 0xC209);
  EXPECT_EQ(again.game.saveData, state.game.saveData);
  EXPECT_TRUE(again.uiLocked);
  // `paused` is never set here and reads back false.
  EXPECT_FALSE(again.paused);
  ASSERT_EQ(again.allocations.size(), 1u);
  EXPECT_EQ(again.allocations[0].size, 100u);
}

TEST(CartridgeFolder, ADamagedFolderIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    std::string errorPart;
  };
  const Case cases[] = {
      {"short flash", [](const std::filesystem::path& p) { std::ofstream(p / "flash.bin", std::ios::binary) << "xx"; },
       "flash.bin holds 2 bytes instead of 131072"},
      {"missing RAM", [](const std::filesystem::path& p) { std::filesystem::remove(p / "xram.bin"); }, "xram.bin"},
      {"unknown line", [](const std::filesystem::path& p) { std::ofstream(p / "cartridge.txt", std::ios::app) << "colour=red\n"; },
       "cartridge.txt:8: cannot read \"colour=red\""},
      {"title too long",
       [](const std::filesystem::path& p) { std::ofstream(p / "cartridge.txt", std::ios::app) << "title=41414141414141414141414141\n"; },
       "cannot read \"title="},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    CartridgeState state;
    std::string error;
    ASSERT_TRUE(loadCartridgeFolder(folder.path, state, error));
    c.damage(folder.path);
    error.clear();
    EXPECT_FALSE(loadCartridgeFolder(folder.path, state, error)) << c.name;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
  }
}

TEST(Faults, SurviveTheirTextFormAndBadLinesAreRefused) {
  const Fault faults[] = {
      {FaultKind::Ack1, Direction::ToPc, 0, 0x55, 0},
      {FaultKind::Drop, Direction::ToCartridge, 17},
      {FaultKind::Withhold, Direction::ToPc, 3, 0, 1, 5000},
      {FaultKind::Withhold, Direction::ToPc, 3},
      {FaultKind::UiStatus, Direction::ToPc, 0, 0x11},
  };
  // format then parse then format must give the same text. Fields the initializers leave out take
  // their defaults.
  for (const auto& f : faults) {
    const auto back = parseFault(formatFault(f));
    ASSERT_TRUE(back) << formatFault(f);
    EXPECT_EQ(formatFault(*back), formatFault(f));
  }
  // Refused lines include an empty line, an unknown kind, a non-numeric position, an out-of-range
  // value, an unknown direction and an unknown key.
  for (const char* bad : {"", "explode", "drop position=x", "ack1 value=300", "drop direction=sideways", "drop size=1"}) {
    EXPECT_FALSE(parseFault(bad)) << bad;
  }
  TempFolder folder;
  std::filesystem::create_directories(folder.path);
  std::string error;
  ASSERT_TRUE(storeFaults(folder.path, {faults[1], faults[2]}, error));
  std::vector<Fault> loaded;
  ASSERT_TRUE(loadFaults(folder.path, loaded, error));
  ASSERT_EQ(loaded.size(), 2u);
  // Order is kept: the second fault stored is the second one loaded.
  EXPECT_EQ(formatFault(loaded[1]), formatFault(faults[2]));
  // Storing no faults removes the file instead of leaving it empty.
  ASSERT_TRUE(storeFaults(folder.path, {}, error));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "faults.txt"));
}

TEST(VirtualAdapter, PassesDataOnlyAfterBothStartupReports) {
  platform::ManualClock clock;
  VirtualCartridge cartridge(clock);
  platform::HidReport attn{};
  attn[1] = 1;
  attn[2] = 0x80;
  attn[3] = 0xEE;
  platform::HidReport feature{};
  auto poll = [&] {
    EXPECT_TRUE(cartridge.featureReport(feature));
    return feature[1];
  };
  // Before startup the byte is lost: the feature report shows 0 in byte 1.
  cartridge.outputReport(attn);
  EXPECT_EQ(poll(), 0) << "not started: the byte is lost";
  platform::HidReport startup{};
  startup[2] = 0x04;
  cartridge.outputReport(startup);
  cartridge.outputReport(attn);
  EXPECT_EQ(poll(), 0) << "0x04 without 0x02 first";
  startup[2] = 0x02;
  cartridge.outputReport(startup);
  startup[2] = 0x04;
  cartridge.outputReport(startup);
  cartridge.outputReport(attn);
  // Only 0x02 followed by 0x04 starts the adapter, after which the byte comes through.
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(feature[3], 0x9A);
  // Six output reports and three feature reports make 9.
  EXPECT_EQ(clock.tickMs(), 9u) << "every report costs 1 ms";
}

TEST(VirtualAdapter, ATimingModelChargesMorePerReport) {
  platform::ManualClock clock;
  // One output and one feature report cost 3 + 2 = 5 ms under this model, against 2 ms at the
  // default 1 ms each.
  VirtualCartridge cartridge(clock, CartridgeState::makeDefault(), TimingModel{3, 2});
  platform::HidReport report{};
  cartridge.outputReport(report);
  cartridge.featureReport(report);
  EXPECT_EQ(clock.tickMs(), 5u);
}

}  // namespace
}  // namespace tovrik::sim
