/*
 * Drives the cart subcommands of the command line against a virtual cartridge folder and checks
 * the exit status, standard output and standard error of each run. Every test starts from a fresh
 * folder made by the fixture. run() puts the settings file and data root in front of the words
 * and, unless told not to, the virtual cartridge too. Each call is therefore a separate
 * invocation, and runs share only what the cartridge folder and settings file keep between them. A
 * fault armed with "sim fault" applies to the next command alone. Settings written through
 * QSettingsStore before a run choose the cable and switch on the command log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"
#include "platform/qt/qsettings_store.h"
#include "fakes/test_folder.h"

namespace tovrik::cli {
namespace {

using Outcome = testing::CliOutcome;

// A virtual cartridge folder, a data root and a settings file of the test's own.
class CartCli : public ::testing::Test {
 protected:
  // Any folder left over from an earlier run is removed first, so no state leaks in. Only the data
  // folder is created here. The cartridge folder is left for the first run that opens it, which
  // UsageErrors relies on when it checks that nothing was opened.
  void SetUp() override {
    root = testing::perTestFolder("tovrik-cart-cli");
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "data");
    cartridge = root / "cartridge";
    settings = root / "settings.conf";
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // Passing false drops --virtual-cartridge, so the command looks for a real adapter through the
  // AdapterIds setting, as the two adapter-id tests need.
  Outcome run(std::vector<std::string> words, bool virtualCartridge = true) {
    std::vector<std::string> args{"--settings", settings.string(), "--data-root", (root / "data").string()};
    if (virtualCartridge) args.insert(args.end(), {"--virtual-cartridge", cartridge.string()});
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  // The stream is a temporary, so the file is written in binary, flushed and closed before the
  // path is returned.
  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    const auto path = root / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file that cannot be opened yields an empty string rather than an error, which lets callers
  // compare contents directly.
  std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root, cartridge, settings;
};

// Twenty-one bytes from 0x080000C4 give one full row of sixteen and a row of five. Each row starts
// with its own address, so the second row begins at 0x080000D4 (0xC4 + 0x10).
TEST_F(CartCli, PeekPrintsExactlyLenBytesSixteenALine) {
  const Outcome r = run({"cart", "peek", "0x080000C4", "21"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "080000C4: 00 02 00 08 00 00 00 00 00 00 00 00 00 00 00 00\n"
            "080000D4: 00 00 00 00 00\n");
  EXPECT_EQ(r.err, "USB Device found = Virtual Cartridge Cable\n") << "diagnostics go to stderr";
}

// The requested 300 bytes show as the total 12C in hex. The line ends in a carriage return so it
// redraws in place. A verbose run must close it with a newline, and a quiet run must not print it
// at all.
TEST_F(CartCli, TheProgressLineShowsOnlyWithVerbose) {
  const std::string line = "] $0000200 / 000012C\r";
  Outcome r = run({"cart", "peek", "0x08000000", "300", "--out", (root / "p.bin").string()});
  EXPECT_EQ(r.err.find(line), std::string::npos) << r.err;
  r = run({"--verbose", "cart", "peek", "0x08000000", "300", "--out", (root / "p.bin").string()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// With --out the bytes go to the file raw and standard output stays empty. The six bytes are the
// first six of the hex dump in the peek test above.
TEST_F(CartCli, PeekIntoAFileWritesTheRawBytes) {
  const auto file = root / "out.bin";
  const Outcome r = run({"cart", "peek", "0x080000C4", "6", "--out", file.string()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(file), std::string("\x00\x02\x00\x08\x00\x00", 6));
}

// Memory written by one run is read by the next, so the virtual cartridge keeps its memory in its
// folder. The nine ASCII digits poked at 0x02000100 read back as 31 32 33. The last line reads the
// same address as the peek test, whose bytes 00 02 00 08 make 0x08000200 read little-endian.
TEST_F(CartCli, WhatOneRunWritesTheNextReads) {
  const auto file = writeFile("digits", "123456789");
  ASSERT_EQ(run({"cart", "poke", "0x02000100", file.string()}).status, kExitOk);
  EXPECT_EQ(run({"cart", "crc", "0x02000100", "9"}).out, "0x29B1\n");
  EXPECT_EQ(run({"cart", "peek", "0x02000100", "3"}).out, "02000100: 31 32 33\n");
  ASSERT_EQ(run({"cart", "poke-long", "0x03000010", "0xDEADBEEF"}).status, kExitOk);
  EXPECT_EQ(run({"cart", "peek-long", "0x03000010"}).out, "0xDEADBEEF\n");
  EXPECT_EQ(run({"cart", "peek-long", "0x080000C4"}).out, "0x08000200\n");
}

// "sim show" is read after each pair of commands, so both switching on and switching off are
// confirmed in the folder's state, not just by the exit status.
TEST_F(CartCli, PauseAndUiLockChangeTheCartridgesState) {
  EXPECT_EQ(run({"cart", "pause", "on"}).status, kExitOk);
  EXPECT_EQ(run({"cart", "ui-lock", "on"}).status, kExitOk);
  std::string shown = run({"sim", "show"}).out;
  EXPECT_NE(shown.find("paused: yes\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ui locked: yes\n"), std::string::npos) << shown;
  EXPECT_EQ(run({"cart", "ui-status"}).out, "ready\n");
  EXPECT_EQ(run({"cart", "pause", "off"}).status, kExitOk);
  EXPECT_EQ(run({"cart", "ui-lock", "off"}).status, kExitOk);
  shown = run({"sim", "show"}).out;
  EXPECT_NE(shown.find("paused: no\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ui locked: no\n"), std::string::npos) << shown;
}

// With --trace-reports each report sent or received goes to standard error as OUT or IN followed
// by 130 hex digits, that is 65 bytes. Lines of any other kind are skipped by the loop.
TEST_F(CartCli, TraceReportsWritesEveryReportAsHex) {
  const Outcome r = run({"--trace-reports", "cart", "peek-long", "0x080000C4"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  std::istringstream lines(r.err);
  std::vector<std::string> out, in;
  const std::regex outLine("OUT [0-9a-f]{130}"), inLine("IN [0-9a-f]{130}");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("OUT ", 0) == 0) {
      EXPECT_TRUE(std::regex_match(line, outLine)) << line;
      out.push_back(line);
    } else if (line.rfind("IN ", 0) == 0) {
      EXPECT_TRUE(std::regex_match(line, inLine)) << line;
      in.push_back(line);
    }
  }
  // The counts are exact, so a report added to or dropped from the exchange fails here before any
  // prefix below is compared.
  ASSERT_EQ(out.size(), 2u + 3u + 4u + 3u + 8u) << "start-up, handshake, address, then the CRC query of the long";
  // The two start-up reports are all zero except their third byte.
  EXPECT_EQ(out[0], "OUT 000002" + std::string(124, '0'));
  EXPECT_EQ(out[1], "OUT 000004" + std::string(124, '0'));
  EXPECT_EQ(out[2].substr(0, 12), "OUT 000180ee");
  EXPECT_EQ(out[5].substr(0, 12), "OUT 00018008");
  ASSERT_EQ(in.size(), 4u + 4u) << "ACK1, ACK2, the reply, the long, then the CRC query's";
  EXPECT_EQ(in[0].substr(0, 11), "IN 0001009a");
  EXPECT_EQ(in[3].substr(0, 17), "IN 00040008000200");
}

// The refused reply fails the peek-long with status 1 and nothing on standard output. The
// identical command straight after succeeds, which shows the fault was used up by one run. The
// bad-crc fault then makes the poke's check fail.
TEST_F(CartCli, AFaultIsArmedForTheNextCommandOnly) {
  ASSERT_EQ(run({"sim", "fault", "refuse"}).status, kExitOk);
  Outcome r = run({"cart", "peek-long", "0x080000C4"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("GBA_GetLong Failed\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  r = run({"cart", "peek-long", "0x080000C4"});
  EXPECT_EQ(r.status, kExitOk) << r.err;

  ASSERT_EQ(run({"sim", "fault", "bad-crc"}).status, kExitOk);
  r = run({"cart", "poke", "0x02000000", writeFile("abc", "abc").string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("GBA Reports bad CRC (GBA = "), std::string::npos) << r.err;
}

// The vanish fault hides the cable for one command: the first run cannot initialise and the repeat
// succeeds.
TEST_F(CartCli, ACableThatIsNotThereFailsToInitialise) {
  ASSERT_EQ(run({"sim", "fault", "vanish"}).status, kExitOk);
  const Outcome r = run({"cart", "peek-long", "0x080000C4"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("Failed to initialise USB cable!"), std::string::npos) << r.err;
  EXPECT_EQ(run({"cart", "peek-long", "0x080000C4"}).status, kExitOk) << "the fault was for one command";
}

// The device is found but cannot be opened. Standard error must name the device, report the failed
// initialisation and point to the udev-rule command.
TEST_F(CartCli, AnAdapterThatMayNotBeOpenedIsNamedWithTheFix) {
  ASSERT_EQ(run({"sim", "fault", "access-denied"}).status, kExitOk);
  const Outcome r = run({"cart", "ui-status"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("USB Device found but access is denied = virtual:cable\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to initialise USB cable!\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("permission denied. Install the udev rule (tovrik-cli device udev-rule"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

// Without the virtual cartridge the command opens a real adapter by the vendor:product pair in
// AdapterIds. With no such device present, it fails at initialisation.
TEST_F(CartCli, WithoutTheVirtualCartridgeTheRealAdapterIsUsed) {
  // No adapter is plugged into the test machine; these ids are nobody's.
  platform::QSettingsStore(settings).put("AdapterIds", "0001:0001");
  const Outcome r = run({"cart", "peek-long", "0x080000C4"}, false);
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("Failed to initialise USB cable!\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// The setting needs four hex digits on each side of the colon. "17:ab" has two, so it is refused
// and the expected form is named.
TEST_F(CartCli, AMalformedAdapterIdsSettingIsNamed) {
  platform::QSettingsStore(settings).put("AdapterIds", "17:ab");
  const Outcome r = run({"cart", "ui-status"}, false);
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("\"AdapterIds\" must be \"vvvv:pppp\""), std::string::npos) << r.err;
}

// The log is written into data/gdat, which the test creates first. Entries end in CR LF. The
// peek-long logs its get-long followed by the four-byte CRC check of the same address.
TEST_F(CartCli, TheCommandLogOpensWhenTheSettingSaysSo) {
  std::filesystem::create_directories(root / "data" / "gdat");
  platform::QSettingsStore(settings).put("CommandLog", "1");
  ASSERT_EQ(run({"cart", "peek-long", "0x080000C4"}).status, kExitOk);
  EXPECT_EQ(readFile(root / "data" / "gdat" / "cmd.log"),
            "CMD_GET_LONG: 0x080000C4\r\nCMD_CRC: addr = 0x080000C4 - len = 4\r\n");
}

// Each case breaks the syntax a different way: a missing or extra argument, an unknown subcommand,
// a non-numeric address, a refused length or a bad on/off word. All must end with the usage status
// before the cartridge folder exists.
TEST_F(CartCli, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"cart"},
      {"cart", "frobnicate"},
      {"cart", "peek", "0x08000000"},
      {"cart", "peek", "0x08000000", "4", "extra"},
      {"cart", "peek", "somewhere", "4"},
      {"cart", "peek", "0", "0x02000001"},
      {"cart", "pause", "maybe"},
      {"cart", "poke-long", "0x02000000"},
  };
  for (const auto& words : cases) {
    const Outcome r = run(words);
    EXPECT_EQ(r.status, kExitUsage) << words.back();
    EXPECT_NE(r.err.find("usage: tovrik-cli cart"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(cartridge)) << "nothing was opened";
  }
}

// A zero length gets past the parser, unlike the usage cases, but fails at the transfer with
// status 1 and the size named.
TEST_F(CartCli, PeekOfZeroBytesNamesTheBadSize) {
  const Outcome r = run({"cart", "peek", "0x08000000", "0"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("GBA_GetBlock - Bad size (internal fault) = 0\n"), std::string::npos) << r.err;
}

// Help goes to standard output with status 0, and only a sample of its lines is checked.
TEST_F(CartCli, HelpListsTheSubcommands) {
  const Outcome r = run({"cart", "help"});
  EXPECT_EQ(r.status, kExitOk);
  for (const char* line : {"cart peek ADDR LEN [--out FILE]\n", "cart poke ADDR FILE\n", "cart ui-status\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tovrik::cli
