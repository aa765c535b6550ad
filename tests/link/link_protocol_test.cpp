/*
 * Tests the command handshake of the link protocol against the virtual cartridge: the bytes the PC
 * writes, what the cartridge accepts, how many attempts a failure earns, and what last_failure and
 * the diagnostics hold afterwards. Each test opens its own cable and clears the start-up traffic,
 * so the recorded bytes are only the command's exchange. Faults added to the cartridge decide
 * where an attempt breaks.
 */
#include <gtest/gtest.h>

#include "link/command_ids.h"
#include "virtual_cable.h"

namespace tovrik::link {
namespace {

using sim::Direction;
using sim::Fault;
using sim::FaultKind;
using testing::VirtualCable;

// A clean exchange: the PC writes three bytes, the cartridge accepts the command once and pauses,
// and no diagnostic line is written.
TEST(SendCommand, TheHandshakeOnTheWire) {
  VirtualCable cable;
  cable.openAndSettle();
  ASSERT_TRUE(cable.link.protocol.SendCommand(CMD_PAUSE));
  EXPECT_EQ(cable.sentBytes(), (std::vector<uint8_t>{0xEE, 0x03, 0xD1}));
  EXPECT_EQ(cable.cartridge.acceptedCommands(), std::vector<uint8_t>{CMD_PAUSE});
  EXPECT_TRUE(cable.cartridge.state().paused);
  EXPECT_EQ(cable.diagnostics(), "");
}

// Wrong, dropped or corrupted bytes earn retries, up to three attempts, while a refusal or a
// confused reply ends after one. Dropped bytes cost one read time-out of at least 4096 ms, and
// each case must end within 100 ms past its bound.
TEST(SendCommand, RetriesOnlyWhileTheLineIsAtFault) {
  struct Case {
    const char* name;
    Fault fault;
    bool result;
    std::vector<uint8_t> sent;
    std::string lastFailure;
    std::string lines;
    uint32_t atLeastMs;
  };
  // Two attempts, the first stopping after its first byte: one retry, then a full exchange.
  const std::vector<uint8_t> twice{0xEE, 0xEE, 0x03, 0xD1};
  const Case cases[] = {
      {"ACK1 wrong every time: three attempts, each ending at ACK1",
       {FaultKind::Ack1, Direction::ToPc, 0, 0x55, 0}, false, {0xEE, 0xEE, 0xEE}, "", "", 0},
      {"ACK1 wrong once: the second attempt succeeds", {FaultKind::Ack1, Direction::ToPc, 0, 0x00, 1}, true, twice, "", "", 0},
      {"ACK2 wrong every time", {FaultKind::Ack2, Direction::ToPc, 0, 0x20, 0}, false,
       {0xEE, 0x03, 0xEE, 0x03, 0xEE, 0x03}, "", "", 0},
      {"ACK1 never arrives: read time-out, then a retry",
       {FaultKind::Drop, Direction::ToPc, 0}, true, twice, "Comm failed on ACK1", "", 4096},
      {"ACK2 never arrives", {FaultKind::Drop, Direction::ToPc, 1}, true, {0xEE, 0x03, 0xEE, 0x03, 0xD1},
       "Comm failed on ACK2\n", "", 4096},
      {"reply never arrives", {FaultKind::Drop, Direction::ToPc, 2}, true, {0xEE, 0x03, 0xD1, 0xEE, 0x03, 0xD1},
       "Comm failed on PC_CMD_xxx\n", "", 4096},
      {"ACK1 corrupted on the way: a retry", {FaultKind::Corrupt, Direction::ToPc, 0, 0x01}, true, twice, "", "", 0},
      {"CONFIRM corrupted on the way: the cartridge waits for ATTN again, the PC for ACK2",
       {FaultKind::Corrupt, Direction::ToCartridge, 1, 0x40}, true, {0xEE, 0x03, 0xEE, 0x03, 0xD1},
       "Comm failed on ACK2\n", "", 4096},
      {"refused: one attempt, no reset", {FaultKind::Refuse}, false, {0xEE, 0x03, 0xD1}, "Protocol error", "", 0},
      {"confused: one attempt and the line", {FaultKind::Reply, Direction::ToPc, 0, 0x55}, false, {0xEE, 0x03, 0xD1},
       "Protocol error", "SendCommand(): Device seems confused !\n", 0},
  };
  // A fresh cable per case keeps one case's fault from reaching the next.
  for (const auto& c : cases) {
    VirtualCable cable;
    cable.openAndSettle();
    cable.cartridge.addFault(c.fault);
    const uint32_t start = cable.clock.tickMs();
    EXPECT_EQ(cable.link.protocol.SendCommand(CMD_PAUSE), c.result) << c.name;
    EXPECT_EQ(cable.sentBytes(), c.sent) << c.name;
    EXPECT_EQ(cable.link.protocol.last_failure(), c.lastFailure) << c.name;
    EXPECT_EQ(cable.diagnostics(), c.lines) << c.name;
    EXPECT_GE(cable.clock.tickMs() - start, c.atLeastMs) << c.name;
    EXPECT_LT(cable.clock.tickMs() - start, c.atLeastMs + 100) << c.name;
  }
}

TEST(SendCommand, ALateAckCostsOneCommandAndTheNextIsBackInStep) {
  // The cartridge's ACK1 arrives only after the PC gave up on it, together with the ACK1 of the
  // retry, so every attempt of this command reads a stale byte; the resets bring both ends back
  // in step for the next command.
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({FaultKind::Withhold, Direction::ToPc, 0, 0, 1, 5000});
  EXPECT_FALSE(cable.link.protocol.SendCommand(CMD_UNPAUSE));
  uint32_t value = 0;
  // A later read that succeeds shows both ends are in step again after the failed command.
  EXPECT_TRUE(cable.link.gba.GBA_GetLong(value, 0x080000C4));
  EXPECT_EQ(value, 0x08000200u);
}

TEST(SendCommand, AnUnknownCommandIsRefusedByTheCartridge) {
  VirtualCable cable;
  cable.openAndSettle();
  // 0x3F is a command the cartridge does not know, so it refuses it and accepts nothing.
  EXPECT_FALSE(cable.link.protocol.SendCommand(0x3F));
  EXPECT_EQ(cable.link.protocol.last_failure(), "Protocol error");
  EXPECT_TRUE(cable.cartridge.acceptedCommands().empty());
}

}  // namespace
}  // namespace tovrik::link
