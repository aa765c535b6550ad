// The connect step, the busy guard, the release at exit and the cable removal notice, end to
// end against the virtual cartridge.

#include <gtest/gtest.h>

#include "cartridge_bench.h"
#include "link/command_ids.h"
#include "sim/fault_plan.h"

namespace tovrik::testing {
namespace {

using cartridge::kCannotCommunicateMessage;
using cartridge::kNotConnectedRow;
using cartridge::kUsbCableFailedMessage;

TEST(ConnectStep, StartUpLocksTheUiAndReadsTheDatabase) {
  CartridgeBench bench;
  bench.storeCartridgeImage(imageOf(sampleGames()));
  bench.services.startUp();

  EXPECT_TRUE(bench.session.connected);
  EXPECT_TRUE(bench.session.cable_present);
  ASSERT_TRUE(bench.session.device_link);
  EXPECT_TRUE(bench.session.device_link->ui_locked);
  EXPECT_TRUE(bench.state().uiLocked);
  EXPECT_TRUE(bench.ui.messages.empty());
  const std::vector<uint8_t> expected = {link::CMD_LOCK_UI,  link::CMD_UI_STATUS, link::CMD_CHEAT_MEMORY,
                                         link::CMD_PAUSE,    link::CMD_GET_LONG,  link::CMD_GET_BLOCK,
                                         link::CMD_GET_BLOCK, link::CMD_GET_BLOCK, link::CMD_UNPAUSE};
  EXPECT_EQ(bench.cartridge.acceptedCommands(), expected);
  EXPECT_FALSE(bench.state().paused);
  EXPECT_EQ(bench.pane.texts(), (std::vector<std::string>{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));
  EXPECT_TRUE(bench.pane.shown());
  EXPECT_EQ(bench.progress.titles, std::vector<std::string>{"Reading GBA Cheat Database"});
  ASSERT_FALSE(bench.progress.updates.empty());
  EXPECT_EQ(bench.progress.updates.front(), (std::pair<uint32_t, uint32_t>{1, 0}));  // the bar starts empty
  EXPECT_FALSE(bench.progress.isOpen);
  // The meter's progress sink is detached once the read is over.
  EXPECT_EQ(bench.link.meter.progress_sink(), nullptr);
}

// `arrange` sets up the fault before the connect step; `anythingSent` says whether the cartridge
// accepted any command.
struct ConnectFailure {
  const char* name;
  std::function<void(CartridgeBench&)> arrange;
  bool anythingSent;
};

class ConnectStepFails : public ::testing::TestWithParam<ConnectFailure> {};

TEST_P(ConnectStepFails, ShowsNotConnectedAndTellsTheUser) {
  CartridgeBench bench;
  // Records are loaded first so the test shows that a failed connect empties the database.
  bench.cheats.loadRecords(sampleGames(), true);
  GetParam().arrange(bench);
  EXPECT_FALSE(bench.services.ensure_connected());

  EXPECT_FALSE(bench.session.connected);
  ASSERT_EQ(bench.pane.rows.size(), 1u);
  EXPECT_EQ(bench.pane.rows[0].text, kNotConnectedRow);
  EXPECT_EQ(bench.pane.rows[0].style, 0x80);
  EXPECT_EQ(bench.cheats.Count(), 0u);
  ASSERT_FALSE(bench.ui.messages.empty());
  EXPECT_EQ(bench.ui.messages.back().text, kCannotCommunicateMessage);
  EXPECT_EQ(bench.ui.messages.back().caption, "Tovrik");
  EXPECT_EQ(!bench.cartridge.acceptedCommands().empty(), GetParam().anythingSent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectStepFails,
    ::testing::Values(
        // The cable object exists, but the start-up scan did not see the adapter on the bus.
        ConnectFailure{"NoCableOnTheBus",
                       [](CartridgeBench& b) {
                         b.session.cable_present = false;
                         // A link exists, but with no cable seen on the bus the step fails before
                         // sending anything.
                         ASSERT_TRUE(b.services.createDeviceLink());
                       },
                       false},
        ConnectFailure{"UiStatusNotReady",
                       [](CartridgeBench& b) {
                         b.session.cable_present = true;
                         // The lock is accepted, so a command has gone out, but the status answer
                         // is wrong.
                         b.cartridge.addFault({.kind = sim::FaultKind::UiStatus, .value = 0x11});
                       },
                       true},
        ConnectFailure{"LockRefused",
                       [](CartridgeBench& b) {
                         b.session.cable_present = true;
                         b.cartridge.addFault({.kind = sim::FaultKind::Refuse});
                       },
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectStep, UiStatusOtherThanReadyLeavesTheLockMarkSet) {
  CartridgeBench bench;
  bench.session.cable_present = true;
  bench.cartridge.addFault({.kind = sim::FaultKind::UiStatus, .value = 0x00});
  EXPECT_FALSE(bench.services.ensure_connected());
  ASSERT_TRUE(bench.session.device_link);
  // The local mark stays set after the status fails, so the exit path can still unlock the screen.
  EXPECT_TRUE(bench.session.device_link->ui_locked);
  // The next attempt, with the cartridge ready, connects.
  bench.ui.messages.clear();
  // The fault hits only the first status query; the second call connects.
  EXPECT_TRUE(bench.services.ensure_connected());
  EXPECT_TRUE(bench.ui.messages.empty());
}

TEST(ConnectStep, UnlockingHandsTheScreenBackAndClearsTheMark) {
  CartridgeBench bench;
  bench.connect();
  bench.mark();
  // Unlocking sends the unlock and then checks status, as the command list below shows.
  EXPECT_TRUE(bench.session.device_link->set_ui_lock(false));
  EXPECT_FALSE(bench.session.device_link->ui_locked);
  EXPECT_FALSE(bench.state().uiLocked);
  EXPECT_EQ(bench.commandsSinceMark(), (std::vector<uint8_t>{link::CMD_UNLOCK_UI, link::CMD_UI_STATUS}));
}

TEST(ConnectStep, WithoutAnAdapterTheCableFailsFirst) {
  CartridgeBench bench;
  bench.cartridge.addFault({.kind = sim::FaultKind::Vanish});
  // The cable fails at start-up. The connect step inside start-up then tries again, giving the
  // message sequence below.
  bench.services.startUp();
  EXPECT_FALSE(bench.session.device_link);
  EXPECT_FALSE(bench.session.connected);
  // Once at start-up, once more when the connect step tries again.
  EXPECT_EQ(bench.messageTexts(),
            (std::vector<std::string>{std::string(kUsbCableFailedMessage), std::string(kUsbCableFailedMessage),
                                      std::string(kCannotCommunicateMessage)}));
  EXPECT_NE(bench.lines.str().find("GBA_COMMS: USB Failed to find USB cable\n"), std::string::npos);
}

TEST(ConnectStep, ConnectedSessionSendsNothingMore) {
  CartridgeBench bench;
  bench.connect();
  bench.mark();
  // An existing connection is reused without any traffic.
  EXPECT_TRUE(bench.services.ensure_connected());
  EXPECT_TRUE(bench.commandsSinceMark().empty());
}

TEST(BusyGuard, ACommandWhileBusyDoesNothing) {
  CartridgeBench bench;
  bench.connect();
  bench.session.modified = true;
  // The busy flag is set by hand to stand for a transfer already in progress.
  bench.session.busy = true;
  bench.mark();
  // Nothing runs and `modified` is kept, so the pending change is not lost.
  EXPECT_FALSE(bench.services.save_to_cartridge().ran);
  EXPECT_TRUE(bench.commandsSinceMark().empty());
  EXPECT_TRUE(bench.session.modified);
  EXPECT_TRUE(bench.session.busy);
}

TEST(BusyGuard, PressingSaveAgainDuringTheTransferIsIgnored) {
  CartridgeBench bench;
  bench.connect();
  bench.cheats.loadRecords(sampleGames(), true);
  bench.session.modified = true;
  int nestedRuns = 0;
  // The progress redraw lets window messages run; one of them is the same button again.
  bench.progress.onUpdate = [&] {
    // The nested call finds the session busy and returns without running.
    if (bench.services.save_to_cartridge().ran) ++nestedRuns;
  };
  bench.mark();
  EXPECT_TRUE(bench.services.save_to_cartridge().written);
  EXPECT_EQ(nestedRuns, 0);
  EXPECT_FALSE(bench.progress.updates.empty());
  // After the upload and its check, the memory usage is queried once more.
  EXPECT_EQ(bench.commandsSinceMark(), withCheatUpload({}, {link::CMD_CHEAT_MEMORY}));
  EXPECT_FALSE(bench.session.busy);
}

TEST(ExitPath, ReleasesTheConsoleScreenWhenConnected) {
  CartridgeBench bench;
  bench.connect();
  bench.mark();
  bench.services.shutDown();
  // Only the unlock goes out at exit.
  EXPECT_EQ(bench.commandsSinceMark(), std::vector<uint8_t>{link::CMD_UNLOCK_UI});
  EXPECT_FALSE(bench.state().uiLocked);
  EXPECT_FALSE(bench.session.device_link);
}

TEST(ExitPath, SendsNothingAfterAFirmwareUpdateOrWithoutConnection) {
  for (const bool afterFlash : {true, false}) {
    CartridgeBench bench;
    if (afterFlash) {
      bench.connect();
      // After a firmware update no unlock is sent, so the simulated screen stays locked.
      bench.session.exit_after_flash = true;
    } else {
      // The screen was never locked here, so exit has nothing to release.
      bench.services.createDeviceLink();  // the cable, but the screen never locked
    }
    bench.mark();
    bench.services.shutDown();
    EXPECT_TRUE(bench.commandsSinceMark().empty()) << afterFlash;
    EXPECT_EQ(bench.state().uiLocked, afterFlash) << afterFlash;
    EXPECT_FALSE(bench.session.device_link) << afterFlash;
  }
}

// A connect step that locked the screen but then failed, or a connection the window dropped to
// connect again, still hands the screen back at the end.
TEST(ExitPath, HandsBackAScreenThatAFailedConnectStepLocked) {
  for (const bool dropped : {false, true}) {
    CartridgeBench bench;
    bench.session.cable_present = true;
    if (dropped) {
      bench.connect();
      // The connection is dropped, but the lock on the cartridge remains.
      bench.session.connected = false;
    } else {
      bench.cartridge.addFault({.kind = sim::FaultKind::UiStatus, .value = 0x00});
      EXPECT_FALSE(bench.services.ensure_connected());
    }
    ASSERT_TRUE(bench.state().uiLocked);
    bench.mark();
    // Exit sends the unlock in both cases and reports success.
    EXPECT_TRUE(bench.services.shutDown()) << dropped;
    EXPECT_EQ(bench.commandsSinceMark(), std::vector<uint8_t>{link::CMD_UNLOCK_UI}) << dropped;
    EXPECT_FALSE(bench.state().uiLocked) << dropped;
  }
}

TEST(CableRemoval, EmptiesThePaneDropsTheCableAndConnectsAgainAfterReplug) {
  CartridgeBench bench;
  bench.storeCartridgeImage(imageOf(sampleGames()));
  auto watch = bench.bus.watchRemovals([&](const platform::UsbDeviceInfo& d) { bench.services.cableRemoved(d); });
  bench.connect();
  ASSERT_FALSE(bench.pane.rows.empty());

  bench.bus.announceRemoval();
  EXPECT_TRUE(bench.pane.rows.empty());
  EXPECT_FALSE(bench.session.device_link);
  EXPECT_FALSE(bench.session.connected);

  // Plugged in again: the handle opened before stays dead.
  bench.cartridge.replug();
  bench.mark();
  bench.ui.messages.clear();
  // Refreshing the pane connects again through a new handle.
  EXPECT_TRUE(bench.services.refresh_cartridge_pane());
  EXPECT_TRUE(bench.ui.messages.empty()) << bench.messageTexts().front();
  EXPECT_TRUE(bench.session.connected);
  // The copy read before is shown again: only the lock and the usage query went out.
  EXPECT_EQ(bench.commandsSinceMark(),
            (std::vector<uint8_t>{link::CMD_LOCK_UI, link::CMD_UI_STATUS, link::CMD_CHEAT_MEMORY}));
  EXPECT_EQ(bench.pane.texts(), (std::vector<std::string>{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));
}

TEST(CableRemoval, TheRemovalOfAnotherDeviceIsIgnored) {
  CartridgeBench bench;
  bench.connect();
  const auto rows = bench.pane.rows.size();
  platform::UsbDeviceInfo device;
  device.name = "usb-1-1.4";  // a memory stick: a long name, other ids
  device.vendorId = 0x0781;
  device.productId = 0x5567;
  // A device whose name and ids differ from the cable's leaves the session and pane as they were.
  bench.services.cableRemoved(device);
  EXPECT_EQ(bench.pane.rows.size(), rows);
  EXPECT_TRUE(bench.session.device_link);
  EXPECT_TRUE(bench.session.connected);
}

}  // namespace
}  // namespace tovrik::testing
