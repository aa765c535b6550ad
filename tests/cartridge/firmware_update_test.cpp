// The firmware update that rides on a save to the cartridge, end to end against the virtual
// cartridge: each outcome with what was sent and what the user sees.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/atomic_file.h"
#include "cartridge/firmware_image.h"
#include "cartridge_bench.h"
#include "link/command_ids.h"
#include "sim/fault_plan.h"
#include "fakes/test_folder.h"

namespace tovrik::testing {
namespace {

using cartridge::FirmwareOutcome;
using cartridge::FirmwareRefusal;

constexpr const char* kTimestamp = "2026-12-01 10:00:00";

struct Version {
  int8_t first;
  int8_t second;
  int32_t third;
};

// A firmware image like the cartridge's own (version 1.0.1), with other version fields and a
// mark in its code so that a flashed image can be told from the old one.
std::vector<uint8_t> firmwareImage(Version version) {
  auto image = sim::CartridgeState::makeDefault().flash;
  image[kInfoBlockOffset + 0x4E] = static_cast<uint8_t>(version.first);
  image[kInfoBlockOffset + 0x4F] = static_cast<uint8_t>(version.second);
  putLong(image, kInfoBlockOffset + 0x30, static_cast<uint32_t>(version.third));
  image[0x1000] = 0xA5;
  return image;
}

struct FirmwareBench : CartridgeBench {
  explicit FirmwareBench(std::vector<uint8_t> image, bool force = false, std::filesystem::path root = {})
      : CartridgeBench(std::move(root)) {
    storeCartridgeImage(imageOf(sampleGames()));
    connect();
    session.firmware = cartridge::PendingFirmware{std::move(image), kTimestamp, force};
    session.modified = true;
    oldFlash = flash();
    mark();
  }
  cartridge::SaveResult save() {
    result = services.save_to_cartridge();
    return result;
  }
  std::vector<uint8_t> oldFlash;
  cartridge::SaveResult result;
};

// The image as it must arrive in the flash: the new firmware with the cartridge's cheats at
// the cheat-area start the new image records.
std::vector<uint8_t> flashedImage(std::vector<uint8_t> image) {
  const auto cheats = imageOf(sampleGames());
  std::copy(cheats.begin(), cheats.end(), image.begin() + kCheatAreaOffset);
  return image;
}

// The cartridge's own firmware read, each read checked by the CRC of its range.
const std::vector<uint8_t> kFirmwareRead = {link::CMD_PAUSE,     link::CMD_GET_LONG, link::CMD_CRC,
                                            link::CMD_GET_BLOCK, link::CMD_CRC,      link::CMD_GET_BLOCK,
                                            link::CMD_CRC,       link::CMD_UNPAUSE};

std::vector<uint8_t> then(std::vector<uint8_t> before, const std::vector<uint8_t>& after) {
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

const std::vector<uint8_t> kFlashSequence =
    then(kFirmwareRead, {link::CMD_PAUSE, link::CMD_READYFORFLASH, link::CMD_MALLOC, link::CMD_SEND_BLOCK,
                         link::CMD_CRC, link::CMD_FLASH, link::CMD_CRC});

// Bytes to the cartridge before the image data: the handshakes and arguments of the pause, the
// three reads and their CRC queries, the resume, the second pause, 0x72, the allocation and 0xB4.
constexpr uint32_t kBeforeImageData = 93;

TEST(FirmwareUpdate, NewerImageIsFlashedWithTheCheatsAndEndsTheRun) {
  FirmwareBench bench(firmwareImage({2, 0, 1}));
  bench.save();
  EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Updated);
  EXPECT_EQ(bench.commandsSinceMark(), kFlashSequence);
  EXPECT_EQ(bench.flash(), flashedImage(firmwareImage({2, 0, 1})));
  EXPECT_EQ(bench.messageTexts(), std::vector<std::string>{std::string(cartridge::kFirmwareUpdatedMessage)});
  EXPECT_EQ(bench.settings.get("ROM timestamp"), kTimestamp);
  EXPECT_TRUE(bench.session.exit_after_flash);
  EXPECT_EQ(bench.quitRequests, 1);
  EXPECT_FALSE(bench.session.modified);
  EXPECT_FALSE(bench.session.busy);
  // The run ends without handing the screen back.
  bench.mark();
  bench.services.shutDown();
  EXPECT_TRUE(bench.commandsSinceMark().empty());
}

// Given a data root, the firmware that works now is read back and kept there before anything is
// flashed; without a copy nothing is.
class KeptFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::vector<std::filesystem::path> keptFiles() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root / "firmware", ec)) files.push_back(entry.path());
    return files;
  }
  const std::filesystem::path root = testing::perTestFolder("tovrik-kept-firmware");
};

