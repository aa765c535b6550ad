/*
 * Tests the USB HID port through the virtual cable: discovery of the adapter and the two start-up
 * reports it gets, the splitting of written data into output reports, byte reads served from
 * feature reports, read and write time-outs on the manual clock, and a device that vanishes and
 * comes back. Reports are checked as the hex text the trace records, 130 characters for 65 bytes
 * each. Most tests call openAndSettle first, so only their own reports are seen.
 */
#include <gtest/gtest.h>

#include "link/command_ids.h"
#include "link/link_protocol.h"
#include "sim/fault_plan.h"
#include "virtual_cable.h"

namespace tovrik::link {
namespace {

using testing::VirtualCable;

// Hex text of a report's first three bytes as traced: a zero byte, the length, then the kind. For
// example, header(1, 0x80) is "000180".
std::string header(uint8_t length, uint8_t kind) {
  return formatText("00%02x%02x", length, kind);
}

TEST(UsbHidPortDiscovery, SendsBothStartupReportsAndNamesTheDevice) {
  VirtualCable cable;
  ASSERT_TRUE(cable.link.port.open());
  const auto out = cable.outReports();
  ASSERT_EQ(out.size(), 2u);
  // A start-up report has length 0 and an all-zero body: 6 header characters plus 124 zeros make
  // 65 bytes.
  EXPECT_EQ(out[0], header(0, 0x02) + std::string(124, '0'));
  EXPECT_EQ(out[1], header(0, 0x04) + std::string(124, '0'));
  EXPECT_EQ(cable.diagnostics(), "USB Device found = Virtual Cartridge Cable\n");
  EXPECT_TRUE(cable.cartridge.adapterStarted());
  EXPECT_TRUE(cable.ui.messages.empty());
}

// A second open sends nothing and fails, yet the open device still answers a read.
TEST(UsbHidPortDiscovery, ASecondOpenFailsAndKeepsTheDeviceInUse) {
  VirtualCable cable;
  cable.openAndSettle();
  EXPECT_FALSE(cable.link.port.open());
  EXPECT_TRUE(cable.outReports().empty());
  uint32_t value = 0;
  EXPECT_TRUE(cable.link.gba.GBA_GetLong(value, 0x080000C4));
  EXPECT_EQ(value, 0x08000200u);
}

// A keyboard with the adapter's vendor and product ids but usage page 1 and usage 6 sits on the
// bus too. Only the adapter's path is ever opened, and a setting naming other ids opens nothing.
TEST(UsbHidPortDiscovery, OpensOnlyTheInterfaceWithTheAdaptersUsageAndIds) {
  struct Case {
    const char* name;
    std::optional<AdapterIdentity> setting;
    bool opens;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"no setting: the usage decides", std::nullopt, true, {sim::kVirtualAdapterPath}},
      {"setting with the adapter's ids", sim::kVirtualAdapterIds, true, {sim::kVirtualAdapterPath}},
      {"setting with other ids", AdapterIdentity{0x1234, 0x5678}, false, {}},
  };
  for (const auto& c : cases) {
    VirtualCable cable(c.setting);
    // A keyboard of the same maker: same ids, another usage.
    platform::HidInterfaceInfo keyboard;
    keyboard.path = "other:keyboard";
    keyboard.vendorId = sim::kVirtualAdapterIds.vendorId;
    keyboard.productId = sim::kVirtualAdapterIds.productId;
    keyboard.usagePage = 0x0001;
    keyboard.usage = 0x0006;
    cable.hid.addInterface(keyboard);
    EXPECT_EQ(cable.link.port.open(), c.opens) << c.name;
    EXPECT_EQ(cable.hid.openedPaths(), c.opened) << c.name;
  }
}

// The lookalike copies the adapter's description except its vendor id. With the ids set, open
// passes over it even though it is listed first.
TEST(UsbHidPortDiscovery, WithTheSettingALookalikeOfOtherIdsIsPassedOver) {
  VirtualCable cable(sim::kVirtualAdapterIds);
  platform::HidInterfaceInfo lookalike = cable.hid.adapterInfo();
  lookalike.path = "other:lookalike";
  lookalike.vendorId = 0x1234;
  cable.hid.addInterface(lookalike);  // listed before the adapter
  ASSERT_TRUE(cable.link.port.open());
  EXPECT_EQ(cable.hid.openedPaths(), std::vector<std::string>{sim::kVirtualAdapterPath});
}

// Every failure makes open return false, writes no diagnostic line and ends within 1100 ms. Any
// message has an empty caption and the stop icon. A stalled first report or an unplugged adapter
// shows no message, while a failed list or a stalled second report shows one.
TEST(UsbHidPortDiscovery, FailuresAndWhatTheyShow) {
  struct Case {
    const char* name;
    std::function<void(VirtualCable&)> arrange;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"interface list unavailable", [](VirtualCable& c) { c.hid.setListFails(true); }, {"Invalid USB Handle"}},
      {"first start-up report never completes",
       [](VirtualCable& c) { c.cartridge.addFault({sim::FaultKind::WriteStall, sim::Direction::ToCartridge, 0}); },
       {}},
      {"second start-up report never completes",
       [](VirtualCable& c) { c.cartridge.addFault({sim::FaultKind::WriteStall, sim::Direction::ToCartridge, 1}); },
       {"GBA USB timed out"}},
      {"no adapter plugged in", [](VirtualCable& c) { c.cartridge.unplug(); }, {}},
  };
  for (const auto& c : cases) {
    VirtualCable cable;
    c.arrange(cable);
    const uint32_t start = cable.clock.tickMs();
    EXPECT_FALSE(cable.link.port.open()) << c.name;
    std::vector<std::string> shown;
    for (const auto& m : cable.ui.messages) {
      shown.push_back(m.text);
      EXPECT_EQ(m.caption, "") << c.name;
      EXPECT_EQ(m.icon, platform::MessageIcon::Stop) << c.name;
    }
    EXPECT_EQ(shown, c.messages) << c.name;
    EXPECT_LT(cable.clock.tickMs() - start, 1100u) << c.name;
    EXPECT_EQ(cable.diagnostics(), "") << c.name;
  }
}

