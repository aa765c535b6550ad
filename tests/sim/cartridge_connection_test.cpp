/*
 * Checks what a connection to a virtual cartridge folder does with the folder. The folder lock is
 * held only while the connection lives and is refused to a second holder. A reader needs no lock,
 * and a killed holder lets go. store() writes files only when the state changed and never when
 * read-only. Folder faults are removed once used. The fixture gives each test its own folder, a
 * fake UI and an in-memory settings store. Backdating the files' times makes any later write show
 * as a changed modification time.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fakes/fake_ui.h"
#include "link/cartridge_link.h"
#include "platform/virtual/memory_settings_store.h"
#include "sim/cartridge_connection.h"
#include "sim/cartridge_folder_lock.h"
#include "sim/cartridge_state.h"
#include "sim/fault_plan.h"
#include "sim/virtual_cartridge.h"
#include "fakes/test_folder.h"

namespace tovrik::sim {
namespace {

namespace fs = std::filesystem;

// The address that the long read and long write cases use.
constexpr uint32_t kWorkRamLong = 0x03000010;
// The files that backdateFiles and anyFileWritten look at. faults.txt is not among them and is
// checked on its own.
constexpr const char* kFolderFiles[] = {"flash.bin", "xram.bin", "wram.bin", "save.bin", "cartridge.txt"};

// A virtual cartridge folder of the test's own, and what a connection needs besides.
class CartridgeConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::perTestFolder("tovrik-connection");
    fs::remove_all(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Clears the error before each attempt, so a message read after a refusal belongs to that call.
  std::unique_ptr<CartridgeConnection> connect(bool holdFolderLock, bool readOnly = false) {
    ConnectionOptions options;
    options.virtualCartridge = folder;
    options.holdFolderLock = holdFolderLock;
    options.readOnly = readOnly;
    error.clear();
    return makeCartridgeConnection(options, ui, settings, error);
  }

  // Dates every file of the folder back, so that a file written afterwards shows.
  void backdateFiles() {
    for (const char* name : kFolderFiles) fs::last_write_time(folder / name, kLongAgo);
  }
  bool anyFileWritten() {
    for (const char* name : kFolderFiles) {
      if (fs::last_write_time(folder / name) != kLongAgo) return true;
    }
    return false;
  }

  // One day back. anyFileWritten compares with `!=`, so any write at the current time shows.
  const fs::file_time_type kLongAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::path folder;
  testing::FakeUi ui;
  platform::MemorySettingsStore settings;
  std::string error;
};

TEST_F(CartridgeConnectionTest, TheFolderIsHeldForTheConnectionsLifeOnly) {
  auto program = connect(true);
  ASSERT_TRUE(program) << error;
  EXPECT_TRUE(virtualCartridgeInUse(folder));
  EXPECT_EQ(cartridgeFolderHolder(folder), "Tovrik");
  EXPECT_TRUE(fs::exists(folder / "cartridge.txt")) << "the lock file is no obstacle to the first use";

  // The first connection still holds the lock, so this one is refused with the holder's name in
  // the message.
  EXPECT_FALSE(connect(true)) << "a second holder is refused";
  EXPECT_EQ(error, "the virtual cartridge in " + folder.string() + " is in use by Tovrik");
  EXPECT_TRUE(connect(false, true)) << "a reader needs no lock";

  program.reset();
  EXPECT_FALSE(virtualCartridgeInUse(folder));
  EXPECT_TRUE(connect(true)) << error;
}

// The child takes the lock, reports through the pipe and waits. SIGKILL gives it no chance to run
// any release code, so the folder must come free from the process ending alone. The parent reads
// the pipe before checking, so the lock is known to be held.
TEST_F(CartridgeConnectionTest, AKilledHolderLetsGoOfTheFolder) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string reason;
    auto lock = CartridgeFolderLock::take(folder, "Tovrik", reason);
    const char held = lock ? 1 : 0;
    [[maybe_unused]] const auto told = ::write(ready[1], &held, 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(held, 1);
  EXPECT_TRUE(virtualCartridgeInUse(folder));
  EXPECT_FALSE(connect(true));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(virtualCartridgeInUse(folder));
  EXPECT_TRUE(connect(true)) << error;
}

TEST_F(CartridgeConnectionTest, StoreWritesTheFolderOnlyWhenTheStateChanged) {
  struct Case {
    const char* name;
    bool readOnly;
    std::function<bool(link::CommandSet&)> command;
    bool written;
  };
  const Case cases[] = {
      {"nothing done", false, [](link::CommandSet&) { return true; }, false},
      {"a long read", false, [](link::CommandSet& gba) { uint32_t v = 0; return gba.GBA_GetLong(v, kWorkRamLong); },
       false},
      {"a long written", false, [](link::CommandSet& gba) { return gba.GBA_SendLong(0xCAFEF00D, kWorkRamLong); }, true},
      {"the game paused", false, [](link::CommandSet& gba) { return gba.GBA_Lock(true); }, true},
      {"a long written read-only", true,
       [](link::CommandSet& gba) { return gba.GBA_SendLong(0xCAFEF00D, kWorkRamLong); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    // The connection is discarded at once; it only makes the folder's files, so backdating has
    // something to date.
    ASSERT_TRUE(connect(false)) << error;  // the folder's first use
    backdateFiles();
    auto connection = connect(false, c.readOnly);
    ASSERT_TRUE(connection) << error;
    ASSERT_TRUE(connection->link().port.open());
    ASSERT_TRUE(c.command(connection->gba()));
    ASSERT_TRUE(connection->store(error)) << error;
    EXPECT_EQ(anyFileWritten(), c.written);

    CartridgeState onDisk;
    ASSERT_TRUE(loadCartridgeFolder(folder, onDisk, error)) << error;
    // A read-only connection keeps the written long in memory only, so the disk state matches the
    // cartridge exactly when the connection is not read-only.
    EXPECT_EQ(onDisk == connection->virtualCartridge()->state(), !c.readOnly)
        << "what is kept is what the cartridge holds";

    // A second store with no change in between must write nothing.
    backdateFiles();
    ASSERT_TRUE(connection->store(error)) << error;
    EXPECT_FALSE(anyFileWritten()) << "nothing changed since the last store";
  }
}

TEST_F(CartridgeConnectionTest, TheFaultsOfTheFolderAreUsedUpUnlessReadOnly) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writing");
    fs::remove_all(folder);
    ASSERT_TRUE(connect(false)) << error;
    Fault fault;
    fault.kind = FaultKind::UiStatus;
    ASSERT_TRUE(storeFaults(folder, {fault}, error)) << error;
    auto connection = connect(false, readOnly);
    ASSERT_TRUE(connection) << error;
    ASSERT_TRUE(connection->store(error)) << error;
    // A writing connection uses up the faults and removes the file. A read-only one leaves it.
    EXPECT_EQ(fs::exists(folder / "faults.txt"), readOnly);
  }
}

}  // namespace
}  // namespace tovrik::sim
