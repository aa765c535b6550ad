// Reading the cartridge's cheat database into the cartridge pane and writing it back, end to
// end against the virtual cartridge.

#include <gtest/gtest.h>

#include <cstdio>

#include "app/crc16.h"
#include "cartridge_bench.h"
#include "link/command_ids.h"
#include "sim/fault_plan.h"

namespace tovrik::testing {
namespace {

using cartridge::kCorruptDatabaseCaption;
using cartridge::kCorruptDatabaseMessage;

size_t countOf(const std::vector<uint8_t>& commands, uint8_t id) {
  return static_cast<size_t>(std::count(commands.begin(), commands.end(), id));
}

TEST(ReadCartridgeDatabase, ReadsOncePerRunThenOnlyAsksForTheUsage) {
  CartridgeBench bench;
  bench.storeCartridgeImage(imageOf(sampleGames()));
  bench.setCheatAreaCapacity(400);
  bench.connect();
  EXPECT_EQ(bench.cheats.toRecords(), sampleGames());
  EXPECT_EQ(bench.session.cheat_memory_percent, imageOf(sampleGames()).size() * 100 / 400);

  bench.mark();
  EXPECT_TRUE(bench.services.refresh_cartridge_pane());
  EXPECT_EQ(bench.commandsSinceMark(), std::vector<uint8_t>{link::CMD_CHEAT_MEMORY});
  EXPECT_EQ(bench.pane.texts(), (std::vector<std::string>{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));
  EXPECT_EQ(bench.memoryBarRedraws, 2);
}

TEST(ReadCartridgeDatabase, TheSaveViewShowsTheSaveInsteadAfterConnecting) {
  CartridgeBench bench;
  bench.storeCartridgeImage(imageOf(sampleGames()));
  int saveShown = 0;
  bench.saveView = [&] { return ++saveShown > 0; };
  bench.session.cable_present = true;
  EXPECT_TRUE(bench.services.refresh_cartridge_pane());
  EXPECT_EQ(saveShown, 1);
  EXPECT_EQ(bench.cartridge.acceptedCommands(), (std::vector<uint8_t>{link::CMD_LOCK_UI, link::CMD_UI_STATUS}));
  EXPECT_FALSE(bench.session.cartridge_copy);
}

TEST(ReadCartridgeDatabase, EmptyImageIsAnEmptyDatabaseWhateverItsCrc) {
  CartridgeBench bench;
  std::vector<uint8_t> empty(12, 0);
  putLong(empty, 8, 0xDEAD);  // a CRC field that matches nothing
  bench.storeCartridgeImage(empty);
  bench.connect();
  EXPECT_TRUE(bench.ui.messages.empty());
  EXPECT_EQ(bench.pane.texts(), std::vector<std::string>{"<ADD NEW GAME>"});
  ASSERT_TRUE(bench.session.cartridge_copy);
  bench.mark();
  bench.services.refresh_cartridge_pane();
  EXPECT_EQ(bench.commandsSinceMark(), std::vector<uint8_t>{link::CMD_CHEAT_MEMORY});
}

TEST(ReadCartridgeDatabase, CrcMismatchIsReportedAndNothingKept) {
  CartridgeBench bench;
  auto image = imageOf(sampleGames());
  image.back() ^= 0x01;
  bench.storeCartridgeImage(image);
  bench.services.startUp();
  ASSERT_EQ(bench.ui.messages.size(), 1u);
  EXPECT_EQ(bench.ui.messages[0].text, kCorruptDatabaseMessage);
  EXPECT_EQ(bench.ui.messages[0].caption, kCorruptDatabaseCaption);
  EXPECT_FALSE(bench.session.cartridge_copy);
  EXPECT_TRUE(bench.pane.rows.empty());
  EXPECT_TRUE(bench.pane.shown());
  EXPECT_FALSE(bench.state().paused);
  // With no copy held the next refresh reads the cartridge again.
  bench.mark();
  bench.services.refresh_cartridge_pane();
  EXPECT_TRUE(bench.sentSinceMark(link::CMD_GET_BLOCK));
}

// The header's length against the cheat area's capacity: exactly the capacity is read, one
// byte less capacity refuses the header before the image read.
TEST(ReadCartridgeDatabase, HeaderLongerThanTheCheatAreaIsRefusedBeforeTheRead) {
  const auto image = imageOf(sampleGames());
  const auto length = static_cast<uint32_t>(image.size());
  for (const uint32_t capacity : {length, length - 1}) {
    CartridgeBench bench;
    bench.storeCartridgeImage(image);
    bench.setCheatAreaCapacity(capacity);
    bench.services.startUp();
    const bool fits = capacity == length;
    EXPECT_EQ(bench.session.cartridge_copy.has_value(), fits) << capacity;
    // The table, the header, and the image only when it fits.
    EXPECT_EQ(countOf(bench.cartridge.acceptedCommands(), link::CMD_GET_BLOCK), fits ? 3u : 2u) << capacity;
    if (fits) {
      EXPECT_TRUE(bench.ui.messages.empty());
    } else {
      ASSERT_EQ(bench.ui.messages.size(), 1u);
      EXPECT_EQ(bench.ui.messages[0].text, kCorruptDatabaseMessage);
      EXPECT_EQ(bench.ui.messages[0].caption, kCorruptDatabaseCaption);
    }
    EXPECT_FALSE(bench.state().paused);
  }
}

// The capacity line gives the table's word 6 - word 4 as it stands, even for a table whose end
// lies before its start (then nothing fits and the header is refused).
TEST(ReadCartridgeDatabase, CapacityLineGivesTheTablesDifference) {
  const struct {
    int32_t capacity;
    const char* line;
  } cases[] = {{400, "~= 400 bytes max capacity\n"}, {-16, "~= -16 bytes max capacity\n"}};
  for (const auto& c : cases) {
    CartridgeBench bench;
    bench.storeCartridgeImage(imageOf(sampleGames()));
    putLong(bench.flash(), kOffsetTableOffset + 24, sim::kDefaultCheatAreaStart + static_cast<uint32_t>(c.capacity));
    bench.services.startUp();
    char expected[80];
    std::snprintf(expected, sizeof expected, "Cheats at 0x%08X %s", sim::kDefaultCheatAreaStart, c.line);
    EXPECT_NE(bench.lines.str().find(expected), std::string::npos) << bench.lines.str();
    EXPECT_EQ(bench.session.cartridge_copy.has_value(), c.capacity > 0) << c.capacity;
  }
}

TEST(ReadCartridgeDatabase, HugeHeaderLengthIsRefusedWithoutWrapping) {
  CartridgeBench bench;
  std::vector<uint8_t> header(12, 0);
  putLong(header, 0, 0xFFFFFFF8);  // C + 12 wraps to 4 in 32 bits
  bench.storeCartridgeImage(header);
  bench.services.startUp();
  ASSERT_EQ(bench.ui.messages.size(), 1u);
  EXPECT_EQ(bench.ui.messages[0].text, kCorruptDatabaseMessage);
  EXPECT_EQ(countOf(bench.cartridge.acceptedCommands(), link::CMD_GET_BLOCK), 2u);
}

TEST(ReadCartridgeDatabase, VectorTableAddressLimits) {
  const struct {
    uint32_t address;
    bool refused;
  } cases[] = {{0x08040000, false}, {0x08040001, true}, {0x07FFFFFF, true}, {0x08000000, false}};
  for (const auto& c : cases) {
    CartridgeBench bench;
    putLong(bench.flash(), 0xC4, c.address);
    bench.services.startUp();
    const bool saidCorrupt = bench.lines.str().find("Vector table address appears corrupt - aborting\n") != std::string::npos;
    EXPECT_EQ(saidCorrupt, c.refused) << std::hex << c.address;
    EXPECT_EQ(countOf(bench.cartridge.acceptedCommands(), link::CMD_GET_BLOCK) == 0, c.refused) << std::hex << c.address;
    EXPECT_FALSE(bench.state().paused);
  }
}

TEST(WriteCartridgeDatabase, WritesTheImageAndANewRunReadsItBack) {
  CartridgeBench bench;
  bench.connect();
  bench.setCheatAreaCapacity(400);
  bench.cheats.loadRecords(sampleGames(), true);
  bench.session.modified = true;
  bench.mark();
  const auto result = bench.services.save_to_cartridge();
  EXPECT_TRUE(result.ran);
  EXPECT_TRUE(result.written);
  EXPECT_FALSE(bench.session.modified);
  EXPECT_TRUE(bench.ui.messages.empty());
  EXPECT_EQ(bench.progress.titles.back(), "Downloading GBA Cheats");
  EXPECT_EQ(bench.commandsSinceMark(), withCheatUpload({}, {link::CMD_CHEAT_MEMORY}));
  EXPECT_EQ(bench.cartridgeImage(), imageOf(sampleGames()));
  EXPECT_EQ(bench.session.cheat_memory_percent, bench.state().cheatMemoryPercent());
  EXPECT_GT(bench.session.cheat_memory_percent, 0u);
  // Without a pending firmware the ROM timestamp is left alone.
  EXPECT_FALSE(bench.settings.contains("ROM timestamp"));
  // On the wire: the command, the image length, the image itself, the cheat area's CRC query
  // over the image's length (after the vector table and global-offset table reads), then the
  // usage query.
  const auto image = imageOf(sampleGames());
  std::vector<uint8_t> expected = {0xEE, 0x03, link::CMD_UPDATE_CHEATS, 0, 0, static_cast<uint8_t>(image.size() >> 8),
                                   static_cast<uint8_t>(image.size())};
  expected.insert(expected.end(), image.begin(), image.end());
  expected.insert(expected.end(), {0xEE, 0x03, link::CMD_GET_LONG, 0x08, 0x00, 0x00, 0xC4});
  expected.insert(expected.end(), {0xEE, 0x03, link::CMD_GET_BLOCK, 0x08, 0x00, 0x02, 0x00, 0, 0, 0, 36});
  expected.insert(expected.end(), {0xEE, 0x03, link::CMD_CRC, 0x08, 0x01, 0x00, 0x00, 0, 0,
                                   static_cast<uint8_t>(image.size() >> 8), static_cast<uint8_t>(image.size())});
  expected.insert(expected.end(), {0xEE, 0x03, link::CMD_CHEAT_MEMORY});
  EXPECT_EQ(bench.bytesSentSinceMark(), expected);

  // The copy now reflects what was sent: a refresh shows it without reading.
  bench.mark();
  bench.services.refresh_cartridge_pane();
  EXPECT_EQ(bench.commandsSinceMark(), std::vector<uint8_t>{link::CMD_CHEAT_MEMORY});
  EXPECT_EQ(bench.cheats.toRecords(), sampleGames());

  // A new run against the same cartridge reads the written database.
  CartridgeBench next;
  next.state() = bench.state();
  next.connect();
  EXPECT_EQ(next.cheats.toRecords(), sampleGames());
}

// The upload carries no check: a damaged byte on the way is found only by reading the cheat
// area back by its CRC. The user is offered one more write; until one reads back whole the
// database stays unsaved.
TEST(WriteCartridgeDatabase, ACheatAreaThatDoesNotReadBackIsADamagedWrite) {
  using platform::MessageAnswer;
  constexpr uint32_t kImageByte = 7 + 20;  // behind the handshake, the command and the length
  const std::string question(cartridge::kCheatsDamagedQuestion);
  const std::string damaged(cartridge::kCheatsDamagedMessage);
  const struct {
    const char* name;
    sim::FaultKind kind;
    MessageAnswer answer;
    int faults;  // damaged uploads, one per write
    bool written;
    std::vector<std::string> messages;
  } cases[] = {
      {"flipped, declined", sim::FaultKind::Corrupt, MessageAnswer::Cancel, 1, false, {question}},
      {"dropped, declined", sim::FaultKind::Drop, MessageAnswer::Cancel, 1, false, {question}},
      {"flipped, written again", sim::FaultKind::Corrupt, MessageAnswer::Ok, 1, true, {question}},
      {"flipped twice", sim::FaultKind::Corrupt, MessageAnswer::Ok, 2, false, {question, damaged}},
  };
  for (const auto& c : cases) {
    CartridgeBench bench;
    bench.connect();
    bench.cheats.loadRecords(sampleGames(), true);
    bench.session.modified = true;
    bench.ui.answers = {c.answer};
    const auto image = imageOf(sampleGames());
    // The second write's image byte: behind the first write and its check (4 commands of 3
    // handshake bytes, the length, the image, the 4 + 8 + 8 argument bytes of the check).
    const uint32_t secondImageByte = kImageByte + static_cast<uint32_t>(4 * 3 + 4 + image.size() + 4 + 8 + 8);
    for (int f = 0; f < c.faults; ++f) {
      bench.cartridge.addFault({.kind = c.kind, .direction = sim::Direction::ToCartridge,
                                .position = f == 0 ? kImageByte : secondImageByte, .value = 0x01});
    }
    bench.mark();
    const auto result = bench.services.save_to_cartridge();
    EXPECT_TRUE(bench.cartridge.pendingFaults().empty()) << c.name;
    EXPECT_EQ(result.written, c.written) << c.name;
    EXPECT_EQ(bench.session.modified, !c.written) << c.name;
    EXPECT_EQ(bench.messageTexts(), c.messages) << c.name;
    EXPECT_EQ(bench.cartridgeImage() == image, c.written) << c.name;
    EXPECT_TRUE(result.usageRead) << c.name;
    EXPECT_FALSE(bench.session.busy) << c.name;
  }
}

// A usage reply that does not arrive after the write leaves the figure shown before it.
TEST(WriteCartridgeDatabase, AUsageReplyThatDoesNotArriveKeepsTheLastFigure) {
  CartridgeBench bench;
  bench.connect();
  bench.cheats.loadRecords(sampleGames(), true);
  bench.session.cheat_memory_percent = 7;
  // Bytes to the PC before the usage long: the upload's acknowledgements and capacity (7), the
  // vector table read (7), the global-offset table read (41), the CRC query (5), the usage
  // query's acknowledgements (3).
  bench.cartridge.addFault({.kind = sim::FaultKind::Drop, .direction = sim::Direction::ToPc, .position = 63});
  const auto result = bench.services.save_to_cartridge();
  EXPECT_TRUE(bench.cartridge.pendingFaults().empty());
  EXPECT_TRUE(result.written);
  EXPECT_FALSE(result.usageRead);
  EXPECT_EQ(bench.session.cheat_memory_percent, 7u);
}

TEST(WriteCartridgeDatabase, DoesNothingWhenNotConnected) {
  CartridgeBench bench;
  bench.session.modified = true;
  EXPECT_FALSE(bench.services.save_to_cartridge().ran);
  EXPECT_TRUE(bench.cartridge.acceptedCommands().empty());
  EXPECT_TRUE(bench.session.modified);
}

// Capacity reply against the image length: exactly the capacity is taken, one byte more is
// refused with only a zero length sent after the capacity.
TEST(WriteCartridgeDatabase, CapacityLimitIsExact) {
  const auto image = imageOf(sampleGames());
  const auto length = static_cast<uint32_t>(image.size());
  for (const uint32_t capacity : {length, length - 1}) {
    CartridgeBench bench;
    bench.connect();
    bench.setCheatAreaCapacity(capacity);
    const auto before = bench.flash();
    bench.cheats.loadRecords(sampleGames(), true);
    bench.session.modified = true;
    bench.mark();
    const auto result = bench.services.save_to_cartridge();
    const bool fits = capacity == length;
    EXPECT_EQ(result.written, fits) << capacity;
    EXPECT_EQ(bench.session.modified, !fits) << capacity;
    if (fits) {
      EXPECT_EQ(bench.cartridgeImage(), image);
      EXPECT_TRUE(bench.ui.messages.empty());
    } else {
      EXPECT_EQ(bench.flash(), before);
      EXPECT_EQ(bench.messageTexts(), std::vector<std::string>{std::string(cartridge::kTooBigMessage)});
      EXPECT_NE(bench.lines.str().find("Cheat file too big\n"), std::string::npos);
      const auto sent = bench.bytesSentSinceMark();
      // ATTN, CONFIRM, the command, then the zero length: nothing of the image.
      EXPECT_EQ(sent, (std::vector<uint8_t>{0xEE, 0x03, link::CMD_UPDATE_CHEATS, 0, 0, 0, 0, 0xEE, 0x03,
                                            link::CMD_CHEAT_MEMORY}));
    }
  }
}

// A transfer that breaks off leaves the cartridge waiting for the rest of the image, deaf to
// every command: what it can still wait for is filled, so that it answers again (and hands the
// screen back), and what it stored then is a damaged copy to write again.
TEST(WriteCartridgeDatabase, BrokenTransferIsCompletedAndOfferedAgain) {
  for (const auto answer : {platform::MessageAnswer::Cancel, platform::MessageAnswer::Ok}) {
    CartridgeBench bench;
    bench.connect();
    bench.cheats.loadRecords(sampleGames(), true);
    bench.session.modified = true;
    bench.ui.answers = {answer};
    // Reports from here: ATTN, CONFIRM, command, four length bytes, then the image's reports.
    bench.cartridge.addFault({.kind = sim::FaultKind::WriteStall, .position = 8});
    const auto result = bench.services.save_to_cartridge();
    const bool again = answer == platform::MessageAnswer::Ok;
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(result.written, again);
    EXPECT_EQ(bench.session.modified, !again);
    EXPECT_EQ(bench.messageTexts(), std::vector<std::string>{std::string(cartridge::kCheatsDamagedQuestion)});
    EXPECT_EQ(bench.cartridgeImage() == imageOf(sampleGames()), again);
    EXPECT_TRUE(result.usageRead) << "the cartridge answers again";
    EXPECT_TRUE(bench.services.shutDown());
    EXPECT_FALSE(bench.state().uiLocked);
  }
}

TEST(WriteCartridgeDatabase, RefusedCommandIsAFailureToo) {
  CartridgeBench bench;
  bench.connect();
  bench.session.modified = true;
  bench.cartridge.addFault({.kind = sim::FaultKind::Refuse});
  EXPECT_FALSE(bench.services.save_to_cartridge().written);
  EXPECT_TRUE(bench.session.modified);
  EXPECT_EQ(bench.messageTexts(), std::vector<std::string>{std::string(cartridge::kNotWrittenMessage)});
}

TEST(ConfirmSaveChanges, OkSavesCancelDropsTheMark) {
  for (const auto answer : {platform::MessageAnswer::Ok, platform::MessageAnswer::Cancel}) {
    CartridgeBench bench;
    bench.connect();
    bench.cheats.loadRecords(sampleGames(), true);
    bench.session.modified = true;
    bench.ui.answers.push_back(answer);
    bench.mark();
    bench.services.confirm_save_changes();
    ASSERT_EQ(bench.ui.messages.size(), 1u);
    EXPECT_EQ(bench.ui.messages[0].text, "OK to Save changes made to GBA?");
    EXPECT_EQ(bench.ui.messages[0].caption, "");
    EXPECT_EQ(bench.ui.messages[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(bench.ui.messages[0].buttons, platform::MessageButtons::OkCancel);
    EXPECT_FALSE(bench.session.modified);
    EXPECT_EQ(bench.sentSinceMark(link::CMD_UPDATE_CHEATS), answer == platform::MessageAnswer::Ok);
  }
}

}  // namespace
}  // namespace tovrik::testing