// When the adapter is found but may not be opened, the port keeps the denial and the path, and the
// diagnostic line names that path.
TEST(UsbHidPortDiscovery, NamesAnAdapterItMayNotOpen) {
  VirtualCable cable;
  cable.hid.setPermissionDenied(true);
  EXPECT_FALSE(cable.link.port.open());
  EXPECT_TRUE(cable.link.port.accessDenied());
  EXPECT_EQ(cable.link.port.deniedPath(), sim::kVirtualAdapterPath);
  EXPECT_EQ(cable.diagnostics(), "USB Device found but access is denied = virtual:cable\n");
}

// Each output report of kind 0x80 carries at most 62 data bytes, and its length byte gives its
// piece. For example, 125 bytes go out as 62, 62 and 1, and 0 bytes send no report yet still
// succeed.
TEST(UsbHidPortStream, CutsDataIntoReportsOf62Bytes) {
  struct Case {
    size_t length;
    std::vector<size_t> pieces;
  };
  const Case cases[] = {{0, {}}, {1, {1}}, {62, {62}}, {63, {62, 1}}, {124, {62, 62}}, {125, {62, 62, 1}}};
  for (const auto& c : cases) {
    VirtualCable cable;
    cable.openAndSettle();
    std::vector<uint8_t> data(c.length);
    // Bytes i*7+1 make any loss or reordering between pieces show up in the joined data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_TRUE(cable.link.port.write_bytes(data.data(), data.size())) << c.length;
    const auto out = cable.outReports();
    ASSERT_EQ(out.size(), c.pieces.size()) << c.length;
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].substr(0, 6), header(static_cast<uint8_t>(c.pieces[i]), 0x80)) << c.length;
      EXPECT_EQ(out[i].size(), 130u);
    }
    for (const auto& p : cable.sentPayloads()) joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, data) << c.length;
  }
}

// Scalars go out one byte per report, most significant first: 0x01020304 sends 01, 02, 03, 04,
// then 0xA1B2 sends A1, B2.
TEST(UsbHidPortStream, EachScalarByteIsAReportOfItsOwnMostSignificantFirst) {
  VirtualCable cable;
  cable.openAndSettle();
  EXPECT_TRUE(cable.link.port.send_long(0x01020304));
  EXPECT_TRUE(cable.link.port.send_word(0xA1B2));
  const std::vector<std::vector<uint8_t>> expected = {{0x01}, {0x02}, {0x03}, {0x04}, {0xA1}, {0xB2}};
  EXPECT_EQ(cable.sentPayloads(), expected);
}