TEST_F(KeptFirmware, TheOldImageIsKeptBeforeTheNewOneIsFlashed) {
  for (int update = 1; update <= 2; ++update) {
    FirmwareBench bench(firmwareImage({int8_t(1 + update), 0, 1}), false, root);
    bench.save();
    EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Updated);
    const auto files = keptFiles();
    ASSERT_EQ(files.size(), size_t(update)) << "a second copy never replaces the first";
    std::vector<uint8_t> kept;
    ASSERT_TRUE(app::readWholeFile(bench.services.keptFirmware(), kept));
    EXPECT_EQ(kept, bench.oldFlash);
    EXPECT_EQ(bench.services.keptFirmware().parent_path(), root / "firmware");
    const auto sent = bench.commandsSinceMark();
    const auto readyAt = std::find(sent.begin(), sent.end(), link::CMD_READYFORFLASH);
    EXPECT_NE(std::find(sent.begin() + 5, readyAt, link::CMD_GET_BLOCK), readyAt) << "read before the flash";
  }
}

TEST_F(KeptFirmware, WithoutACopyNothingIsFlashedAndTheUpdateWaits) {
  std::ofstream(root / "firmware") << "a file where the folder would be";
  FirmwareBench bench(firmwareImage({2, 0, 1}), false, root);
  bench.save();
  EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Refused);
  EXPECT_EQ(bench.result.refusal, FirmwareRefusal::NotKept);
  EXPECT_EQ(bench.messageTexts(), std::vector<std::string>{std::string(cartridge::kFirmwareNotKeptMessage)});
  EXPECT_FALSE(bench.sentSinceMark(link::CMD_READYFORFLASH));
  EXPECT_EQ(bench.flash(), bench.oldFlash);
  EXPECT_TRUE(bench.session.firmware);
  EXPECT_TRUE(bench.session.modified);
  EXPECT_FALSE(bench.session.exit_after_flash);
}

// Each version field is compared on its own: newer as soon as any one is greater.
TEST(FirmwareUpdate, VersionComparison) {
  const struct {
    Version version;
    bool force;
    FirmwareOutcome outcome;
  } cases[] = {
      {{1, 0, 1}, false, FirmwareOutcome::NotDone},  // the same
      {{1, 0, 1}, true, FirmwareOutcome::Updated},   // the same, forced
      {{0, 0, 2}, false, FirmwareOutcome::Updated},  // first lower, third higher
      {{1, 1, 0}, false, FirmwareOutcome::Updated},  // second higher
      {{0, -1, 0}, false, FirmwareOutcome::NotDone}, // older
  };
  for (const auto& c : cases) {
    FirmwareBench bench(firmwareImage(c.version), c.force);
    bench.save();
    EXPECT_EQ(bench.result.firmware, c.outcome) << int(c.version.first) << "." << int(c.version.second) << "."
                                                << c.version.third << " force " << c.force;
    EXPECT_EQ(bench.sentSinceMark(link::CMD_FLASH), c.outcome == FirmwareOutcome::Updated);
  }
}

TEST(FirmwareUpdate, NotNewerGoesOnWithThePlainUploadAndKeepsTheImagePending) {
  FirmwareBench bench(firmwareImage({1, 0, 1}));
  bench.save();
  EXPECT_EQ(bench.result.firmware, FirmwareOutcome::NotDone);
  EXPECT_TRUE(bench.result.written);
  EXPECT_EQ(bench.commandsSinceMark(),
            withCheatUpload(kFirmwareRead, {link::CMD_CHEAT_MEMORY}));
  EXPECT_EQ(bench.flash()[0x1000], bench.oldFlash[0x1000]);
  EXPECT_TRUE(bench.ui.messages.empty());
  EXPECT_EQ(bench.settings.get("ROM timestamp"), kTimestamp);
  EXPECT_TRUE(bench.session.firmware);
  EXPECT_FALSE(bench.session.exit_after_flash);
  EXPECT_EQ(bench.quitRequests, 0);
  EXPECT_FALSE(bench.session.modified);
}

TEST(FirmwareUpdate, FlashSizeOtherThanTheImageFailsBeforeAnythingIsSent) {
  FirmwareBench bench(firmwareImage({2, 0, 1}));
  putLong(bench.flash(), kInfoBlockOffset + 0x50, 64);  // the cartridge reports 64 KB of flash
  bench.save();
  EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Failed);
  EXPECT_FALSE(bench.sentSinceMark(link::CMD_READYFORFLASH));
  EXPECT_FALSE(bench.sentSinceMark(link::CMD_UPDATE_CHEATS));
  EXPECT_EQ(bench.messageTexts(), std::vector<std::string>{std::string(cartridge::kFirmwareFailedMessage)});
  EXPECT_TRUE(bench.session.exit_after_flash);
  EXPECT_EQ(bench.quitRequests, 1);
  EXPECT_FALSE(bench.settings.contains("ROM timestamp"));
}

