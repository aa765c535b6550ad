// The panel over the main window's cartridge session: found saves written into the virtual
// console through the real link, stored in the save library, and a downloaded firmware handed
// to the session for the next cheat write.

#include <gtest/gtest.h>

#include "app/atomic_file.h"
#include "cartridge/device_link.h"
#include "cartridge/save_link_cartridge.h"
#include "link/virtual_cable.h"
#include "online/session_rollout_host.h"
#include "online_fixture.h"
#include "saves/save_library.h"
#include "sim/fault_plan.h"

namespace tovrik::online::testing {
namespace {

// Host for the panel: real session, cartridge and save library, with the window parts stubbed. It
// counts the refreshes after a save and lets a test switch the cheat view.
class ShellHost final : public SessionRolloutHost {
 public:
  using SessionRolloutHost::SessionRolloutHost;
  bool inCheatView() const override { return cheatView; }
  // The panel is always reported open.
  bool panelOpen() const override { return true; }
  ProgressWindow& progress() override { return progressWindow; }
  void showSearching(bool) override {}
  void loadWebCache(platform::ListView&) override {}
  // Each call is counted; the tests expect exactly one after a save written to the console.
  void refreshAfterSave() override { ++refreshes; }
  bool cheatView = false;
  int refreshes = 0;
  RecordingProgress progressWindow;
};

class PanelOverSession : public OnlineFixture {
 protected:
  // The cable is opened and settled before the cartridge state is filled and the DeviceLink is
  // wrapped around its already open link. Sign-in comes last, once host and panel exist.
  void SetUp() override {
    OnlineFixture::SetUp();
    cable.openAndSettle();
    auto& game = cable.cartridge.state().game;
    game.title = "ALPHA RACE";
    game.id = 0;
    game.saveType = 3;  // 4K EEPROM: 512 bytes, as the server's saves
    // An all-zero save, so a written save or an untouched one is plain to see.
    game.saveData.assign(512, 0x00);
    session.device_link = std::make_unique<cartridge::DeviceLink>(cable.link, cartridge::DeviceLink::PortAlreadyOpen{});
    rememberLogon();
    // The callback records every save-library group written to, checked in
    // AFoundSaveIsStoredInTheSaveLibrary.
    shellHost = std::make_unique<ShellHost>(
        session, saveCartridge, ui, dataRoot, [this](std::string_view group) { groupsWritten.emplace_back(group); },
        &settings);
    shellPanel = std::make_unique<CRollout>(RolloutContext{ui, settings, secrets, logon, *shellHost, results, details,
                                                           dataRoot, [] { return std::string(kNow); }});
    ASSERT_TRUE(shellPanel->signIn(true));
  }
  // The panel goes first, while the host, session and fixture members it was built on still exist.
  void TearDown() override {
    shellPanel.reset();
    OnlineFixture::TearDown();
  }

  // Queues one answer for the search dialog, runs the search on its worker, and runs the posted UI
  // work so the results list fills. It then selects `row`.
  void searchAndSelect(int row) {
    ui.searchResults.push_back({false, -1, ""});
    shellPanel->startSearch();
    shellPanel->waitForSearchWorker();
    ui.runPosted();
    results.setSelected(row, true);
  }

