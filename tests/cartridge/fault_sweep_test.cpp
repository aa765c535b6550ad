// Link faults swept over each operation against the virtual cartridge: a dropped, flipped or
// withheld byte at a spread of positions of each direction, and stalled writes. Whatever the
// fault, an operation that reports success has put the new data on the cartridge, a failed one
// leaves the PC's files as they were, and no failure leaves the console's screen locked.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <unistd.h>

#include "app/atomic_file.h"
#include "cartridge/firmware_image.h"
#include "cartridge/multiboot_upload.h"
#include "cartridge/save_link_cartridge.h"
#include "cartridge_bench.h"
#include "saves/save_file.h"
#include "saves/save_library.h"
#include "sim/fault_plan.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;
using cartridge::FirmwareOutcome;
using sim::Direction;
using sim::Fault;
using sim::FaultKind;

// What crossed the cable during one run.
struct Traffic {
  uint64_t toCartridge = 0;
  uint64_t toPc = 0;
  uint64_t outputReports = 0;
};

Traffic trafficOf(const sim::VirtualCartridge& c) { return {c.bytesToCartridge(), c.bytesToPc(), c.outputReportCount()}; }
Traffic operator-(const Traffic& a, const Traffic& b) {
  return {a.toCartridge - b.toCartridge, a.toPc - b.toPc, a.outputReports - b.outputReports};
}

// Arms `fault` (none: the clean run), runs `operation` and tells what crossed the cable meanwhile.
Traffic armedRun(sim::VirtualCartridge& cartridge, const std::optional<Fault>& fault,
                 const std::function<void()>& operation) {
  const Traffic start = trafficOf(cartridge);
  if (fault) cartridge.addFault(*fault);
  operation();
  return trafficOf(cartridge) - start;
}

// Every one of the first positions, where the handshakes and arguments are, then `spread`
// positions evenly over the rest, then the last ones.
std::vector<uint32_t> positionsIn(uint64_t total, uint32_t spread) {
  constexpr uint64_t kHead = 12, kTail = 6;
  std::vector<uint32_t> positions;
  for (uint64_t p = 0; p < std::min(total, kHead); ++p) positions.push_back(static_cast<uint32_t>(p));
  if (total > kHead + kTail) {
    for (uint32_t i = 1; i <= spread; ++i) positions.push_back(static_cast<uint32_t>(kHead + (total - kHead - kTail) * i / (spread + 1)));
  }
  for (uint64_t p = std::max(kHead, total > kTail ? total - kTail : 0); p < total; ++p) {
    positions.push_back(static_cast<uint32_t>(p));
  }
  return positions;
}

// A byte withheld towards the cartridge for good would leave it deaf to everything after, the
// screen's release included; withheld for longer than a read time-out it arrives too late.
constexpr uint32_t kLateMs = 5000;

std::vector<Fault> faultsFor(const Traffic& clean, uint32_t spread) {
  std::vector<Fault> faults;
  for (const Direction direction : {Direction::ToCartridge, Direction::ToPc}) {
    const uint64_t total = direction == Direction::ToCartridge ? clean.toCartridge : clean.toPc;
    for (const uint32_t position : positionsIn(total, spread)) {
      faults.push_back({.kind = FaultKind::Drop, .direction = direction, .position = position});
      faults.push_back({.kind = FaultKind::Corrupt, .direction = direction, .position = position, .value = 0x01});
      faults.push_back({.kind = FaultKind::Corrupt, .direction = direction, .position = position, .value = 0x80});
      faults.push_back({.kind = FaultKind::Withhold, .direction = direction, .position = position,
                        .delayMs = direction == Direction::ToCartridge ? kLateMs : sim::kWithholdForever});
    }
  }
  for (const uint32_t position : positionsIn(clean.outputReports, spread / 4)) {
    faults.push_back({.kind = FaultKind::WriteStall, .position = position});
  }
  return faults;
}

