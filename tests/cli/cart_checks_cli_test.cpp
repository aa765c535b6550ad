// What the command line says when the cartridge's copy does not read back as what was sent:
// a cheat upload or a flashed firmware damaged on the way fails with status 1 and its message,
// and --yes answers the offer to write it again once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "cartridge/cartridge_services.h"
#include "cartridge/firmware_image.h"
#include "cheats/cheat_image.h"
#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;
using Outcome = testing::CliOutcome;

class CartChecksCli : public testing::CartridgeFolderTest {
 protected:
  CartChecksCli() : CartridgeFolderTest("tovrik-cart-checks") {}
  void SetUp() override {
    CartridgeFolderTest::SetUp();
    ASSERT_EQ(run({"sim", "show"}).status, kExitOk);
  }

  Outcome run(std::vector<std::string> words, bool yes = false) {
    std::vector<std::string> args = folderArgs();
    if (yes) args.push_back("--yes");
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  // Arms one flipped bit in the byte to the cartridge at `position` of the next command.
  void flipToCartridge(uint32_t position) {
    ASSERT_EQ(run({"sim", "fault", "corrupt", "--to-cartridge", "--at", std::to_string(position), "--value", "0x01"}).status,
              kExitOk);
  }
};

TEST_F(CartChecksCli, ACheatUploadThatDoesNotReadBackFailsUnlessWrittenAgain) {
  const std::vector<cheats::CheatImageGame> games{{"Alpha Quest", {{"Infinite Lives", {{0x02001234, 0x0063}}}}}};
  std::vector<uint8_t> image;
  ASSERT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::TwoBytes, image));
  const auto in = writeFile("in.fcd", image);
  // The connect step (6 bytes), then the upload's handshake, command and length (7): an image byte.
  constexpr uint32_t kImageByte = 6 + 7 + 20;
  for (const bool yes : {false, true}) {
    flipToCartridge(kImageByte);
    const Outcome r = run({"cart", "cheats", "push", in.string()}, yes);
    EXPECT_EQ(r.status, yes ? kExitOk : kExitFailure) << r.err;
    EXPECT_NE(r.err.find(cartridge::kCheatsDamagedQuestion), std::string::npos) << r.err;
    EXPECT_EQ(r.out, yes ? "0%\n" : "");
    EXPECT_NE(cartridgeText().find("ui-locked=0"), std::string::npos) << "the screen is handed back either way";
  }
}

TEST_F(CartChecksCli, AFlashThatDoesNotReadBackAsTheImageFailsUnlessWrittenAgain) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "--yes" : "no --yes");
    fs::remove_all(cartridge);
    ASSERT_EQ(run({"sim", "show"}).status, kExitOk);
    auto firmware = readFile(cartridge / "flash.bin");
    firmware[0x100 + 0x4E] = 5;  // a newer first version field
    firmware[0x1000] = 0xA5;
    const auto file = writeFile("firmware.bin", firmware);
    // The program command's source address: behind the connect step, the cheats' read, the
    // firmware kept first and the image sent to the console's buffer.
    flipToCartridge(131377);
    const Outcome r = run({"cart", "firmware", file.string()}, yes);
    EXPECT_EQ(r.status, yes ? kExitOk : kExitFailure) << r.err;
    EXPECT_NE(r.err.find(cartridge::kFirmwareNotVerifiedQuestion), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(cartridge::kFirmwareUpdatedMessage) != std::string::npos, yes) << r.err;
    EXPECT_EQ(readFile(cartridge / "flash.bin")[0x1000] == 0xA5, yes);
    if (!yes) {
      EXPECT_NE(cartridgeText().find("ui-locked=0"), std::string::npos) << "handed back after a failure";
    }
  }
}