  // Declared before saveCartridge, which is built from cable.link.gba; members are initialised in
  // declaration order.
  tovrik::testing::VirtualCable cable;
  cartridge::CartridgeSession session;
  cartridge::SaveLinkCartridge saveCartridge{cable.link.gba, ui};
  std::vector<std::string> groupsWritten;
  std::unique_ptr<ShellHost> shellHost;
  std::unique_ptr<CRollout> shellPanel;
};

TEST_F(PanelOverSession, AFoundSaveIsWrittenIntoTheConsole) {
  addSave("Alpha Race", "A1", "", 512, 0x11);
  searchAndSelect(1);
  shellPanel->downloadSaves(true, false);
  EXPECT_EQ(cable.cartridge.state().game.saveData, std::vector<uint8_t>(512, 0x11));
  // The confirmation is the only message shown.
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Are you sure?"}));
  // Once the write is over, the session and its link are no longer marked busy or in use.
  EXPECT_FALSE(session.busy);
  EXPECT_FALSE(session.device_link->in_use);
  EXPECT_EQ(shellHost->refreshes, 1);
}

// The download onto the console keeps the save it replaces first, as every restore does, and
// writes nothing when it cannot.
TEST_F(PanelOverSession, AFoundSaveWrittenIntoTheConsoleKeepsTheOneItReplaces) {
  // 0x5A differs from both the blank 0x00 and the downloaded 0x11, so a backup or a leftover is
  // recognisable.
  const std::vector<uint8_t> old(512, 0x5A);
  const std::string notKept(saves::kNotKeptMessage);
  struct Case {
    const char* what;
    const char* setting;  // "BackupBeforeRestore"; null: not set
    bool refused;         // the save information query refused
    bool written;
    bool kept;
    std::vector<std::string> messages;
  } cases[] = {
      {"kept", nullptr, false, true, true, {"Are you sure?"}},
      {"the setting off", "0", false, true, false, {"Are you sure?"}},
      {"the query refused", nullptr, true, false, false, {"Are you sure?", notKept, "Error transferring savegame"}},
  };
  addSave("Alpha Race", "A1", "", 512, 0x11);
  searchAndSelect(1);
  // Each case starts clean: no saves folder, the setting cleared then set, the old save back in
  // the console, and no messages.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dataRoot / "saves");
    settings.remove(saves::kBackupBeforeRestoreSetting);
    if (c.setting) settings.put(saves::kBackupBeforeRestoreSetting, c.setting);
    cable.cartridge.state().game.saveData = old;
    // Makes the cartridge refuse the save information query, so the save it would replace cannot
    // be read.
    if (c.refused) cable.cartridge.addFault({sim::FaultKind::Refuse});
    ui.messages.clear();
    shellPanel->downloadSaves(true, false);
    // When the old save cannot be kept, the console keeps it unchanged: the write is abandoned.
    EXPECT_EQ(cable.cartridge.state().game.saveData, c.written ? std::vector<uint8_t>(512, 0x11) : old);
    EXPECT_EQ(messageTexts(), c.messages);
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    // The error_code overload turns a missing folder into an empty loop. The folder is named from
    // the console title, ALPHA_RACE.
    for (const auto& entry : std::filesystem::directory_iterator(dataRoot / "saves" / "ALPHA_RACE", ec)) {
      if (entry.path().filename().string().starts_with("before_restore_")) kept.push_back(entry.path());
    }
    // Exactly one backup when kept and none otherwise. ASSERT ends the remaining cases on a
    // mismatch.
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      saves::LoadedSave save;
      // The backup holds the bytes that were in the console before the download.
      ASSERT_TRUE(saves::SaveFile::load(kept.front(), save));
      EXPECT_EQ(save.data, old);
    }
    EXPECT_FALSE(session.busy);
    EXPECT_FALSE(session.device_link->in_use);
  }
}

// A console game id different from the found save's makes the restore refuse it, so the blank save
// stays.
TEST_F(PanelOverSession, AnotherGamesSaveIsRefusedByTheRestore) {
  cable.cartridge.state().game.id = 0x4157;
  addSave("Alpha Race", "A1", "", 512, 0x11);
  searchAndSelect(1);
  shellPanel->downloadSaves(true, false);
  EXPECT_EQ(cable.cartridge.state().game.saveData, std::vector<uint8_t>(512, 0x00));
  EXPECT_EQ(messageTexts().back(), "Error transferring savegame");
  EXPECT_FALSE(session.busy);
  EXPECT_FALSE(session.device_link->in_use);
}

// The stored file takes its folder and name from the game and save names, spaces turned to
// underscores: "Alpha Race" and "My Save" give Alpha_Race/My_Save.qbk.
TEST_F(PanelOverSession, AFoundSaveIsStoredInTheSaveLibrary) {
  const int64_t id = addSave("Alpha Race", "My Save", "", 512, 0x22);
  searchAndSelect(1);
  shellPanel->downloadSaves(false, true);
  std::vector<uint8_t> stored, expected;
  ASSERT_TRUE(app::readWholeFile(dataRoot / "saves" / "Alpha_Race" / "My_Save.qbk", stored));
  // The stored file matches byte for byte what the server database holds for this save.
  ASSERT_TRUE(db->saveFile(id, expected));
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(groupsWritten, (std::vector<std::string>{"Alpha Race"}));
}

// With no device link in the session, neither the console nor the library gets a save, and no
// message is shown.
TEST_F(PanelOverSession, WithoutACableNothingIsDownloaded) {
  addSave("Alpha Race", "A1", "", 512, 0x11);
  searchAndSelect(1);
  session.device_link.reset();
  shellPanel->downloadSaves(false, true);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(dataRoot / "saves"));
}

// A firmware found by the cheat-view check goes into the session as pending, not written, and
// marks the session modified.
TEST_F(PanelOverSession, ADownloadedFirmwareWaitsForTheNextCheatWrite) {
  setFirmware("2004-02-02", firmwareImage(5));
  settings.put(app::kCheatsListTimestampSetting, "2004-03-03");
  shellHost->cheatView = true;
  shellPanel->refresh();
  shellPanel->waitForSearchWorker();
  ui.runPosted();
  ASSERT_TRUE(session.firmware);
  EXPECT_EQ(session.firmware->image, firmwareImage(5));
  EXPECT_EQ(session.firmware->timestamp, std::optional<std::string>("2004-02-02"));
  // Found by date, not by the search button, so it is not forced.
  EXPECT_FALSE(session.firmware->force_update);
  EXPECT_TRUE(session.modified);
}

}  // namespace
}  // namespace tovrik::online::testing
