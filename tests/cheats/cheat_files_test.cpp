/*
 * Tests the PC cheat database and web cache files kept under a temporary data root. Each test
 * builds a DataRoot fixture whose CheatFiles object is wired to a fake UI, two CheatDatabase lists
 * and recording list panes. It then opens, saves or stores files and checks the messages shown,
 * the pane rows, the list outline and the bytes on disk. Expected file contents come from
 * CheatImage::build with two-byte counts, so a saved PC database must match that image byte for
 * byte. Damaged inputs are made from hand-built headers whose CRC still matches their payload, so
 * only the chosen defect is tested.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "app/atomic_file.h"
#include "app/crc16.h"
#include "app/data_folders.h"
#include "cheat_list_helpers.h"
#include "cheats/cheat_files.h"
#include "cheats/cheat_image.h"

namespace tovrik::cheats {
namespace {

using namespace tovrik::cheats::testing;
using platform::MessageIcon;
using Strings = std::vector<std::string>;

// Builds the reference image with two-byte counts, the width every saved PC database here is
// compared against. A refused build fails the test but still returns the vector, which build has
// emptied.
std::vector<uint8_t> imageOf(const std::vector<CheatImageGame>& games) {
  std::vector<uint8_t> image;
  EXPECT_TRUE(CheatImage::build(games, CountWidth::TwoBytes, image));
  return image;
}

// The path is streamed into the failure message, so a missing or unreadable file names itself.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(app::readWholeFile(path, bytes)) << path;
  return bytes;
}

// ASSERT in a void helper returns only from this helper, so the calling test keeps running after a
// failed write.
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(app::writeFileAtomically(path, bytes)) << path;
}

// An image whose CRC is right for whatever payload it carries.
std::vector<uint8_t> imageWithPayload(const std::vector<uint8_t>& payload, uint32_t bodyLength) {
  // Lays out the 12-byte header as three little-endian 32-bit words: payload length, declared body
  // length, then the CRC16 of the payload widened so its upper two bytes are zero. For a 7-byte
  // payload, bytes 0 to 3 are 07 00 00 00.
  std::vector<uint8_t> image(12);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, static_cast<uint32_t>(payload.size()));
  put(4, bodyLength);
  put(8, app::crc16(payload));
  image.insert(image.end(), payload.begin(), payload.end());
  return image;
}

class DataRoot : public ::testing::Test {
 protected:
  // Each test gets its own folder under the system temp directory, named after the running test.
  static std::filesystem::path freshRoot() {
    return std::filesystem::temp_directory_path() /
           ("tovrik-cheat-files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  // Wipes anything left from an earlier run of the same test before creating the data folders, so
  // every test starts from empty folders.
  void SetUp() override {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    app::createDataFolders(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::filesystem::path pcFile() const { return root / "cheats" / "pccheats.fcd"; }
  std::filesystem::path webFile() const { return root / "webcache" / "webcheats.fcd"; }

  // Declared before the members that use it, so root is set when files is constructed. The same
  // declaration order puts ui, both databases and both panes ahead of files.
  std::filesystem::path root = freshRoot();
  tovrik::testing::FakeUi ui;
  tovrik::testing::RecordingListView pcPane, webPane;
  CheatDatabase pc{ui};
  CheatDatabase web{ui};
  // The web pane is not bound here; openWebCache takes it on each call.
  CheatFiles files{root, ui, pc, pcPane, web};
};

TEST_F(DataRoot, FilesLiveInTheCheatsAndWebCacheFolders) {
  EXPECT_EQ(files.pcDatabasePath(), pcFile());
  EXPECT_EQ(files.webCachePath(), webFile());
}

TEST_F(DataRoot, AFirstRunOpensAnEmptyListSilentlyAndTheNextSaveCreatesTheFile) {
  files.openPcDatabase();
  // The message text is only streamed when the check fails, which is also the only case where
  // front() has an element.
  EXPECT_TRUE(ui.messages.empty()) << messageTexts(ui).front();
  EXPECT_EQ(pcPane.texts(), (Strings{"<ADD NEW GAME>"}));
  EXPECT_TRUE(pcPane.shown());
  // Opening a missing file must not create it; the file appears only at the save below.
  EXPECT_FALSE(std::filesystem::exists(pcFile()));

  EXPECT_TRUE(files.savePcDatabase());
  ASSERT_TRUE(std::filesystem::exists(pcFile()));
  files.openPcDatabase();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(pcPane.texts(), (Strings{"<ADD NEW GAME>"}));
}

TEST_F(DataRoot, ADatabaseThatExistsButCannotBeReadIsStillReported) {
  // A dangling link and a folder in the file's place exist but cannot be read.
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"dangling link", [&] { std::filesystem::create_symlink(root / "nowhere.fcd", pcFile()); }},
      {"folder", [&] { std::filesystem::create_directory(pcFile()); }},
  };
  // Each case starts from a clean path, because remove_all also drops the link or folder of the
  // previous case. It expects exactly one message whose first 26 characters are the open-failure
  // text, unlike a plainly missing file, which opens silently.
  for (const auto& c : cases) {
    std::filesystem::remove_all(pcFile());
    c.make();
    ui.messages.clear();
    files.openPcDatabase();
    ASSERT_EQ(ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ui.messages[0].text.substr(0, 26), "Unable to open PC database") << c.what;
  }
  std::filesystem::remove_all(pcFile());
}

TEST_F(DataRoot, AFileRemovedWhileRunningKeepsTheRowsForTheNextSave) {
  // Rows already in the list stand in for a session whose file vanished. Opening the missing file
  // leaves them in place, and the save writes them out.
  pc.loadRecords({game("Kept")}, true);
  files.openPcDatabase();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(pcPane.texts(), (Strings{"<ADD NEW GAME>", "Kept"}));
  EXPECT_TRUE(files.savePcDatabase());
  EXPECT_EQ(readFile(pcFile()), imageOf({game("Kept")}));
}

TEST_F(DataRoot, SavingAnEmptyListWritesTheEndMarkOnly) {
  EXPECT_TRUE(files.savePcDatabase());
  const std::vector<uint8_t> image = readFile(pcFile());
  // An empty list still gives a valid image whose body is only the four-byte end mark.
  ASSERT_TRUE(CheatImage::verify(image));
  std::vector<uint8_t> body;
  ASSERT_TRUE(CheatImage::unpack(image, body));
  EXPECT_EQ(body, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(DataRoot, SavesTheListAsItsImageAndLoadsItBackCollapsed) {
  const std::vector<CheatImageGame> games = {game("Mario", {cheat("Lives", {"0200A0FF0012"}), cheat("Empty")}),
                                             game("Zelda \xE9t\xE9", {cheat("Hearts", {"03001234000A"})})};
  pc.loadRecords(games, true);
  // Expanding every game before saving shows that the saved image does not depend on which games
  // are open, while the reload below shows them collapsed.
  expandAll(pc);
  EXPECT_TRUE(files.savePcDatabase());
  EXPECT_EQ(readFile(pcFile()), imageOf(games));

  CheatDatabase again(ui);
  tovrik::testing::RecordingListView view;
  // Loading into a fresh database and pane checks the file alone, including the game name holding
  // raw 0xE9 bytes, which must come back unchanged.
  ASSERT_TRUE(CheatFiles::load(pcFile(), again, view, true));
  EXPECT_EQ(again.toRecords(), games);
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Mario", "Zelda \xE9t\xE9"}));
  std::vector<uint8_t> body;
  ASSERT_TRUE(CheatImage::unpack(readFile(pcFile()), body));
  // currentImage holds the unpacked body of what was loaded.
  EXPECT_EQ(again.currentImage, body);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DataRoot, MovesADamagedOrEmptyFileAsideKeepsTheRowsItHadAndNeverSavesOverIt) {
  pc.loadRecords({game("Kept")}, true);
  std::vector<uint8_t> damaged = imageOf({game("Mario", {cheat("Lives", {"0200A0FF0012"})})});
  // Byte 14 lies past the 12-byte header, so the flip makes the stored CRC disagree with the
  // payload.
  damaged[14] ^= 0x01;  // one payload byte
  const struct {
    std::vector<uint8_t> bytes;
    std::string keptAs;
  } cases[] = {{damaged, "pccheats.fcd.damaged"}, {{}, "pccheats.fcd.damaged.2"}};
  for (const auto& c : cases) {
    ui.messages.clear();
    writeFile(pcFile(), c.bytes);
    files.openPcDatabase();
    EXPECT_EQ(messageTexts(ui), (Strings{"Unable to open PC database\nThe damaged file was kept as " + c.keptAs}));
    // The rows held before opening survive each failed open.
    EXPECT_EQ(outline(pc), (Strings{"<ADD NEW GAME>", "Kept", "  <ADD NEW CHEAT>"}));
    EXPECT_EQ(pcPane.texts(), (Strings{"<ADD NEW GAME>", "Kept"}));
    EXPECT_FALSE(std::filesystem::exists(pcFile()));
    EXPECT_EQ(readFile(root / "cheats" / c.keptAs), c.bytes);
  }
  // The next save writes a new file beside the kept ones.
  EXPECT_TRUE(files.savePcDatabase());
  // The save must leave the first kept file untouched.
  EXPECT_EQ(readFile(root / "cheats" / "pccheats.fcd.damaged"), damaged);
}

TEST_F(DataRoot, APayloadThatIsNoLz77StreamLoadsAsAnEmptyList) {
  // The first payload byte is not the 0x10 that built payloads start with, so nothing decodes and
  // the body becomes 16 zero bytes. Its first game name is then empty, so the list ends up with no
  // games and no message, and the Old row is gone.
  writeFile(pcFile(), imageWithPayload({0x20, 0x10, 0, 0, 0xFF, 1, 2}, 16));
  pc.loadRecords({game("Old")}, true);
  files.openPcDatabase();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(outline(pc), (Strings{"<ADD NEW GAME>"}));
}

TEST_F(DataRoot, RefusesAnImageDeclaringABodyOverOneMebibyte) {
  // A declared body of 0x200000 bytes, two mebibytes, is over the limit, so the file is handled as
  // damaged and moved aside.
  writeFile(pcFile(), imageWithPayload({0x10, 0x00, 0x00, 0x20, 0xFF, 0, 0, 0, 0}, 0x200000));
  files.openPcDatabase();
  EXPECT_EQ(messageTexts(ui), (Strings{"Unable to open PC database\nThe damaged file was kept as pccheats.fcd.damaged"}));
}

TEST_F(DataRoot, AFailedBuildIsReportedAndTheOldFileStays) {
  pc.loadRecords({game("Mario")}, true);
  ASSERT_TRUE(files.savePcDatabase());
  const std::vector<uint8_t> before = readFile(pcFile());
  // Row 0 is the placeholder row, so row 1 is the game Mario.
  pc.At(1).text = std::string("Bad\0name", 8);  // a NUL would end the name inside the image
  // Build refuses the name, so nothing is written and the file saved above keeps its bytes.
  EXPECT_FALSE(files.savePcDatabase());
  EXPECT_EQ(messageTexts(ui), (Strings{"Unable to save PC database"}));
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(readFile(pcFile()), before);
}

TEST_F(DataRoot, AFileThatCannotBeWrittenIsReported) {
  std::filesystem::remove_all(root / "cheats");
  // Replacing the cheats folder with a plain file leaves the database path impossible to create.
  std::ofstream(root / "cheats") << "not a folder";
  pc.loadRecords({game("Mario")}, true);
  EXPECT_FALSE(files.savePcDatabase());
  EXPECT_EQ(messageTexts(ui), (Strings{"Unable to save PC database"}));
}

TEST_F(DataRoot, TheWebCacheLoadsWithoutPlaceholders) {
  const std::vector<CheatImageGame> games = {game("Mario", {cheat("Lives", {"0200A0FF0012"})})};
  // storeWebCache writes the given image bytes unchanged to the web cache path.
  ASSERT_TRUE(files.storeWebCache(imageOf(games)));
  EXPECT_EQ(readFile(webFile()), imageOf(games));
  // Hiding the pane first shows that openWebCache makes it visible again.
  webPane.setShown(false);
  files.openWebCache(webPane);
  EXPECT_TRUE(ui.messages.empty());
  // The outline lists every game, cheat and code with no placeholder rows, while the pane shows
  // only the collapsed game row.
  EXPECT_EQ(outline(web), (Strings{"Mario", "  Lives", "    0200A0FF0012"}));
  EXPECT_EQ(webPane.texts(), (Strings{"Mario"}));
  EXPECT_TRUE(webPane.shown());
}

TEST_F(DataRoot, AMissingWebCacheIsReported) {
  // Unlike a missing PC database, a missing web cache is an error, and the pane is left with no
  // rows.
  files.openWebCache(webPane);
  EXPECT_EQ(messageTexts(ui), (Strings{"Unable to open cached web database"}));
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(webPane.count(), 0);
}

}  // namespace
}  // namespace tovrik::cheats