// A firmware that is not newer is kept and the cheats are written back the plain way: when that
// write does not read back, the run fails rather than report "not newer".
TEST_F(CartChecksCli, NotNewerWithCheatsThatDoNotReadBackFails) {
  const auto file = writeFile("same.bin", readFile(cartridge / "flash.bin"));
  // Behind the connect step, the cheats' read and the version read: a byte of the cheat image.
  flipToCartridge(176);
  const Outcome r = run({"cart", "firmware", file.string()});
  EXPECT_EQ(r.status, kExitFailure) << r.err;
  EXPECT_NE(r.err.find(cartridge::kCheatsDamagedQuestion), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the cheats could not be written back whole"), std::string::npos) << r.err;
  EXPECT_NE(cartridgeText().find("ui-locked=0"), std::string::npos);
}

// One fault on the cable, as a hostile world makes it, and the command that runs into it: a
// command that ends 0 has done what it says, proven against the cartridge; one that cannot prove
// it ends 1 and leaves the file it names alone.
TEST_F(CartChecksCli, ASingleFaultNeverPassesForSuccess) {
  const auto flash = readFile(cartridge / "flash.bin");
  const auto pokeFile = writeFile("poke.bin", std::vector<uint8_t>(16, 0x5A));
  const fs::path out = root / "o.bin";
  const std::vector<uint8_t> sixteen(flash.begin() + 0x10000, flash.begin() + 0x10010);
  const struct {
    const char* name;
    std::vector<std::string> fault;  // after "sim fault"
    std::vector<std::string> command;
    int status;                       // -1: either, judged by `holds`
    std::function<bool(const Outcome&)> holds;  // what a success must show
  } cases[] = {
      {"peek: a reply byte flipped, read again", {"corrupt", "--to-pc", "--at", "5", "--value", "0x01"},
       {"cart", "peek", "0x08010000", "16", "--out", out.string()}, kExitOk,
       [&](const Outcome&) { return readFile(out) == sixteen; }},
      {"peek: the address flipped", {"corrupt", "--to-cartridge", "--at", "4", "--value", "0x01"},
       {"cart", "peek", "0x08010000", "16", "--out", out.string()}, -1,
       [&](const Outcome&) { return readFile(out) == sixteen; }},
      {"peek-long: the value flipped", {"corrupt", "--to-pc", "--at", "4", "--value", "0x80"},
       {"cart", "peek-long", "0x080000C4"}, -1, [](const Outcome& r) { return r.out == "0x08000200\n"; }},
      {"crc: the reply flipped", {"corrupt", "--to-pc", "--at", "3", "--value", "0x01"},
       {"cart", "crc", "0x08000000", "16"}, kExitFailure, nullptr},
      {"poke-long: the address never arrives", {"withhold", "--to-cartridge", "--at", "3"},
       {"cart", "poke-long", "0x02000000", "0x12345678"}, kExitFailure, nullptr},
      {"poke: the address flipped", {"corrupt", "--to-cartridge", "--at", "3", "--value", "0x01"},
       {"cart", "poke", "0x02000000", pokeFile.string()}, kExitFailure, nullptr},
      {"pause on: the command flipped", {"corrupt", "--to-cartridge", "--at", "2", "--value", "0x01"},
       {"cart", "pause", "on"}, kExitFailure, nullptr},
      {"ui-lock on: the command flipped", {"corrupt", "--to-cartridge", "--at", "2", "--value", "0x01"},
       {"cart", "ui-lock", "on"}, kExitFailure, nullptr},
      {"save info: the title flipped", {"corrupt", "--to-pc", "--at", "4", "--value", "0x01"},
       {"cart", "save", "info"}, kExitFailure, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out);
    std::vector<std::string> arm{"sim", "fault"};
    arm.insert(arm.end(), c.fault.begin(), c.fault.end());
    ASSERT_EQ(run(arm).status, kExitOk);
    const Outcome r = run(c.command);
    if (c.status != -1) {
      EXPECT_EQ(r.status, c.status) << r.err;
    }
    if (r.status == kExitOk) {
      EXPECT_TRUE(!c.holds || c.holds(r)) << r.out << r.err;
    } else {
      EXPECT_EQ(r.status, kExitFailure) << r.err;
      EXPECT_FALSE(fs::exists(out));
    }
    if (r.status != kExitOk || std::string(c.name).starts_with("pause")) {
      EXPECT_NE(cartridgeText().find("paused=0"), std::string::npos);
    }
  }
  EXPECT_EQ(readFile(cartridge / "flash.bin"), flash);
}

// The cheat database read for the user: a flipped address or reply byte gives either the whole
// database or a failure, never an empty or partial one with status 0.
TEST_F(CartChecksCli, ACheatPullIsTheWholeDatabaseOrAFailure) {
  std::vector<cheats::CheatImageGame> games;
  for (int g = 0; g < 6; ++g) games.push_back({"Game " + std::to_string(g), {{"Cheat", {{0x02000000u + g, 1}}}}});
  std::vector<uint8_t> image;
  ASSERT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::TwoBytes, image));
  ASSERT_EQ(run({"cart", "cheats", "push", writeFile("in.fcd", image).string()}).status, kExitOk);
  const fs::path out = root / "pulled.fcd";
  const struct {
    const char* direction;
    uint32_t position;
  } faults[] = {{"--to-pc", 88}, {"--to-cartridge", 33}, {"--to-cartridge", 22}, {"--to-pc", 60}};
  for (const auto& f : faults) {
    SCOPED_TRACE(std::string(f.direction) + " " + std::to_string(f.position));
    fs::remove(out);
    ASSERT_EQ(run({"sim", "fault", "corrupt", f.direction, "--at", std::to_string(f.position), "--value", "0x01"}).status,
              kExitOk);
    const Outcome r = run({"cart", "cheats", "pull", out.string()});
    if (r.status == kExitOk) {
      EXPECT_EQ(readFile(out), image) << r.err;
    } else {
      EXPECT_EQ(r.status, kExitFailure);
      EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_NE(cartridgeText().find("paused=0"), std::string::npos) << r.err;
    EXPECT_NE(cartridgeText().find("ui-locked=0"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tovrik::cli
