// cart cheats pull/push, cart firmware and cart multiboot against the virtual cartridge: the
// files written, the cartridge folder afterwards, stdout, stderr and the exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cheats/cheat_image.h"
#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kCheatArea = 0x10000;  // flash offsets of the default cartridge
constexpr uint32_t kOffsetTable = 0x200;
constexpr uint32_t kInfoBlock = 0x100;

using Outcome = testing::CliOutcome;

std::vector<cheats::CheatImageGame> sampleGames() {
  return {
      {"Alpha Quest", {{"Infinite Lives", {{0x02001234, 0x0063}}}, {"Max Gold", {{0x03000010, 0x270F}}}}},
      {"Zeta Racer", {{"Unlock All", {{0x0200ABCD, 0x00FF}}}}},
  };
}

std::vector<uint8_t> imageOf(const std::vector<cheats::CheatImageGame>& games, cheats::CountWidth width) {
  std::vector<uint8_t> image;
  EXPECT_TRUE(cheats::CheatImage::build(games, width, image));
  return image;
}

void putLong(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

class CartServicesCli : public testing::CartridgeFolderTest {
 protected:
  CartServicesCli() : CartridgeFolderTest("tovrik-cart-services") {}

  Outcome run(std::vector<std::string> words) {
    std::vector<std::string> args = folderArgs();
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  static void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) { testing::writeBytes(path, bytes); }
  // The default cartridge's folder, then its flash changed by `edit`.
  void editFlash(const std::function<void(std::vector<uint8_t>&)>& edit) {
    ASSERT_EQ(run({"sim", "show"}).status, kExitOk);
    auto flash = readFile(cartridge / "flash.bin");
    edit(flash);
    writeBytes(cartridge / "flash.bin", flash);
  }
  std::vector<cheats::CheatImageGame> gamesInFile(const fs::path& path, cheats::CountWidth width) {
    const auto image = readFile(path);
    EXPECT_TRUE(cheats::CheatImage::verify(image));
    std::vector<uint8_t> body;
    EXPECT_TRUE(cheats::CheatImage::unpack(image, body));
    return cheats::CheatImage::parse(body, width);
  }
  std::vector<cheats::CheatImageGame> cartridgeGames() {
    const auto flash = readFile(cartridge / "flash.bin");
    const uint32_t length = flash[kCheatArea] | flash[kCheatArea + 1] << 8 | flash[kCheatArea + 2] << 16;
    const std::vector<uint8_t> image(flash.begin() + kCheatArea, flash.begin() + kCheatArea + length + 12);
    std::vector<uint8_t> body;
    EXPECT_TRUE(cheats::CheatImage::verify(image));
    EXPECT_TRUE(cheats::CheatImage::unpack(image, body));
    return cheats::CheatImage::parse(body, cheats::CountWidth::OneByte);
  }
};

TEST_F(CartServicesCli, PushThenPullRoundTripsAndTheCartridgeKeepsIt) {
  const auto in = writeFile("in.fcd", imageOf(sampleGames(), cheats::CountWidth::TwoBytes));
  const Outcome pushed = run({"cart", "cheats", "push", in.string()});
  ASSERT_EQ(pushed.status, kExitOk) << pushed.err;
  EXPECT_EQ(pushed.out, "0%\n");  // about a hundred bytes of 64 KiB
  EXPECT_EQ(cartridgeGames(), sampleGames());
  EXPECT_NE(cartridgeText().find("ui-locked=0"), std::string::npos);  // handed back at the end

  const auto out = root / "out.fcd";
  const Outcome pulled = run({"cart", "cheats", "pull", out.string()});
  ASSERT_EQ(pulled.status, kExitOk) << pulled.err;
  EXPECT_EQ(pulled.out, "");
  EXPECT_EQ(gamesInFile(out, cheats::CountWidth::TwoBytes), sampleGames());
}

TEST_F(CartServicesCli, PushPrintsTheUsageOfASmallCheatArea) {
  const auto image = imageOf(sampleGames(), cheats::CountWidth::OneByte);
  editFlash([&](auto& flash) { putLong(flash, kOffsetTable + 24, 0x08010000 + 200); });
  const auto in = writeFile("in.fcd", imageOf(sampleGames(), cheats::CountWidth::TwoBytes));
  const Outcome r = run({"cart", "cheats", "push", in.string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, std::to_string(image.size() * 100 / 200) + "%\n");
}

TEST_F(CartServicesCli, PushOfTooBigADatabaseFailsWithTheMessage) {
  editFlash([&](auto& flash) { putLong(flash, kOffsetTable + 24, 0x08010000 + 40); });
  const auto in = writeFile("in.fcd", imageOf(sampleGames(), cheats::CountWidth::TwoBytes));
  const Outcome r = run({"cart", "cheats", "push", in.string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Cheat File is too big to fit on GBA"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Cheat file too big\n"), std::string::npos);
}

TEST_F(CartServicesCli, PushRefusesAFileThatIsNoImageWithoutContact) {
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3},
                                            std::vector<uint8_t>(40, 0x41)}) {
    const auto in = writeFile("bad.fcd", bytes);
    const Outcome r = run({"cart", "cheats", "push", in.string()});
    EXPECT_EQ(r.status, kExitFailure) << bytes.size();
    EXPECT_NE(r.err.find("is not a cheat image"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(cartridge)) << bytes.size();
  }
}