// Runs the operation once without a fault to learn its traffic, then once per fault.
void sweep(const std::function<Traffic(const std::optional<Fault>&)>& run, uint32_t spread) {
  const Traffic clean = run(std::nullopt);
  ASSERT_GT(clean.toCartridge, 0u);
  for (const Fault& fault : faultsFor(clean, spread)) {
    SCOPED_TRACE(sim::formatFault(fault));
    run(fault);
    if (::testing::Test::HasFailure()) return;  // one fault's story is enough to read
  }
}

std::vector<cheats::CheatImageGame> otherGames() { return {{"Old Game", {{"Old Cheat", {{0x02000000, 1}}}}}}; }

TEST(FaultSweep, CheatUpload) {
  sweep(
      [](const std::optional<Fault>& fault) -> Traffic {
        CartridgeBench bench({}, false);
        bench.storeCartridgeImage(imageOf(otherGames()));
        bench.connect();
        bench.cheats.loadRecords(sampleGames(), true);
        bench.session.modified = true;
        cartridge::SaveResult result;
        bool handedBack = false;
        const Traffic used = armedRun(bench.cartridge, fault, [&] {
          result = bench.services.save_to_cartridge();
          handedBack = bench.services.shutDown();
        });
        // The command line's success: written, its usage known, the screen handed back.
        if (result.written && result.usageRead && handedBack) {
          EXPECT_EQ(bench.cartridgeImage(), imageOf(sampleGames()));
        } else {
          EXPECT_FALSE(fault && !result.written && !bench.session.modified) << "a failed write stays unsaved";
          EXPECT_FALSE(bench.state().uiLocked) << bench.lines.str();
        }
        if (!fault) {
          EXPECT_TRUE(result.written && result.usageRead && handedBack);
        }
        return used;
      },
      12);
}

std::vector<uint8_t> newerFirmware() {
  auto image = sim::CartridgeState::makeDefault().flash;
  image[kInfoBlockOffset + 0x4E] = 2;
  image[0x1000] = 0xA5;
  return image;
}

TEST(FaultSweep, Firmware) {
  sweep(
      [](const std::optional<Fault>& fault) -> Traffic {
        CartridgeBench bench({}, false);
        bench.storeCartridgeImage(imageOf(sampleGames()));
        bench.connect();
        bench.session.firmware = cartridge::PendingFirmware{newerFirmware(), std::nullopt, false};
        bench.session.modified = true;
        cartridge::SaveResult result;
        const Traffic used = armedRun(bench.cartridge, fault, [&] {
          result = bench.services.save_to_cartridge();
          bench.services.shutDown();
        });
        auto flashed = newerFirmware();
        const auto cheats = imageOf(sampleGames());
        std::copy(cheats.begin(), cheats.end(), flashed.begin() + kCheatAreaOffset);
        const FirmwareOutcome outcome = result.firmware.value_or(FirmwareOutcome::Failed);
        if (outcome == FirmwareOutcome::Updated) {
          EXPECT_EQ(bench.flash(), flashed);
        } else {
          EXPECT_TRUE(bench.session.firmware) << "the image is kept to be sent again";
          // After a failed update the program ends and the cartridge is told to start again;
          // every other outcome hands the screen back.
          if (outcome != FirmwareOutcome::Failed) {
            EXPECT_FALSE(bench.state().uiLocked) << bench.lines.str();
          }
        }
        if (!fault) {
          EXPECT_EQ(outcome, FirmwareOutcome::Updated);
        }
        return used;
      },
      4);
}

