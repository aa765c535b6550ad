/*
 * Checks how tovrik-cli behaves when its virtual cartridge folder is already held, either by a
 * connection made the way the running program makes it or by a folder lock taken under the
 * tovrik-cli name. The HeldCartridgeFolder fixture takes one of those holds and runs CLI commands
 * against the folder with a fixed stdin. It also snapshots every file's bytes so a test can
 * compare the folder before and after. Each looping test takes a hold from kHolders, runs its
 * cases and lets go before the next holder, so the two holds never overlap. Read-only commands
 * must succeed and leave the folder byte-identical. Changing commands must fail with the holder's
 * refusal and change nothing. A free folder must be released after every command.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "fakes/fake_ui.h"
#include "platform/virtual/memory_settings_store.h"
#include "sim/cartridge_connection.h"
#include "sim/cartridge_folder_lock.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;
using Outcome = testing::CliOutcome;

// A virtual cartridge folder that someone other than the command holds: the running program
// (through the connection it keeps for its whole life) or another tovrik-cli.
class HeldCartridgeFolder : public testing::CartridgeFolderTest {
 protected:
  // The string goes to the CartridgeFolderTest constructor; cartridge, root and folderArgs() used
  // below are inherited from it.
  HeldCartridgeFolder() : CartridgeFolderTest("tovrik-folder-lock-cli") {}

 public:
  // Holds the folder as the program does: a cartridge connection built with holdFolderLock set,
  // kept in program until letGo() resets it. An ASSERT failure here only returns from this helper,
  // so the calling test carries on with its later checks.
  void holdAsTheProgram() {
    sim::ConnectionOptions options;
    options.virtualCartridge = cartridge;
    options.holdFolderLock = true;
    std::string error;
    program = sim::makeCartridgeConnection(options, ui, settings, error);
    ASSERT_TRUE(program) << error;
  }
  // Takes the folder lock directly under the owner name tovrik-cli, which the CLI reports as
  // another tovrik-cli; the lock lasts as long as otherCli holds it.
  void holdAsAnotherCli() {
    std::string error;
    otherCli = sim::CartridgeFolderLock::take(cartridge, "tovrik-cli", error);
    ASSERT_TRUE(otherCli) << error;
  }
 protected:
  // Resetting both pointers releases whichever hold was taken; resetting an empty pointer does
  // nothing, so this is called the same way after either holder.
  void letGo() {
    program.reset();
    otherCli.reset();
  }

  // Prepends the fixture's folder arguments to the command words and gives secret\n as stdin, so
  // any command that reads a line from stdin receives one.
  Outcome run(const std::vector<std::string>& words) {
    std::vector<std::string> args = folderArgs();
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args, "secret\n");
  }

  // Every file of the cartridge folder with its bytes.
  std::map<std::string, std::string> folderFiles() {
    // Keyed by file name and read in binary, so comparing two snapshots with == catches any added,
    // removed or rewritten file.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(cartridge)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  tovrik::testing::FakeUi ui;
  platform::MemorySettingsStore settings;
  // Non-null only between holdAsTheProgram() and letGo(); otherCli likewise between
  // holdAsAnotherCli() and letGo().
  std::unique_ptr<sim::CartridgeConnection> program;
  std::unique_ptr<sim::CartridgeFolderLock> otherCli;
};

// One way of holding the folder: a label for SCOPED_TRACE, the member function that takes the
// hold, and the end of the line printed when a changing command is refused.
struct Holder {
  const char* name;
  void (HeldCartridgeFolder::*hold)();
  std::string refusal;  // after "tovrik-cli: the virtual cartridge in DIR is in use by "
};

const Holder kHolders[] = {
    {"the program", &HeldCartridgeFolder::holdAsTheProgram, "Tovrik; close the program to change it\n"},
    {"another tovrik-cli", &HeldCartridgeFolder::holdAsAnotherCli,
     "another tovrik-cli; try again when it has finished\n"},
};

TEST_F(HeldCartridgeFolder, CommandsThatOnlyReadRunAndWriteNothingBack) {
  // An 8192-byte (0x2000) file of 'R' for the saves import case below.
  std::ofstream(root / "raw.sav", std::ios::binary) << std::string(0x2000, 'R');
  struct Case {
    std::vector<std::string> words;
    std::string out;  // the start of stdout
  };
  // Only a prefix of stdout is checked: crc output begins with 0x, save backup and saves import
  // begin with a path under root/data, and help begins with cart.
  const Case cases[] = {
      {{"cart", "peek", "0x080000C4", "4"}, "080000C4: 00 02 00 08\n"},
      {{"cart", "peek-long", "0x080000C4"}, "0x08000200\n"},
      {{"cart", "crc", "0x08000000", "16"}, "0x"},
      {{"cart", "ui-status"}, "ready\n"},
      {{"cart", "cheats", "pull", (root / "pulled.bin").string()}, ""},
      {{"cart", "save", "info"}, "type 4 (64K EEPROM)\n"},
      {{"cart", "save", "backup", "KEPT"}, (root / "data").string()},
      {{"saves", "import", (root / "raw.sav").string(), "IMPORTED"}, (root / "data").string()},
      {{"sim", "show"}, "game title: VIRTUAL GAME\n"},
      {{"cart", "help"}, "cart "},
  };
  for (const auto& holder : kHolders) {
    SCOPED_TRACE(holder.name);
    fs::remove_all(root / "data");  // the saves stored by the run before
    (this->*holder.hold)();
    // Snapshot taken after the hold is in place, so anything the hold itself writes is part of the
    // baseline and only the commands' changes count.
    const auto before = folderFiles();
    for (const auto& c : cases) {
      const Outcome r = run(c.words);
      EXPECT_EQ(r.status, kExitOk) << c.words[1] << ": " << r.err;
      EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.words[1];
      // Checked after every command, so a failure names the first command that wrote to the
      // folder.
      EXPECT_EQ(folderFiles(), before) << c.words[1];
    }
    letGo();
  }
}

// some.file is never created, so the exact refusal expected below shows the hold is checked before
// any file argument is read. The download-save server address likewise produces no error of its
// own, because the refusal comes first.
TEST_F(HeldCartridgeFolder, CommandsThatChangeTheCartridgeAreRefusedBeforeAnythingIsSent) {
  const std::string file = (root / "some.file").string();
  const std::vector<std::vector<std::string>> cases = {
      {"cart", "poke", "0x02000000", file},
      {"cart", "poke-long", "0x02000000", "1"},
      {"cart", "pause", "on"},
      {"cart", "ui-lock", "off"},
      {"cart", "cheats", "push", file},
      {"cart", "save", "restore", file},
      {"cart", "firmware", file},
      {"cart", "multiboot", file},
      {"sim", "insert-game", "--title", "T", "--id", "1", "--save-type", "1"},
      {"sim", "fault", "refuse"},
      {"sim", "fault", "clear"},
      {"online", "download-save", "--server", "http://127.0.0.1:9", "--user", "u", "0", "--to-cartridge"},
  };
  for (const auto& holder : kHolders) {
    SCOPED_TRACE(holder.name);
    (this->*holder.hold)();
    const auto before = folderFiles();
    for (const auto& words : cases) {
      const Outcome r = run(words);
      EXPECT_EQ(r.status, kExitFailure) << words[1];
      EXPECT_EQ(r.err, "tovrik-cli: the virtual cartridge in " + cartridge.string() + " is in use by " + holder.refusal)
          << words[1];
      EXPECT_EQ(r.out, "") << words[1];
      // The refusal must leave every file of the folder as it was.
      EXPECT_EQ(folderFiles(), before) << words[1];
    }
    letGo();
  }
}

// Traces the refuse fault. Set while the folder is free, it strikes the read made while the
// program holds the folder but is not used up there. The first free read fails on it and uses it
// up. The second free read returns the value poked at the start.
TEST_F(HeldCartridgeFolder, AFreeFolderIsLetGoOfAfterEachCommandAndOnlyAWritingRunUsesUpAFault) {
  // Stores 0xDEADBEEF at 0x03000010 while the folder is free; the last read expects this value
  // back.
  ASSERT_EQ(run({"cart", "poke-long", "0x03000010", "0xDEADBEEF"}).status, kExitOk);
  EXPECT_FALSE(sim::virtualCartridgeInUse(cartridge));
  ASSERT_EQ(run({"sim", "fault", "refuse"}).status, kExitOk);
  EXPECT_FALSE(sim::virtualCartridgeInUse(cartridge));

  holdAsTheProgram();
  Outcome r = run({"cart", "peek-long", "0x03000010"});
  EXPECT_EQ(r.status, kExitFailure) << "the fault strikes the reading run";
  EXPECT_NE(r.err.find("GBA_GetLong Failed\n"), std::string::npos) << r.err;
  letGo();

  // Folder free again: this read still hits the fault, showing the held run did not clear it.
  r = run({"cart", "peek-long", "0x03000010"});
  EXPECT_EQ(r.status, kExitFailure) << "it was not used up by the read-only run";
  r = run({"cart", "peek-long", "0x03000010"});
  // No fault left now, and the poked value survived the fault runs.
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "0xDEADBEEF\n");
}

}  // namespace
}  // namespace tovrik::cli
