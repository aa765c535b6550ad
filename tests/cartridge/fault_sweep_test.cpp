// Link faults swept over every cartridge operation of the program and the command line against
// the virtual cartridge: a dropped, flipped (0x01, 0x80), withheld or late byte at every
// position of each direction (a dense spread on long ones), refused and confused replies and bad
// CRCs at every command, and stalled writes. Whatever the fault, an operation that reports
// success has the data in place on the cartridge or in the PC's file, a failed one leaves the
// PC's files as they were, and no failure leaves the console paused or its screen locked. Each
// operation and part is a ctest entry of its own, so that ctest runs them in parallel.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <unistd.h>

#include "app/atomic_file.h"
#include "app/crc16.h"
#include "cartridge/firmware_image.h"
#include "cartridge/multiboot_upload.h"
#include "cartridge/save_backup.h"
#include "cartridge/save_link_cartridge.h"
#include "cartridge_bench.h"
#include "link/checked_memory.h"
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
  uint32_t commands = 0;  // accepted by the cartridge
};

Traffic trafficOf(const sim::VirtualCartridge& c) {
  return {c.bytesToCartridge(), c.bytesToPc(), c.outputReportCount(), static_cast<uint32_t>(c.acceptedCommands().size())};
}
Traffic operator-(const Traffic& a, const Traffic& b) {
  return {a.toCartridge - b.toCartridge, a.toPc - b.toPc, a.outputReports - b.outputReports, a.commands - b.commands};
}

// Arms `fault` (none: the clean run), runs `operation` and tells what crossed the cable meanwhile.
Traffic armedRun(sim::VirtualCartridge& cartridge, const std::optional<Fault>& fault,
                 const std::function<void()>& operation) {
  const Traffic start = trafficOf(cartridge);
  if (fault) cartridge.addFault(*fault);
  operation();
  return trafficOf(cartridge) - start;
}

// Every position of a direction that carries at most kEveryPositionUpTo bytes; of a longer one
// the first and last positions (handshakes, arguments, CRC words) and `spread` positions evenly
// in between.
constexpr uint64_t kEveryPositionUpTo = 1500;

std::vector<uint32_t> positionsIn(uint64_t total, uint32_t spread) {
  constexpr uint64_t kHead = 64, kTail = 16;
  std::vector<uint32_t> positions;
  if (total <= kEveryPositionUpTo) {
    for (uint64_t p = 0; p < total; ++p) positions.push_back(static_cast<uint32_t>(p));
    return positions;
  }
  for (uint64_t p = 0; p < kHead; ++p) positions.push_back(static_cast<uint32_t>(p));
  for (uint32_t i = 1; i <= spread; ++i) {
    positions.push_back(static_cast<uint32_t>(kHead + (total - kHead - kTail) * i / (spread + 1)));
  }
  for (uint64_t p = total - kTail; p < total; ++p) positions.push_back(static_cast<uint32_t>(p));
  return positions;
}

// A byte withheld towards the cartridge for good would leave it deaf to everything after, the
// screen's release included; withheld for longer than a read time-out it arrives too late.
constexpr uint32_t kLateMs = 5000;
// A confused reply: neither accepted nor refused.
constexpr uint8_t kConfusedReply = 0x55;

// Which faults one ctest entry sweeps, so that the sweep runs in parallel.
enum class Part { ToCartridge, ToPc, Replies };

std::vector<Fault> faultsFor(const Traffic& clean, uint32_t spread, Part part) {
  std::vector<Fault> faults;
  if (part == Part::Replies) {
    // Refused and confused replies at each command of the run; a bad CRC on the first block
    // reply, or on either CRC word of a save exchange.
    for (uint32_t k = 0; k <= clean.commands; ++k) {
      faults.push_back({.kind = FaultKind::Refuse, .position = k});
      faults.push_back({.kind = FaultKind::Reply, .position = k, .value = kConfusedReply});
    }
    faults.push_back({.kind = FaultKind::BadCrc, .position = 0});
    faults.push_back({.kind = FaultKind::BadCrc, .position = 1});
    for (const uint32_t position : positionsIn(clean.outputReports, spread / 4)) {
      faults.push_back({.kind = FaultKind::WriteStall, .position = position});
    }
    return faults;
  }
  const Direction direction = part == Part::ToCartridge ? Direction::ToCartridge : Direction::ToPc;
  const uint64_t total = direction == Direction::ToCartridge ? clean.toCartridge : clean.toPc;
  for (const uint32_t position : positionsIn(total, spread)) {
    faults.push_back({.kind = FaultKind::Drop, .direction = direction, .position = position});
    faults.push_back({.kind = FaultKind::Corrupt, .direction = direction, .position = position, .value = 0x01});
    faults.push_back({.kind = FaultKind::Corrupt, .direction = direction, .position = position, .value = 0x80});
    faults.push_back({.kind = FaultKind::Withhold, .direction = direction, .position = position,
                      .delayMs = direction == Direction::ToCartridge ? kLateMs : sim::kWithholdForever});
    // Late bytes towards the PC: they arrive after the PC has given up on them.
    if (direction == Direction::ToPc) {
      faults.push_back({.kind = FaultKind::Withhold, .direction = direction, .position = position, .delayMs = kLateMs});
    }
  }
  return faults;
}