// After a GET_LONG command and an address, get_long's four byte reads take a single feature
// report. The last traced line is an input report whose length byte is 04.
TEST(UsbHidPortStream, OneFeatureReportServesSeveralByteReads) {
  VirtualCable cable;
  cable.openAndSettle();
  ASSERT_TRUE(cable.link.gba.SendCommand(CMD_GET_LONG));
  ASSERT_TRUE(cable.link.port.send_long(0x080000C4));
  const uint64_t polls = cable.cartridge.featureReportCount();
  uint32_t value = 0;
  ASSERT_TRUE(cable.link.port.get_long(value));
  EXPECT_EQ(value, 0x08000200u);
  EXPECT_EQ(cable.cartridge.featureReportCount() - polls, 1u);
  EXPECT_EQ(cable.reportLines().back().substr(0, 11), "IN 00040008");
}

// On the manual clock a wait in which nothing can arrive passes in one step, not poll by poll,
// and still ends where the polls would have: at the time-out, or when a late byte falls due.
TEST(UsbHidPortStream, AQuietWaitPassesInAFewPollsOnTheManualClock) {
  const struct {
    const char* name;
    std::optional<uint32_t> lateMs;  // the acknowledgement withheld this long; none: no reply
  } cases[] = {{"nothing comes", std::nullopt}, {"a late byte", 3000}, {"later than the time-out", 5000}};
  for (const auto& c : cases) {
    VirtualCable cable;
    cable.openAndSettle();
    if (c.lateMs) {
      cable.cartridge.addFault({.kind = sim::FaultKind::Withhold, .direction = sim::Direction::ToPc, .delayMs = *c.lateMs});
      // Sending this byte makes a reply due, and the withheld fault holds that reply back for
      // lateMs.
      ASSERT_TRUE(cable.link.port.send_byte(kAttn));
    }
    const uint32_t start = cable.clock.tickMs();
    const uint64_t polls = cable.cartridge.featureReportCount();
    uint32_t byte = 0;
    const bool arrived = cable.link.port.get_byte(byte);
    const uint32_t elapsed = cable.clock.tickMs() - start;
    // At most three polls, however long the wait, show that the clock jumped rather than stepping
    // through each poll.
    EXPECT_LE(cable.cartridge.featureReportCount() - polls, 3u) << c.name;
    // The byte comes only if it is held for less than the read time-out. At 3000 ms it arrives
    // within 2 ms of that time, while 5000 ms or no reply ends at the time-out within 1 ms.
    const bool due = c.lateMs && *c.lateMs < kReadTimeoutMs;
    EXPECT_EQ(arrived, due) << c.name;
    if (due) {
      EXPECT_EQ(byte, kAck1) << c.name;
      EXPECT_GE(elapsed, *c.lateMs - 2) << c.name;
      EXPECT_LE(elapsed, *c.lateMs + 2) << c.name;
    } else {
      EXPECT_GE(elapsed, kReadTimeoutMs) << c.name;
      EXPECT_LE(elapsed, kReadTimeoutMs + 1) << c.name;
    }
  }
}

// A vanishing counted in reports sees every poll: the clock does not jump over it.
TEST(UsbHidPortStream, AVanishingCountedInPollsStillStrikesInTheWait) {
  VirtualCable cable;
  cable.openAndSettle();
  // The vanishing is placed at report position 100, so the wait reaches it only if it sees each
  // poll. get_byte then fails and the port reports it vanished.
  cable.cartridge.addFault({.kind = sim::FaultKind::Vanish, .position = 100});
  uint32_t byte = 0;
  EXPECT_FALSE(cable.link.port.get_byte(byte));
  EXPECT_TRUE(cable.link.port.vanished());
}