TEST(FirmwareUpdate, DamagedCopyFreesTheBufferAndFails) {
  FirmwareBench bench(firmwareImage({2, 0, 1}));
  bench.cartridge.addFault({.kind = sim::FaultKind::Corrupt, .direction = sim::Direction::ToCartridge,
                            .position = kBeforeImageData + 200, .value = 0x40});
  bench.save();
  EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Failed);
  EXPECT_FALSE(bench.sentSinceMark(link::CMD_FLASH));
  EXPECT_NE(bench.lines.str().find("GBA Reports bad CRC"), std::string::npos);
  const auto sent = bench.commandsSinceMark();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ((std::vector<uint8_t>(sent.end() - 2, sent.end())), (std::vector<uint8_t>{link::CMD_FREE, link::CMD_UNPAUSE}));
  EXPECT_TRUE(bench.state().allocations.empty());
  EXPECT_EQ(bench.flash(), bench.oldFlash);
  EXPECT_EQ(bench.messageTexts(), std::vector<std::string>{std::string(cartridge::kFirmwareFailedMessage)});
  EXPECT_TRUE(bench.session.exit_after_flash);
}

// One flipped bit in the program command's source address programs the flash from elsewhere;
// only the flash read back by its CRC shows it. The image then stays pending for another try.
TEST(FirmwareUpdate, FlashThatDoesNotReadBackAsTheImageIsNoUpdate) {
  // Bytes to the cartridge before the program command's source address: those before the image
  // data, the image, the buffer's CRC query (11) and the program command's handshake (3).
  constexpr uint32_t kSource = kBeforeImageData + 0x20000 + 11 + 3;
  // The second attempt's: the rest of the first (the program command's other 12 bytes, the
  // flash's CRC query, the buffer freed, the game resumed), then 25 bytes before its image data.
  constexpr uint32_t kSecondSource = kSource + 12 + 11 + 8 + 3 + 25 + 0x20000 + 11 + 3;
  using platform::MessageAnswer;
  const struct {
    const char* name;
    MessageAnswer answer;
    std::vector<uint32_t> flipped;
    FirmwareOutcome outcome;
    std::vector<std::string> messages;
  } cases[] = {
      {"declined", MessageAnswer::Cancel, {kSource}, FirmwareOutcome::NotVerified,
       {std::string(cartridge::kFirmwareNotVerifiedQuestion)}},
      {"written again", MessageAnswer::Ok, {kSource}, FirmwareOutcome::Updated,
       {std::string(cartridge::kFirmwareNotVerifiedQuestion), std::string(cartridge::kFirmwareUpdatedMessage)}},
      {"written again, damaged again", MessageAnswer::Ok, {kSource, kSecondSource}, FirmwareOutcome::NotVerified,
       {std::string(cartridge::kFirmwareNotVerifiedQuestion), std::string(cartridge::kFirmwareNotVerifiedMessage)}},
  };
  for (const auto& c : cases) {
    FirmwareBench bench(firmwareImage({2, 0, 1}));
    bench.ui.answers = {c.answer};
    for (uint32_t position : c.flipped) {
      bench.cartridge.addFault({.kind = sim::FaultKind::Corrupt, .direction = sim::Direction::ToCartridge,
                                .position = position, .value = 0x01});
    }
    bench.save();
    EXPECT_EQ(bench.result.firmware, c.outcome) << c.name;
    EXPECT_TRUE(bench.cartridge.pendingFaults().empty()) << c.name;
    EXPECT_EQ(bench.messageTexts(), c.messages) << c.name;
    const bool updated = c.outcome == FirmwareOutcome::Updated;
    EXPECT_EQ(bench.flash() == flashedImage(firmwareImage({2, 0, 1})), updated) << c.name;
    EXPECT_EQ(bench.session.firmware.has_value(), !updated) << c.name << ": the image is kept to be sent again";
    EXPECT_EQ(bench.session.modified, !updated) << c.name;
    EXPECT_EQ(bench.session.exit_after_flash, updated) << c.name;
    EXPECT_EQ(bench.quitRequests, updated ? 1 : 0) << c.name;
    EXPECT_EQ(bench.settings.contains("ROM timestamp"), updated) << c.name;
    EXPECT_FALSE(bench.session.busy) << c.name;
    if (updated) continue;
    EXPECT_TRUE(bench.state().allocations.empty()) << c.name;
    EXPECT_FALSE(bench.state().paused) << c.name;
    // The next save sends the image again, although the flash holds no firmware to compare.
    bench.mark();
    bench.save();
    EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Updated) << c.name;
    EXPECT_EQ(bench.flash(), flashedImage(firmwareImage({2, 0, 1}))) << c.name;
    EXPECT_FALSE(bench.sentSinceMark(link::CMD_GET_LONG)) << c.name;
  }
}

