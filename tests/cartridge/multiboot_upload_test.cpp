// The multiboot upload and its drop handler, end to end against the virtual cartridge.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "cartridge/multiboot_upload.h"
#include "cartridge_bench.h"
#include "link/command_ids.h"
#include "sim/fault_plan.h"
#include "fakes/test_folder.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;
using cartridge::GBA_UploadMultiboot;

struct MultibootBench : CartridgeBench {
  MultibootBench() {
    folder = testing::perTestFolder("tovrik-multiboot");
    fs::create_directories(folder);
    EXPECT_TRUE(link.port.open());
    mark();
  }
  ~MultibootBench() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path gameFile(size_t size) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    const fs::path path = folder / ("game-" + std::to_string(size) + ".mb");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return path;
  }
  fs::path folder;
};

// Bytes to the cartridge before the upload: the read of the bytes behind the game's end (its
// handshake, address and length).
constexpr size_t kBehindRead = 3 + 8;

TEST(MultibootUpload, SizeLimits) {
  const struct {
    size_t size;
    bool uploaded;
  } cases[] = {{0x40000, true}, {0x40001, false}, {1, true}};
  for (const auto& c : cases) {
    MultibootBench bench;
    const auto path = bench.gameFile(c.size);
    EXPECT_EQ(GBA_UploadMultiboot(bench.link, path), c.uploaded) << c.size;
    if (c.uploaded) {
      EXPECT_EQ(bench.commandsSinceMark(),
                (std::vector<uint8_t>{link::CMD_GET_BLOCK, link::CMD_UPLOAD_MULTIBOOT, link::CMD_CRC}));
      const auto sent = bench.bytesSentSinceMark();
      ASSERT_EQ(sent.size(), kBehindRead + 3 + 4 + c.size + 3 + 8);
      EXPECT_EQ(std::vector<uint8_t>(sent.begin() + kBehindRead + 3, sent.begin() + kBehindRead + 7),
                (std::vector<uint8_t>{0, static_cast<uint8_t>(c.size >> 16), static_cast<uint8_t>(c.size >> 8),
                                      static_cast<uint8_t>(c.size)}));
      for (size_t i = 0; i < c.size; ++i) {
        ASSERT_EQ(bench.state().xram[i], static_cast<uint8_t>(i * 7 + 3)) << i;
      }
    } else {
      // Refused before the cartridge is contacted at all.
      EXPECT_TRUE(bench.reports.str().empty());
      EXPECT_EQ(bench.lines.str(), "Game too big\n");
    }
  }
}

TEST(MultibootUpload, EmptyFileSendsTheCommandAndAZeroLengthOnly) {
  MultibootBench bench;
  EXPECT_TRUE(GBA_UploadMultiboot(bench.link, bench.gameFile(0)));
  // Around it the check of the console's memory: the four bytes at the load address read
  // before, then a CRC query over them.
  EXPECT_EQ(bench.bytesSentSinceMark(),
            (std::vector<uint8_t>{0xEE, 0x03, link::CMD_GET_BLOCK, 0x02, 0, 0, 0, 0, 0, 0, 4,
                                  0xEE, 0x03, link::CMD_UPLOAD_MULTIBOOT, 0, 0, 0, 0,
                                  0xEE, 0x03, link::CMD_CRC, 0x02, 0, 0, 0, 0, 0, 0, 4}));
}

// One flipped bit in the command id names another command: the cheat upload would erase the
// cheat area and store the game there. A command that answers is ended before the game is sent;
// a game damaged on the way shows in the console's memory.
TEST(MultibootUpload, AnUploadThatDidNotArriveAsSentFails) {
  const struct {
    const char* name;
    size_t position;  // of the byte to the cartridge that is flipped
    uint8_t value;
    bool inStep;  // the cartridge is not left waiting for more of the game
  } cases[] = {
      {"into the cheat upload", kBehindRead + 2, 0x01, true},
      {"into the usage query", kBehindRead + 2, 0x02, true},
      {"a length byte", kBehindRead + 3 + 2, 0x01, false},
      {"the lowest length byte, one more", kBehindRead + 3 + 3, 0x01, true},
      {"the lowest length byte, 128 more", kBehindRead + 3 + 3, 0x80, false},
      {"the lowest length byte, four fewer", kBehindRead + 3 + 3, 0x04, true},
      {"a game byte", kBehindRead + 3 + 4 + 50, 0x80, true},
  };
  for (const auto& c : cases) {
    MultibootBench bench;
    bench.storeCartridgeImage(imageOf(sampleGames()));
    const auto flash = bench.flash();
    bench.cartridge.addFault(
        {.kind = sim::FaultKind::Corrupt, .direction = sim::Direction::ToCartridge, .position = static_cast<uint32_t>(c.position), .value = c.value});
    EXPECT_FALSE(GBA_UploadMultiboot(bench.link, bench.gameFile(100))) << c.name;
    EXPECT_TRUE(bench.cartridge.pendingFaults().empty()) << c.name;
    EXPECT_EQ(bench.flash(), flash) << c.name << ": the cheats stay";
    // The stream is in step again for the next upload.
    if (c.inStep) {
      EXPECT_TRUE(GBA_UploadMultiboot(bench.link, bench.gameFile(100))) << c.name << "\n" << bench.lines.str();
    }
  }
}

TEST(MultibootUpload, MissingFileIsNotSent) {
  MultibootBench bench;
  EXPECT_FALSE(GBA_UploadMultiboot(bench.link, bench.folder / "missing.mb"));
  EXPECT_EQ(bench.lines.str(), "Cannot open file");
  EXPECT_TRUE(bench.reports.str().empty());
}

TEST(MultibootDrop, OneFileIsUploadedAFailureIsShown) {
  MultibootBench bench;
  EXPECT_TRUE(cartridge::dropMultibootFiles(bench.link, bench.ui, {bench.gameFile(100)}));
  EXPECT_TRUE(bench.ui.messages.empty());
  EXPECT_FALSE(cartridge::dropMultibootFiles(bench.link, bench.ui, {bench.gameFile(0x40001)}));
  ASSERT_EQ(bench.ui.messages.size(), 1u);
  EXPECT_EQ(bench.ui.messages[0].text, "Unable to upload multiboot game");
  EXPECT_EQ(bench.ui.messages[0].caption, "Error");
  EXPECT_EQ(bench.ui.messages[0].icon, platform::MessageIcon::Stop);
}

TEST(MultibootDrop, TwoFilesUploadNothing) {
  MultibootBench bench;
  EXPECT_FALSE(cartridge::dropMultibootFiles(bench.link, bench.ui, {bench.gameFile(10), bench.gameFile(20)}));
  ASSERT_EQ(bench.ui.messages.size(), 1u);
  EXPECT_EQ(bench.ui.messages[0].text, "Please only drag/drop one\nmultiboot game at a time");
  EXPECT_EQ(bench.ui.messages[0].caption, "Error");
  EXPECT_TRUE(bench.reports.str().empty());
}

}  // namespace
}  // namespace tovrik::testing