TEST(UsbHidPortStream, AReadWithNoDataTimesOutOnTheClock) {
  struct Case {
    bool longTimeout;
    uint32_t expectedMs;
  };
  // The default read time-out is 4096 ms, and use_long_read_timeout makes it 12288 ms.
  for (const auto& c : {Case{false, 4096}, Case{true, 12288}}) {
    VirtualCable cable;
    cable.openAndSettle();
    if (c.longTimeout) cable.link.port.use_long_read_timeout();
    const uint32_t start = cable.clock.tickMs();
    uint32_t byte = 0;
    EXPECT_FALSE(cable.link.port.get_byte(byte));
    const uint32_t elapsed = cable.clock.tickMs() - start;
    EXPECT_GE(elapsed, c.expectedMs);
    EXPECT_LE(elapsed, c.expectedMs + 1);
    EXPECT_EQ(cable.diagnostics(), "");
    EXPECT_TRUE(cable.reportLines().empty()) << "polls that carry nothing are not traced";
  }
}

TEST(UsbHidPortStream, ResetThrowsAwayBytesStillQueued) {
  VirtualCable cable;
  cable.openAndSettle();
  ASSERT_TRUE(cable.link.gba.SendCommand(CMD_GET_LONG));
  ASSERT_TRUE(cable.link.port.send_long(0x080000C4));
  uint32_t byte = 0;
  ASSERT_TRUE(cable.link.port.get_byte(byte));
  cable.link.port.reset();
  EXPECT_FALSE(cable.link.port.get_byte(byte));
  // The seven reports are the command's and the address's bytes, so reset added none.
  EXPECT_EQ(cable.outReports().size(), 7u) << "reset sends no start-up reports";
}

// A stalled write fails only after kReportWriteTimeoutMs. Three reports are traced: the stalled
// one, then the two start-up reports of the discovery that follows. The read time-out is back at
// its default, and the link works again.
TEST(UsbHidPortStream, AWriteThatNeverCompletesRunsDiscoveryAgain) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.link.port.use_long_read_timeout();
  cable.cartridge.addFault({sim::FaultKind::WriteStall, sim::Direction::ToCartridge, 0});
  const uint32_t start = cable.clock.tickMs();
  EXPECT_FALSE(cable.link.port.send_byte(0x55));
  EXPECT_GE(cable.clock.tickMs() - start, kReportWriteTimeoutMs);
  EXPECT_EQ(cable.diagnostics(), "ERROR: Write timeout!\nUSB Device found = Virtual Cartridge Cable\n");
  const auto out = cable.outReports();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].substr(0, 6), header(0, 0x02));
  EXPECT_EQ(out[2].substr(0, 6), header(0, 0x04));
  EXPECT_EQ(cable.link.port.read_timeout_ms(), kReadTimeoutMs);
  uint32_t value = 0;
  EXPECT_TRUE(cable.link.gba.GBA_GetLong(value, 0x080000C4));
}

// A vanished device fails the read with one diagnostic line. Reset does not look for it, and open
// fails until it is plugged back in. After that, open sends both start-up reports, reads work, and
// a further open fails because the device is in use.
TEST(UsbHidPortHotPlug, AVanishedDeviceIsFoundAgainByTheNextOpen) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({sim::FaultKind::Vanish});
  uint32_t byte = 0;
  EXPECT_FALSE(cable.link.port.get_byte(byte));
  EXPECT_EQ(cable.diagnostics(), "ERROR: USB Read!\n");
  EXPECT_TRUE(cable.link.port.vanished());

  cable.link.port.reset();
  EXPECT_TRUE(cable.outReports().empty()) << "reset never runs discovery";
  EXPECT_FALSE(cable.link.port.open()) << "still unplugged";

  cable.cartridge.replug();
  cable.clearRecords();
  ASSERT_TRUE(cable.link.port.open());
  EXPECT_EQ(cable.outReports().size(), 2u);
  uint32_t value = 0;
  EXPECT_TRUE(cable.link.gba.GBA_GetLong(value, 0x080000C4));
  EXPECT_FALSE(cable.link.port.open()) << "present again: the device stays in use";
}

// The device vanishes at report position 200, partway through a 0x8000-byte block read. The read
// fails within 1000 ms, and after replugging and opening, the same read succeeds.
TEST(UsbHidPortHotPlug, AnAdapterPulledOutMidTransferFailsItAtOnce) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({sim::FaultKind::Vanish, sim::Direction::ToPc, 200});
  const uint32_t start = cable.clock.tickMs();
  std::vector<uint8_t> data;
  EXPECT_FALSE(cable.link.gba.GBA_GetBlock(data, 0x08000000, 0x8000));
  EXPECT_LT(cable.clock.tickMs() - start, 1000u) << "a gone device is not waited for";
  EXPECT_NE(cable.diagnostics().find("ERROR: USB Read!\n"), std::string::npos);
  cable.cartridge.replug();
  ASSERT_TRUE(cable.link.port.open());
  EXPECT_TRUE(cable.link.gba.GBA_GetBlock(data, 0x08000000, 0x8000));
}