TEST(FirmwareUpdate, CheatsLargerThanTheCheatAreaRefuseAndLeaveEverythingPending) {
  FirmwareBench bench(firmwareImage({2, 0, 1}));
  bench.setCheatAreaCapacity(static_cast<uint32_t>(imageOf(sampleGames()).size()) - 1);
  bench.save();
  EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Refused);
  EXPECT_EQ(bench.result.refusal, FirmwareRefusal::CheatsTooBig);
  ASSERT_EQ(bench.ui.messages.size(), 1u);
  EXPECT_EQ(bench.ui.messages[0].text, cartridge::kFirmwareCheatsTooBigMessage);
  EXPECT_EQ(bench.ui.messages[0].caption, "");
  EXPECT_EQ(bench.ui.messages[0].icon, platform::MessageIcon::Stop);
  EXPECT_FALSE(bench.sentSinceMark(link::CMD_READYFORFLASH));
  EXPECT_FALSE(bench.sentSinceMark(link::CMD_UPDATE_CHEATS));
  EXPECT_FALSE(bench.state().paused);
  EXPECT_TRUE(bench.session.modified);
  EXPECT_TRUE(bench.session.firmware);
  EXPECT_FALSE(bench.settings.contains("ROM timestamp"));
  EXPECT_FALSE(bench.session.exit_after_flash);
  EXPECT_EQ(bench.quitRequests, 0);
  EXPECT_FALSE(bench.session.busy);
}

// Inside the image only the low 24 bits of an address count: an image that records its table,
// information block and cheat area in the ROM's mirror at 0x0A000000 is flashed, with the cheats
// at the cheat area's offset.
TEST(FirmwareUpdate, ImageAddressesCountByTheirLow24Bits) {
  auto image = firmwareImage({2, 0, 1});
  constexpr uint32_t kMirror = 0x0A000000;
  putLong(image, 0xC4, kMirror + kOffsetTableOffset);
  putLong(image, kOffsetTableOffset, kMirror + kInfoBlockOffset);
  putLong(image, kOffsetTableOffset + 16, kMirror + kCheatAreaOffset);
  FirmwareBench bench(image);
  bench.save();
  EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Updated);
  EXPECT_EQ(bench.commandsSinceMark(), kFlashSequence);
  EXPECT_EQ(bench.flash(), flashedImage(image));
}

TEST(FirmwareUpdate, DamagedImageIsDroppedUnsentAndThePlainUploadGoesOn) {
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"one byte short", [](auto& image) { image.pop_back(); }},
      {"one byte long", [](auto& image) { image.push_back(0); }},
      {"vector table outside", [](auto& image) { putLong(image, 0xC4, 0x08020000 - 8); }},
      {"vector table outside, in the ROM's mirror", [](auto& image) { putLong(image, 0xC4, 0x0A020000 - 8); }},
      {"information block outside", [](auto& image) { putLong(image, kOffsetTableOffset, 0x0801FFB0); }},
  };
  for (const auto& c : cases) {
    auto image = firmwareImage({2, 0, 1});
    c.damage(image);
    FirmwareBench bench(image);
    bench.save();
    EXPECT_EQ(bench.result.firmware, FirmwareOutcome::Refused) << c.name;
    EXPECT_EQ(bench.result.refusal, FirmwareRefusal::ImageDamaged) << c.name;
    EXPECT_EQ(bench.commandsSinceMark(), withCheatUpload({}, {link::CMD_CHEAT_MEMORY}))
        << c.name;
    EXPECT_TRUE(bench.result.written) << c.name;
    EXPECT_EQ(bench.messageTexts(), std::vector<std::string>{std::string(cartridge::kFirmwareDamagedMessage)})
        << c.name;
    EXPECT_FALSE(bench.session.firmware) << c.name;
    EXPECT_FALSE(bench.settings.contains("ROM timestamp")) << c.name;
    EXPECT_FALSE(bench.session.exit_after_flash) << c.name;
    EXPECT_FALSE(bench.session.modified) << c.name;
  }
}

}  // namespace
}  // namespace tovrik::testing