// A save library with a good backup of the inserted game; its save memory has changed since.
struct SaveBench : CartridgeBench {
  SaveBench()
      : CartridgeBench({}, false),
        root(fs::temp_directory_path() / ("tovrik-fault-sweep-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(root);
    EXPECT_TRUE(link.port.open());
    auto& game = state().game;
    game.title = "SWEEP GAME";
    game.id = 0x5357;
    game.saveType = 4;
    game.saveData.assign(0x2000, 0x11);
  }
  ~SaveBench() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path backupPath() const { return saves::SaveFile::pathOf(root, "SWEEP GAME", "slot"); }
  std::vector<uint8_t> read(const fs::path& path) const {
    std::vector<uint8_t> bytes;
    app::readWholeFile(path, bytes);
    return bytes;
  }
  // What the save library's backup does: the save information, then the backup itself.
  bool backUp(cartridge::SaveLinkCartridge& cartridge) {
    saves::CartridgeSave save;
    cartridge.getSaveInfo(save);
    if (save.saveType == 0) return false;
    return saves::storeBackup(root, cartridge, ui, save.title, "slot", "", true);
  }
  fs::path root;
};

TEST(FaultSweep, Backup) {
  sweep(
      [](const std::optional<Fault>& fault) -> Traffic {
        SaveBench bench;
        cartridge::SaveLinkCartridge cartridge(bench.link.gba, bench.ui);
        EXPECT_TRUE(bench.backUp(cartridge));
        const auto before = bench.read(bench.backupPath());
        bench.state().game.saveData.assign(0x2000, 0x22);
        bool stored = false;
        const Traffic used = armedRun(bench.cartridge, fault, [&] { stored = bench.backUp(cartridge); });
        if (stored) {
          const auto file = bench.read(bench.backupPath());
          EXPECT_EQ(file.size(), saves::kHeaderSize + 0x2000);
          if (file.size() < saves::kHeaderSize) return used;
          saves::HeaderBytes raw;
          std::copy_n(file.begin(), saves::kHeaderSize, raw.begin());
          const auto header = saves::SaveHeader::parse(raw);
          EXPECT_EQ(header.titleText(), "SWEEP GAME");
          EXPECT_EQ(header.gameId, 0x5357u);
          EXPECT_EQ(header.saveType, 4u);
          EXPECT_EQ(std::vector<uint8_t>(file.begin() + saves::kHeaderSize, file.end()), bench.state().game.saveData);
        } else {
          EXPECT_EQ(bench.read(bench.backupPath()), before) << "a failed backup leaves the kept one";
        }
        // Nothing is ever filed under another game.
        size_t groups = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(saves::SaveFile::savesFolder(bench.root))) {
          if (entry.is_directory()) ++groups;
        }
        EXPECT_EQ(groups, 1u);
        if (!fault) {
          EXPECT_TRUE(stored);
        }
        return used;
      },
      16);
}

TEST(FaultSweep, Restore) {
  sweep(
      [](const std::optional<Fault>& fault) -> Traffic {
        SaveBench bench;
        cartridge::SaveLinkCartridge cartridge(bench.link.gba, bench.ui);
        const std::vector<uint8_t> data(0x2000, 0x33);
        saves::SaveHeader header;
        header.gameId = 0x5357;
        header.setTitle("SWEEP GAME");
        header.saveType = 4;
        header.dataLength = 0x2000;
        bool restored = false;
        const Traffic used =
            armedRun(bench.cartridge, fault, [&] { restored = cartridge.restoreSave(data, header.bytes()); });
        if (restored) {
          EXPECT_EQ(bench.state().game.saveData, data);
        }
        if (!fault) {
          EXPECT_TRUE(restored);
        }
        return used;
      },
      16);
}

TEST(FaultSweep, Multiboot) {
  sweep(
      [](const std::optional<Fault>& fault) -> Traffic {
        SaveBench bench;
        bench.storeCartridgeImage(imageOf(sampleGames()));
        const auto flash = bench.flash();
        fs::create_directories(bench.root);
        std::vector<uint8_t> game(300);
        for (size_t i = 0; i < game.size(); ++i) game[i] = static_cast<uint8_t>(i * 5 + 1);
        const fs::path file = bench.root / "game.mb";
        EXPECT_TRUE(app::writeFileAtomically(file, game));
        bool uploaded = false;
        const Traffic used =
            armedRun(bench.cartridge, fault, [&] { uploaded = cartridge::GBA_UploadMultiboot(bench.link, file); });
        if (uploaded) {
          EXPECT_EQ(std::vector<uint8_t>(bench.state().xram.begin(), bench.state().xram.begin() + 300), game);
        }
        EXPECT_EQ(bench.flash(), flash) << "the cheats stay whatever the command became";
        if (!fault) {
          EXPECT_TRUE(uploaded);
        }
        return used;
      },
      16);
}

}  // namespace
}  // namespace tovrik::testing