// scan_for_adapter judges the device's own description. A hub flag, another bcdDevice, another
// device class or a setting with other ids each make it report no adapter, and no case opens a HID
// path.
TEST(UsbHidPortPresenceScan, TakesOnlyTheAdapterAsItDescribesItself) {
  struct Case {
    const char* name;
    std::function<void(sim::VirtualUsbBus&)> change;
    std::optional<AdapterIdentity> setting;
    bool found;
  };
  const Case cases[] = {
      {"the adapter", [](sim::VirtualUsbBus&) {}, std::nullopt, true},
      {"the adapter, ids from the setting", [](sim::VirtualUsbBus&) {}, sim::kVirtualAdapterIds, true},
      {"reports itself as a hub", [](sim::VirtualUsbBus& b) { b.adapter().isHub = true; }, std::nullopt, false},
      {"another bcdDevice", [](sim::VirtualUsbBus& b) { b.adapter().bcdDevice = 0x0442; }, std::nullopt, false},
      {"another device class", [](sim::VirtualUsbBus& b) { b.adapter().deviceClass = 3; }, std::nullopt, false},
      {"setting names other ids", [](sim::VirtualUsbBus&) {}, AdapterIdentity{0x1111, 0x2222}, false},
  };
  for (const auto& c : cases) {
    VirtualCable cable(c.setting);
    c.change(cable.bus);
    EXPECT_EQ(cable.link.port.scan_for_adapter(), c.found) << c.name;
    EXPECT_TRUE(cable.hid.openedPaths().empty()) << c.name << ": the scan opens nothing";
  }
}

// Exactly four hex digits, a colon and four hex digits in either case are accepted. Empty text, a
// missing half, another separator, three or five digits, a non-hex digit and a leading space all
// fail. Formatting writes lower case.
TEST(AdapterIds, ParsesOnlyFourHexDigitsColonFourHexDigits) {
  EXPECT_EQ(parseAdapterIds("7d4b:0A51"), (AdapterIdentity{0x7D4B, 0x0A51}));
  for (const char* bad : {"", "7d4b", "7d4b-0a51", "7d4b:0a5", "7d4b:0a512", "x7d4:0a51", " 7d4b:0a51"}) {
    EXPECT_FALSE(parseAdapterIds(bad)) << bad;
  }
  EXPECT_EQ(formatAdapterIds({0x7D4B, 0x0A51}), "7d4b:0a51");
}

}  // namespace
}  // namespace tovrik::link

namespace tovrik::link {
namespace {

TEST(UsbHidPortStream, ACommandOnAPortThatNeverOpenedLooksForTheAdapterFirst) {
  // The cable was not plugged in when the port was opened; a command sent later finds it, as
  // the failed attempt's reset opens the port.
  testing::VirtualCable cable;
  cable.cartridge.unplug();
  EXPECT_FALSE(cable.link.port.open());
  cable.cartridge.replug();
  cable.clearRecords();
  ASSERT_TRUE(cable.link.protocol.SendCommand(CMD_PAUSE));
  const auto out = cable.outReports();
  // Five reports: the two start-up reports of the reopen, then each of the three command bytes in
  // its own report of length 1.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], header(0, 0x02) + std::string(124, '0'));
  EXPECT_EQ(out[1], header(0, 0x04) + std::string(124, '0'));
  EXPECT_EQ(out[2].substr(0, 8), header(1, 0x80) + "ee");
  EXPECT_EQ(out[3].substr(0, 8), header(1, 0x80) + "03");
  EXPECT_EQ(out[4].substr(0, 8), header(1, 0x80) + "d1");
  // The command succeeds, but last_failure still holds the failure of its first attempt.
  EXPECT_EQ(cable.link.protocol.last_failure(), "Cannot send ATTN");
  EXPECT_TRUE(cable.cartridge.state().paused);
}

}  // namespace
}  // namespace tovrik::link