TEST_F(CartServicesCli, PushRefusesAnImageThatDoesNotReadToItsEndWithoutContact) {
  // A cartridge copy (one-byte counts) read as a PC file would load as an empty list and wipe
  // the cartridge's cheats.
  const auto in = writeFile("one.fcd", imageOf(sampleGames(), cheats::CountWidth::OneByte));
  const Outcome r = run({"cart", "cheats", "push", in.string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("is not a cheat database with two-byte counts"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(cartridge));
}

TEST_F(CartServicesCli, ConnectStepFailureTellsTheUserAndWritesNothing) {
  ASSERT_EQ(run({"sim", "fault", "ui-status", "--value", "0x11"}).status, kExitOk);
  const auto out = root / "out.fcd";
  const Outcome r = run({"cart", "cheats", "pull", out.string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("Tovrik: Unable to communicate with GBA. Please check:\n1. Your USB cable is connected."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(CartServicesCli, PullOfACorruptDatabaseFails) {
  editFlash([&](auto& flash) {
    const auto image = imageOf(sampleGames(), cheats::CountWidth::OneByte);
    std::copy(image.begin(), image.end(), flash.begin() + kCheatArea);
    flash[kCheatArea + image.size() - 1] ^= 0x10;
  });
  const auto out = root / "out.fcd";
  const Outcome r = run({"cart", "cheats", "pull", out.string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("CRC Failure: GBA cheat database is corrupt"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

// A firmware image like the cartridge's own with other version fields and a marked byte.
std::vector<uint8_t> firmwareFrom(std::vector<uint8_t> flash, int8_t firstVersion) {
  flash[kInfoBlock + 0x4E] = static_cast<uint8_t>(firstVersion);
  flash[0x1000] = 0xA5;
  return flash;
}

TEST_F(CartServicesCli, FirmwareExitStatusPerOutcome) {
  const struct {
    const char* name;
    int8_t firstVersion;
    bool force;
    bool withCheats;
    std::function<void(std::vector<uint8_t>& flash, std::vector<uint8_t>& image)> arrange;
    int status;
    bool flashed;
    const char* message;
  } cases[] = {
      {"newer", 2, false, true, nullptr, 0, true, "The application must exit now"},
      {"same version", 1, false, true, nullptr, 3, false, "is not newer"},
      {"same version forced", 1, true, true, nullptr, 0, true, "The application must exit now"},
      {"flash size differs", 2, false, true, [](auto& flash, auto&) { putLong(flash, kInfoBlock + 0x50, 64); }, 1,
       false, "Flash updating failed"},
      // The empty 12-byte image fills a 12-byte cheat area; the rebuilt empty database is larger.
      {"cheats do not fit", 2, false, false,
       [](auto& flash, auto&) { putLong(flash, kOffsetTable + 24, 0x08010000 + 12); }, 4, false,
       "The cheat database is too big"},
      {"image too short", 2, false, true, [](auto&, auto& image) { image.resize(0x1FFFF); }, 4, false,
       "firmware is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cartridge);
    std::vector<uint8_t> image;
    editFlash([&](auto& flash) {
      if (c.withCheats) {
        const auto cheats = imageOf(sampleGames(), cheats::CountWidth::OneByte);
        std::copy(cheats.begin(), cheats.end(), flash.begin() + kCheatArea);
      }
      image = firmwareFrom(flash, c.firstVersion);
      if (c.arrange) c.arrange(flash, image);
    });
    const auto file = writeFile("firmware.bin", image);
    std::vector<std::string> words{"cart", "firmware", file.string()};
    if (c.force) words.push_back("--force");
    const Outcome r = run(words);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    const auto flash = readFile(cartridge / "flash.bin");
    EXPECT_EQ(flash[0x1000] == 0xA5, c.flashed);
    // The cheats survive every outcome; after an update, or its failure, the console screen is
    // not handed back.
    EXPECT_EQ(cartridgeGames(), c.withCheats ? sampleGames() : std::vector<cheats::CheatImageGame>{});
    EXPECT_EQ(cartridgeText().find("ui-locked=1") != std::string::npos, c.status == kExitOk || c.status == kExitFailure);
    // The local file carries no server date.
    const auto settings = readFile(root / "settings.conf");
    EXPECT_EQ(std::string(settings.begin(), settings.end()).find("ROM timestamp"), std::string::npos);
  }
}

TEST_F(CartServicesCli, MultibootLimits) {
  const struct {
    size_t size;
    int status;
  } cases[] = {{0x40000, kExitOk}, {0, kExitOk}, {0x40001, kExitFailure}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove_all(cartridge);
    std::vector<uint8_t> game(c.size);
    for (size_t i = 0; i < c.size; ++i) game[i] = static_cast<uint8_t>(i ^ (i >> 8));
    const auto file = writeFile("game.mb", game);
    const Outcome r = run({"cart", "multiboot", file.string()});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    if (c.status == kExitOk) {
      const auto xram = readFile(cartridge / "xram.bin");
      EXPECT_TRUE(std::equal(game.begin(), game.end(), xram.begin()));
      EXPECT_EQ(r.err.find("Unable to upload multiboot game"), std::string::npos);
    } else {
      EXPECT_NE(r.err.find("Game too big\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("Error: Unable to upload multiboot game\n"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(cartridge));  // the cartridge was never contacted
    }
  }
}

TEST_F(CartServicesCli, MultibootFailuresAllSayUnableToUpload) {
  const Outcome missing = run({"cart", "multiboot", (root / "missing.mb").string()});
  EXPECT_EQ(missing.status, kExitFailure);
  EXPECT_NE(missing.err.find("Unable to upload multiboot game"), std::string::npos);

  ASSERT_EQ(run({"sim", "fault", "refuse", "--count", "0"}).status, kExitOk);  // every command
  const auto file = writeFile("game.mb", std::vector<uint8_t>(100, 7));
  const Outcome refused = run({"cart", "multiboot", file.string()});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_NE(refused.err.find("Error: Unable to upload multiboot game"), std::string::npos) << refused.err;
}

TEST_F(CartServicesCli, UsageErrors) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"cart", "cheats"}, {"cart", "cheats", "send", "x"}, {"cart", "cheats", "pull"},
        {"cart", "firmware"}, {"cart", "firmware", "a", "b"}, {"cart", "multiboot"}}) {
    EXPECT_EQ(run(words).status, kExitUsage) << words.back();
  }
}

}  // namespace
}  // namespace tovrik::cli
