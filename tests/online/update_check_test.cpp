// The update check of the cheat view: the firmware and cheat list dates against the stored
// timestamps, the force mark, and what becomes the pending firmware and the web cache.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/atomic_file.h"
#include "cheats/lz77_codec.h"
#include "online_fixture.h"
#include "platform/com/utf16.h"

namespace tovrik::online::testing {
namespace {

// Every test starts signed in, in the cheat view, where a refresh runs the update check.
class UpdateCheck : public OnlineFixture {
 protected:
  void SetUp() override {
    OnlineFixture::SetUp();
    host.cheatView = true;
    ASSERT_TRUE(signIn());
  }

  // The panel's refresh in the cheat view, with its answer handled.
  void runCheck() {
    // The answer is handled by finishSearch, so the check's results are in place on return.
    panel->refresh();
    finishSearch();
  }

  std::filesystem::path webCache() const { return dataRoot / "webcache" / "webcheats.fcd"; }
  // readWholeFile's result is not checked; callers compare the bytes against what they expect.
  std::vector<uint8_t> webCacheBytes() const {
    std::vector<uint8_t> bytes;
    app::readWholeFile(webCache(), bytes);
    return bytes;
  }
};

// Sending the query and handling its answer are checked in two halves.
TEST_F(UpdateCheck, SendsARomQueryUpToNowAndLoadsTheWebListAfterwards) {
  panel->refresh();
  // Until the answer arrives the panel only waits: no results shown and no web list loaded.
  EXPECT_TRUE(panel->waitingForUpdate());
  EXPECT_FALSE(results.shown());
  EXPECT_EQ(host.webCacheLoads, 0);
  // The date bound is the fixture's current time, and the rom part is empty, since no title was
  // searched.
  EXPECT_EQ(text::utf16ToUtf8(panel->pendingRequest()),
            "<?xml version=\"1.0\"?><search caseSensitive=\"false\" match=\"contains\"><platform>GBA</platform>"
            "<region>us</region><date><to>2003-10-01T14:05:00</to></date><rom></rom></search>");
  finishSearch();
  EXPECT_TRUE(panel->updateCheckDone());
  EXPECT_FALSE(panel->searchPending());
  EXPECT_EQ(host.webCacheLoads, 1);
  EXPECT_TRUE(results.shown());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(host.firmware.image.empty());
  // Every progress window opened during the check was closed again.
  EXPECT_EQ(host.progressWindow.opened, host.progressWindow.closed);
  // Only once per run: a later refresh loads the web list without asking again.
  panel->refresh();
  // No second query; the web list is simply loaded again.
  EXPECT_FALSE(panel->searchPending());
  EXPECT_EQ(host.webCacheLoads, 2);
}

// Both server dates are newer than the stored ones.
TEST_F(UpdateCheck, NewerDatesDownloadBoth) {
  const std::vector<uint8_t> list = cheatList("Kart Race");
  const std::vector<uint8_t> firmware = firmwareImage(3);
  setCheatList("2004-03-03", list);
  setFirmware("2004-02-02", firmware);
  settings.put(app::kRomTimestampSetting, "2003-01-01");
  runCheck();
  EXPECT_EQ(host.firmware.image, firmware);
  EXPECT_EQ(host.firmware.timestamp, "2004-02-02");
  // Fetched because it was newer, not forced by the search button.
  EXPECT_FALSE(host.firmware.forceUpdate);
  EXPECT_TRUE(host.modified);
  // The cached list is exactly the bytes the server holds.
  EXPECT_EQ(webCacheBytes(), list);
  EXPECT_EQ(settings.get(app::kCheatsListTimestampSetting), "2004-03-03");
  EXPECT_EQ(settings.get(app::kRomTimestampSetting), "2003-01-01");  // stored by the cartridge write
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(panel->criteria().title.empty());
}

// With stored dates equal to the server's, the check fetches nothing, writes no cache and leaves
// the host unmodified.
TEST_F(UpdateCheck, EqualDatesDownloadNothingUnlessTheSearchButtonForcesIt) {
  setCheatList("2004-03-03", cheatList("Kart Race"));
  setFirmware("2004-02-02", firmwareImage(1));
  settings.put(app::kRomTimestampSetting, "2004-02-02");
  settings.put(app::kCheatsListTimestampSetting, "2004-03-03");
  runCheck();
  EXPECT_TRUE(host.firmware.image.empty());
  EXPECT_TRUE(host.firmware.timestamp.empty());  // a date is handed over only with its image
  EXPECT_FALSE(host.modified);
  EXPECT_FALSE(std::filesystem::exists(webCache()));

  // In the cheat view the search button runs the check again, forced, without the dialog.
  ui.dialogs.clear();
  // In the cheat view startSearch reruns the check. It opens no dialog and sets the force mark.
  panel->startSearch();
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_TRUE(panel->forceMark());
  // The forced query still has an empty rom part.
  EXPECT_NE(text::utf16ToUtf8(panel->pendingRequest()).find("<rom></rom>"), std::string::npos);
  finishSearch();
  EXPECT_EQ(host.firmware.image, firmwareImage(1));
  EXPECT_TRUE(host.firmware.forceUpdate);
  EXPECT_EQ(webCacheBytes(), cheatList("Kart Race"));
  // The force mark is cleared once its answer is handled.
  EXPECT_FALSE(panel->forceMark());
  EXPECT_TRUE(panel->updateCheckDone());
}

// Only a cheat list is on the server, so only the cache changes.
TEST_F(UpdateCheck, OneRomEntryUpdatesTheCheatListOnlyAndNoneUpdatesNothing) {
  setCheatList("2004-03-03", cheatList("Solo"));
  runCheck();
  EXPECT_EQ(webCacheBytes(), cheatList("Solo"));
  EXPECT_TRUE(host.firmware.image.empty());
  EXPECT_TRUE(host.firmware.timestamp.empty());
  EXPECT_EQ(host.webCacheLoads, 1);
}

// An empty server answer writes no cache and no timestamp, but the web list is still loaded.
TEST_F(UpdateCheck, NoRomEntryDownloadsNothingAndStillLoadsTheWebList) {
  runCheck();
  EXPECT_FALSE(std::filesystem::exists(webCache()));
  EXPECT_FALSE(settings.contains(app::kCheatsListTimestampSetting));
  EXPECT_EQ(host.webCacheLoads, 1);
  EXPECT_TRUE(ui.messages.empty());
}

// A firmware counts only when its decoded length is exactly kFirmwareImageBytes. A shorter or
// longer one is dropped, and the check goes on to the cheat list.
TEST_F(UpdateCheck, FirmwareIsPendingOnlyWhenItFillsTheWholeImage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> raw;  // what the stream decodes to
  };
  const Case cases[] = {
      {"one byte short", std::vector<uint8_t>(kFirmwareImageBytes - 1, 0x42)},
      {"one byte over", std::vector<uint8_t>(kFirmwareImageBytes + 1, 0x42)},
      {"a small image", std::vector<uint8_t>(16, 0x42)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> stream;
    // The server stores the compressed stream next to the raw bytes.
    ASSERT_TRUE(cheats::Lz77Codec::compress(c.raw, stream));
    std::string error;
    ASSERT_TRUE(db->setImage(server::kFirmwareImageId, "Firmware", "2005", c.raw, stream, error)) << error;
    setCheatList("2004-03-03", cheatList("After"));
    settings.remove(app::kCheatsListTimestampSetting);
    // A pending image from an earlier check must be cleared too, not left in place.
    host.firmware.image = firmwareImage(9);  // an earlier check's
    host.modified = false;
    // A fresh panel per case, since the check runs only once per panel.
    panel = makePanel();
    ASSERT_TRUE(panel->signIn(true));
    runCheck();
    EXPECT_TRUE(host.firmware.image.empty()) << c.what;
    EXPECT_FALSE(host.modified) << c.what;
    // The cheat list timestamp is stored, so the bad firmware did not stop the check.
    EXPECT_EQ(settings.get(app::kCheatsListTimestampSetting), "2004-03-03") << c.what;  // the check went on
  }
}

// A list that fails its check leaves the old cache and the stored timestamp untouched, with no
// message.
TEST_F(UpdateCheck, ACheatListThatFailsItsCheckNeverReplacesTheCache) {
  const std::vector<uint8_t> old = cheatList("Old");
  std::filesystem::create_directories(webCache().parent_path());
  ASSERT_TRUE(app::writeFileAtomically(webCache(), old));
  std::vector<uint8_t> damaged = cheatList("New");
  // One bit flipped in the last byte is enough to fail the check.
  damaged.back() ^= 0x01;
  std::string error;
  ASSERT_TRUE(db->setImage(server::kCheatListImageId, "Cheat list", "2004-03-03", damaged, damaged, error));
  runCheck();
  EXPECT_EQ(webCacheBytes(), old);
  EXPECT_FALSE(settings.contains(app::kCheatsListTimestampSetting));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(UpdateCheck, AnUnwritableCacheKeepsTheOldTimestampSoTheNextCheckTriesAgain) {
  // A folder at the cache path makes writing the file fail.
  std::filesystem::create_directories(webCache());  // a folder where the file should be
  setCheatList("2004-03-03", cheatList("Kart Race"));
  settings.put(app::kCheatsListTimestampSetting, "2001");
  runCheck();
  // The old timestamp stays, so the next check still sees the server's list as newer.
  EXPECT_EQ(settings.get(app::kCheatsListTimestampSetting), "2001");
  EXPECT_TRUE(ui.messages.empty());
}

// Signed out, the query fails: one failure message, the check counts as done, and the web list is
// loaded anyway.
TEST_F(UpdateCheck, AFailedCheckSaysSoAndEndsTheCheck) {
  EXPECT_TRUE(panel->signOut());
  runCheck();
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Internet Search\tFailed"}));
  EXPECT_TRUE(panel->updateCheckDone());
  EXPECT_FALSE(panel->searchPending());
  EXPECT_EQ(host.webCacheLoads, 1);
  EXPECT_EQ(host.progressWindow.opened, host.progressWindow.closed);
}

TEST_F(UpdateCheck, AChosenRegionIsSentByTheFollowingChecksToo) {
  host.cheatView = false;
  // The queued dialog answer picks a region and the title Kart for an ordinary search outside the
  // cheat view.
  ui.searchResults.push_back({false, 2, "Kart"});
  panel->startSearch();
  finishSearch();
  host.cheatView = true;
  panel->refresh();
  const std::string query = text::utf16ToUtf8(panel->pendingRequest());
  // The later check keeps the region chosen in that search.
  EXPECT_NE(query.find("<region>jap</region>"), std::string::npos) << query;
  // The searched title is sent with it as well.
  EXPECT_NE(query.find("<rom><title>Kart</title></rom>"), std::string::npos) << query;
  finishSearch();
  EXPECT_TRUE(panel->criteria().title.empty());  // emptied after the check
}

}  // namespace
}  // namespace tovrik::online::testing
