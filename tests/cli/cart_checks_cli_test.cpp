// What the command line says when the cartridge's copy does not read back as what was sent:
// a cheat upload or a flashed firmware damaged on the way fails with status 1 and its message,
// and --yes answers the offer to write it again once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

class CartChecksCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tovrik-cart-checks-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "data");
    cartridge = root / "cartridge";
    ASSERT_EQ(run({"sim", "show"}).status, kExitOk);
  }
  void TearDown() override { fs::remove_all(root); }

  Outcome run(std::vector<std::string> words, bool yes = false) {
    std::vector<std::string> args{"--settings", (root / "settings.conf").string(), "--data-root",
                                  (root / "data").string(), "--virtual-cartridge", cartridge.string()};
    if (yes) args.push_back("--yes");
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  // Arms one flipped bit in the byte to the cartridge at `position` of the next command.
  void flipToCartridge(uint32_t position) {
    ASSERT_EQ(run({"sim", "fault", "corrupt", "--to-cartridge", "--at", std::to_string(position), "--value", "0x01"}).status,
              kExitOk);
  }
  fs::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    testing::writeBytes(root / name, bytes);
    return root / name;
  }
  std::vector<uint8_t> readFile(const fs::path& path) { return testing::readBytes(path); }
  std::string cartridgeText() { return testing::readText(cartridge / "cartridge.txt"); }

  fs::path root, cartridge;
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

}  // namespace
}  // namespace tovrik::cli