// One cartridge operation as the program or the command line runs it: on a fresh bench with
// `fault` armed (none: the clean run), judged against the virtual cartridge's state and the PC's
// files; it returns the traffic of the run.
struct Operation {
  const char* name;
  std::function<Traffic(const std::optional<Fault>&)> run;
  uint32_t spread;  // positions of a direction longer than kEveryPositionUpTo
};

// Runs the operation once without a fault to learn its traffic, then once per fault.
void sweep(const Operation& operation, Part part) {
  const Traffic clean = operation.run(std::nullopt);
  ASSERT_GT(clean.toCartridge, 0u);
  for (const Fault& fault : faultsFor(clean, operation.spread, part)) {
    SCOPED_TRACE(sim::formatFault(fault));
    operation.run(fault);
    if (::testing::Test::HasFailure()) return;  // one fault's story is enough to read
  }
}

std::vector<cheats::CheatImageGame> otherGames() { return {{"Old Game", {{"Old Cheat", {{0x02000000, 1}}}}}}; }

// What crossed the cable during `operation`, with `fault` armed (none: the clean run).
Traffic armedRun(CartridgeBench& bench, const std::optional<Fault>& fault, const std::function<void()>& operation) {
  return armedRun(bench.cartridge, fault, operation);
}

Traffic cheatUpload(const std::optional<Fault>& fault) {
  CartridgeBench bench({}, false);
  bench.storeCartridgeImage(imageOf(otherGames()));
  bench.connect();
  bench.cheats.loadRecords(sampleGames(), true);
  bench.session.modified = true;
  cartridge::SaveResult result;
  bool handedBack = false;
  const Traffic used = armedRun(bench, fault, [&] {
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
}

// The cartridge pane's first refresh, as the start-up and `cart cheats pull` read it.
Traffic cheatRead(const std::optional<Fault>& fault) {
  CartridgeBench bench({}, false);
  bench.storeCartridgeImage(imageOf(sampleGames()));
  EXPECT_TRUE(bench.link.port.open());
  bool read = false;
  const Traffic used = armedRun(bench, fault, [&] {
    bench.session.cable_present = bench.link.port.scan_for_adapter();
    bench.session.device_link =
        std::make_unique<cartridge::DeviceLink>(bench.link, cartridge::DeviceLink::PortAlreadyOpen{});
    read = bench.services.refresh_cartridge_pane();
    bench.services.shutDown();
  });
  if (read) {
    std::vector<uint8_t> image;
    EXPECT_TRUE(cheats::CheatImage::build(bench.cheats.toRecords(), cheats::CountWidth::OneByte, image));
    EXPECT_EQ(image, imageOf(sampleGames())) << "what was read is the cartridge's database, whole";
  } else {
    EXPECT_FALSE(bench.session.cartridge_copy) << "a failed read keeps no copy";
  }
  EXPECT_FALSE(bench.state().paused) << bench.lines.str();
  EXPECT_FALSE(bench.state().uiLocked) << bench.lines.str();
  if (!fault) {
    EXPECT_TRUE(read);
  }
  return used;
}

std::vector<uint8_t> newerFirmware() {
  auto image = sim::CartridgeState::makeDefault().flash;
  image[kInfoBlockOffset + 0x4E] = 2;
  image[0x1000] = 0xA5;
  return image;
}

// A temporary folder for the files of one run.
struct TemporaryFolder {
  TemporaryFolder() {
    static int serial = 0;
    path = fs::temp_directory_path() / ("tovrik-fault-sweep-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TemporaryFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

Traffic firmware(const std::optional<Fault>& fault) {
  TemporaryFolder root;
  CartridgeBench bench(root.path, false);
  bench.storeCartridgeImage(imageOf(sampleGames()));
  const auto before = bench.flash();
  bench.connect();
  bench.session.firmware = cartridge::PendingFirmware{newerFirmware(), std::nullopt, false};
  bench.session.modified = true;
  cartridge::SaveResult result;
  const Traffic used = armedRun(bench, fault, [&] {
    result = bench.services.save_to_cartridge();
    bench.services.shutDown();
  });
  auto flashed = newerFirmware();
  const auto cheats = imageOf(sampleGames());
  std::copy(cheats.begin(), cheats.end(), flashed.begin() + kCheatAreaOffset);
  const FirmwareOutcome outcome = result.firmware.value_or(FirmwareOutcome::Failed);
  // The copy kept before the update is the user's way back: it is the firmware that was there.
  if (!bench.services.keptFirmware().empty()) {
    std::vector<uint8_t> kept;
    EXPECT_TRUE(app::readWholeFile(bench.services.keptFirmware(), kept));
    EXPECT_EQ(kept, before);
  }
  if (outcome == FirmwareOutcome::Updated) {
    EXPECT_EQ(bench.flash(), flashed);
    EXPECT_FALSE(bench.services.keptFirmware().empty()) << "nothing is flashed without a copy";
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
}

// A game with a 512K FLASH save inserted.
struct GameBench : CartridgeBench {
  GameBench() : CartridgeBench({}, false) {
    EXPECT_TRUE(link.port.open());
    auto& game = state().game;
    game.title = "SWEEP GAME";
    game.id = 0x5357;
    game.saveType = 5;
    game.chipId = 0xBFD4;
    game.saveData.assign(0x10000, 0x11);
  }
};

// And a save library in a folder of its own, for a run that writes files.
struct SaveBench : GameBench {
  fs::path root() const { return folder.path; }
  fs::path backupPath() const { return saves::SaveFile::pathOf(root(), "SWEEP GAME", "slot"); }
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
    return saves::storeBackup(root(), cartridge, ui, save.title, "slot", "", true);
  }
  TemporaryFolder folder;
};

Traffic backup(const std::optional<Fault>& fault) {
  SaveBench bench;
  cartridge::SaveLinkCartridge cartridge(bench.link.gba, bench.ui);
  EXPECT_TRUE(bench.backUp(cartridge));
  const auto before = bench.read(bench.backupPath());
  bench.state().game.saveData.assign(0x10000, 0x22);
  bool stored = false;
  const Traffic used = armedRun(bench, fault, [&] { stored = bench.backUp(cartridge); });
  if (stored) {
    const auto file = bench.read(bench.backupPath());
    EXPECT_EQ(file.size(), saves::kHeaderSize + 0x10000);
    if (file.size() < saves::kHeaderSize) return used;
    saves::HeaderBytes raw;
    std::copy_n(file.begin(), saves::kHeaderSize, raw.begin());
    const auto header = saves::SaveHeader::parse(raw);
    EXPECT_EQ(header.titleText(), "SWEEP GAME");
    EXPECT_EQ(header.gameId, 0x5357u);
    EXPECT_EQ(header.saveType, 5u);
    EXPECT_EQ(header.chipId, 0xBFD4u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + saves::kHeaderSize, file.end()), bench.state().game.saveData);
  } else {
    EXPECT_EQ(bench.read(bench.backupPath()), before) << "a failed backup leaves the kept one";
  }
  // Nothing is ever filed under another game.
  size_t groups = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(saves::SaveFile::savesFolder(bench.root()))) {
    if (entry.is_directory()) ++groups;
  }
  EXPECT_EQ(groups, 1u);
  if (!fault) {
    EXPECT_TRUE(stored);
  }
  return used;
}

Traffic restore(const std::optional<Fault>& fault) {
  GameBench bench;
  cartridge::SaveLinkCartridge cartridge(bench.link.gba, bench.ui);
  const std::vector<uint8_t> data(0x10000, 0x33);
  saves::SaveHeader header;
  header.gameId = 0x5357;
  header.setTitle("SWEEP GAME");
  header.saveType = 5;
  header.chipId = 0xBFD4;
  header.dataLength = 0x10000;
  bool restored = false;
  const Traffic used = armedRun(bench, fault, [&] { restored = cartridge.restoreSave(data, header.bytes()); });
  if (restored) {
    EXPECT_EQ(bench.state().game.saveData, data);
  }
  if (!fault) {
    EXPECT_TRUE(restored);
  }
  return used;
}

// The save information as the save view and `cart save info` read it, and the identification
// with the flash chip id as `cart save info --chip` reads it.
Traffic saveInformation(const std::optional<Fault>& fault) {
  GameBench bench;
  bench.state().game.saveData.assign(0x200, 0x11);
  bench.state().game.saveType = 3;
  cartridge::SaveLinkCartridge cartridge(bench.link.gba, bench.ui);
  saves::CartridgeSave save;
  cartridge::SaveIdentity identity;
  bool answered = false, identified = false;
  const Traffic used = armedRun(bench, fault, [&] {
    answered = cartridge.getSaveInfo(save);
    identified = cartridge::GBA_ReadSaveIdentity(bench.link.gba, identity);
  });
  if (answered) {
    EXPECT_EQ(save.title, "SWEEP GAME");
    EXPECT_EQ(save.saveType, 3u);
    EXPECT_EQ(save.gameId, 0x5357u);
  }
  if (identified) {
    EXPECT_EQ(identity.title, "SWEEP GAME");
    EXPECT_EQ(identity.saveType, 3u);
    EXPECT_EQ(identity.gameId, 0x5357u);
    EXPECT_EQ(identity.chipId, 0xBFD4u);
  }
  if (!fault) {
    EXPECT_TRUE(answered && identified);
  }
  return used;
}

Traffic multiboot(const std::optional<Fault>& fault) {
  // One game file serves every run: writing it costs more than the run.
  static const TemporaryFolder games;
  std::vector<uint8_t> game(1000);
  for (size_t i = 0; i < game.size(); ++i) game[i] = static_cast<uint8_t>(i * 5 + 1);
  const fs::path file = games.path / "game.mb";
  if (!fs::exists(file)) {
    EXPECT_TRUE(app::writeFileAtomically(file, game));
  }
  CartridgeBench bench({}, false);
  EXPECT_TRUE(bench.link.port.open());
  bench.storeCartridgeImage(imageOf(sampleGames()));
  const auto flash = bench.flash();
  bool uploaded = false;
  const Traffic used = armedRun(bench, fault, [&] { uploaded = cartridge::GBA_UploadMultiboot(bench.link, file); });
  if (uploaded) {
    const auto& xram = bench.state().xram;
    EXPECT_EQ(std::vector<uint8_t>(xram.begin(), xram.begin() + 1000), game);
    EXPECT_EQ(std::vector<uint8_t>(xram.begin() + 1000, xram.begin() + 1008), std::vector<uint8_t>(8, 0))
        << "the game is exactly as long as sent";
  }
  EXPECT_EQ(bench.flash(), flash) << "the cheats stay whatever the command became";
  if (!fault) {
    EXPECT_TRUE(uploaded);
  }
  return used;
}

// The raw memory and state commands of the command line, on a bench whose work RAM holds a
// pattern: `command` says whether it succeeded, `holds` whether the cartridge shows it did.
Traffic rawCommand(const std::optional<Fault>& fault, const std::function<bool(CartridgeBench&)>& command,
                   const std::function<bool(CartridgeBench&)>& holds) {
  CartridgeBench bench({}, false);
  for (size_t i = 0; i < bench.state().xram.size(); ++i) bench.state().xram[i] = static_cast<uint8_t>(i * 3 + 7);
  EXPECT_TRUE(bench.link.port.open());
  bool done = false;
  const Traffic used = armedRun(bench, fault, [&] { done = command(bench); });
  if (done) {
    EXPECT_TRUE(holds(bench)) << bench.lines.str();
  }
  if (!fault) {
    EXPECT_TRUE(done);
  }
  return used;
}

constexpr uint32_t kRawAddress = 0x02000100;

std::vector<uint8_t> xramPattern(size_t from, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((from + i) * 3 + 7);
  return bytes;
}

// Work RAM holds `bytes` at kRawAddress and the pattern everywhere else.
bool xramHolds(CartridgeBench& bench, const std::vector<uint8_t>& bytes) {
  auto expected = xramPattern(0, bench.state().xram.size());
  std::copy(bytes.begin(), bytes.end(), expected.begin() + (kRawAddress - sim::kXramBase));
  return bench.state().xram == expected;
}

// A state command (the pause, the UI lock) turning the cartridge's `flag` to `on` from the
// other way: a success has the flag so, and nothing else changed.
Traffic stateCommand(const std::optional<Fault>& fault, bool sim::CartridgeState::*flag, bool on,
                     bool (*command)(link::CommandSet&, bool)) {
  return rawCommand(
      fault,
      [&](CartridgeBench& b) {
        b.state().*flag = !on;
        return command(b.link.gba, on);
      },
      [&](CartridgeBench& b) { return b.state().*flag == on && xramHolds(b, {}); });
}

const std::vector<uint8_t> kPoked = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11};

// Positions spread over a direction longer than kEveryPositionUpTo.
constexpr uint32_t kSpread = 328;

const Operation kOperations[] = {
    {"CheatUpload", cheatUpload, kSpread},
    {"CheatRead", cheatRead, kSpread},
    {"Firmware", firmware, kSpread},
    {"Backup", backup, kSpread},
    {"Restore", restore, kSpread},
    {"SaveInformation", saveInformation, kSpread},
    {"Multiboot", multiboot, kSpread},
    {"Peek",
     [](const auto& fault) {
       std::vector<uint8_t> bytes;
       return rawCommand(
           fault, [&](CartridgeBench& b) { return link::checkedGetBlock(b.link.gba, bytes, kRawAddress, 22); },
           // A command damaged into a write can change the memory before it is read: what a
           // peek shows is what the memory holds afterwards.
           [&](CartridgeBench& b) {
             const auto at = b.state().xram.begin() + (kRawAddress - sim::kXramBase);
             return bytes == std::vector<uint8_t>(at, at + 22);
           });
     },
     kSpread},
    {"Poke",
     [](const auto& fault) {
       return rawCommand(
           fault, [](CartridgeBench& b) { return link::checkedSendBlock(b.link.gba, kPoked, kRawAddress); },
           [](CartridgeBench& b) { return xramHolds(b, kPoked); });
     },
     kSpread},
    {"PeekLong",
     [](const auto& fault) {
       uint32_t value = 0;
       return rawCommand(
           fault, [&](CartridgeBench& b) { return link::checkedGetLong(b.link.gba, value, sim::kVectorTablePointer); },
           [&](CartridgeBench&) { return value == sim::kDefaultOffsetTable; });
     },
     kSpread},
    {"PokeLong",
     [](const auto& fault) {
       return rawCommand(
           fault, [](CartridgeBench& b) { return link::checkedSendLong(b.link.gba, 0x12345678, kRawAddress); },
           [](CartridgeBench& b) { return xramHolds(b, {0x78, 0x56, 0x34, 0x12}); });
     },
     kSpread},
    {"Crc",
     [](const auto& fault) {
       uint32_t crc = 0;
       return rawCommand(
           fault, [&](CartridgeBench& b) { return link::checkedGetCRC(b.link.gba, kRawAddress, 64, crc); },
           [&](CartridgeBench&) { return crc == app::crc16(xramPattern(kRawAddress - sim::kXramBase, 64)); });
     },
     kSpread},
    {"Pause", [](const auto& fault) { return stateCommand(fault, &sim::CartridgeState::paused, true, link::checkedLock); },
     kSpread},
    {"Resume", [](const auto& fault) { return stateCommand(fault, &sim::CartridgeState::paused, false, link::checkedLock); },
     kSpread},
    {"UiLock",
     [](const auto& fault) { return stateCommand(fault, &sim::CartridgeState::uiLocked, true, link::checkedUiLock); },
     kSpread},
    {"UiRelease",
     [](const auto& fault) { return stateCommand(fault, &sim::CartridgeState::uiLocked, false, link::checkedUiLock); },
     kSpread},
};

class FaultSweep : public ::testing::TestWithParam<std::tuple<size_t, Part>> {};

TEST_P(FaultSweep, SuccessOnlyWithTheDataInPlace) {
  const auto [operation, part] = GetParam();
  sweep(kOperations[operation], part);
}

std::string sweepName(const ::testing::TestParamInfo<std::tuple<size_t, Part>>& info) {
  const auto [operation, part] = info.param;
  const char* parts[] = {"ToCartridge", "ToPc", "Replies"};
  return std::string(kOperations[operation].name) + parts[static_cast<int>(part)];
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep,
                         ::testing::Combine(::testing::Range(size_t{0}, std::size(kOperations)),
                                            ::testing::Values(Part::ToCartridge, Part::ToPc, Part::Replies)),
                         sweepName);

}  // namespace
}  // namespace tovrik::testing
