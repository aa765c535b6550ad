// The try-it-out folder: what it holds, made once and never half, and its server, which ends
// with the program however the program ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/atomic_file.h"
#include "cheats/cheat_image.h"
#include "demo/demo_folder.h"
#include "demo/demo_server.h"
#include "platform/child_process.h"
#include "saves/save_file.h"
#include "sim/cartridge_state.h"

namespace tovrik::demo {
namespace {

namespace fs = std::filesystem;

// The real server program, found under the build directory given at compile time.
const fs::path kServer = fs::path(TOVRIK_BINARY_DIR) / "tovrik-server";

class DemoFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A root for each process id, cleared before and after each test, so that leftovers of an
    // earlier run count for nothing.
    dataRoot = fs::temp_directory_path() / ("tovrik-demo-test-" + std::to_string(::getpid()));
    fs::remove_all(dataRoot);
  }
  void TearDown() override { fs::remove_all(dataRoot); }

  // Only the file names, in directory order. Callers compare with one entry or with none, so the
  // order does not matter.
  std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
    return found;
  }

  fs::path dataRoot;
};

TEST_F(DemoFolderTest, HoldsACartridgeALibraryAndAServerDatabaseWithItsUser) {
  const DemoFolder folder(dataRoot);
  std::string error;
  ASSERT_TRUE(makeDemoFolder(folder, serverCommandOf(kServer), error)) << error;
  EXPECT_EQ(entries(dataRoot), std::vector<fs::path>{"demo"});  // nothing left of the making

  sim::CartridgeState cartridge;
  ASSERT_TRUE(sim::loadCartridgeFolder(folder.cartridge(), cartridge, error)) << error;
  EXPECT_EQ(cartridge.game.title, "STAR DRIFTER");
  EXPECT_EQ(cartridge.game.saveData.size(), saves::saveTypeDataSize(cartridge.game.saveType));
  uint32_t start = 0, end = 0;
  ASSERT_TRUE(cartridge.cheatArea(start, end));
  // The cheat area's bus addresses, less kRomBase, give its offset into the flash image. Its
  // length is end - start.
  const std::span<const uint8_t> area(cartridge.flash.data() + (start - sim::kRomBase), end - start);
  std::vector<uint8_t> body;
  ASSERT_TRUE(cheats::CheatImage::unpack(area, body, &error)) << error;
  EXPECT_FALSE(cheats::CheatImage::parse(body, cheats::CountWidth::OneByte).empty());

  // Each shipped save must both load and pass the restore check against its own path.
  for (const char* save : {"saves/STAR_DRIFTER/Sector_2_start.qbk", "saves/MOSS_KNIGHT/Before_the_tower.qbk"}) {
    saves::LoadedSave loaded;
    ASSERT_TRUE(saves::SaveFile::load(folder.root / save, loaded, &error)) << error;
    EXPECT_TRUE(saves::checkRestorable(loaded, folder.root / save, &error)) << error;
  }
  std::vector<uint8_t> pc;
  ASSERT_TRUE(app::readWholeFile(folder.root / "cheats" / "pccheats.fcd", pc, &error)) << error;
  EXPECT_TRUE(cheats::CheatImage::verify(pc));
  EXPECT_TRUE(fs::is_regular_file(folder.multibootGame()));

  // The server knows the demo user, the saves, the cheat list and the firmware.
  const platform::CommandResult listed =
      platform::runCommand(kServer, {"--db", folder.serverDatabase().string(), "list"});
  // The real server binary lists its database. A nonzero exit fails the test before the output is
  // matched.
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("user\tdemo\n"), std::string::npos) << listed.output;
  // Fields are tab-separated, so each fragment carries its tabs to match a whole field and not
  // part of a word.
  for (const char* line : {"\tFirmware\t", "\tCheat list\t", "\tSTAR DRIFTER\tFinal sector\tuk\t", "\tjap\t"}) {
    EXPECT_NE(listed.output.find(line), std::string::npos) << line << "\n" << listed.output;
  }
  // The password is the folder's own, and kept from other users.
  EXPECT_GE(demoPassword(folder).size(), 16u);
  // Masking with perms::all and comparing with owner_all means mode 0700: the owner alone can
  // enter the database's folder.
  EXPECT_EQ(fs::status(folder.serverDatabase().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // Made once: a second start keeps what the user did in it.
  std::ofstream(folder.root / "saves" / "mine.txt") << "kept";
  // A second make over an existing folder must succeed without rebuilding, or mine.txt would be
  // lost.
  ASSERT_TRUE(makeDemoFolder(folder, serverCommandOf(kServer), error)) << error;
  EXPECT_TRUE(fs::exists(folder.root / "saves" / "mine.txt"));
}

TEST_F(DemoFolderTest, AFolderWhoseMakingFailsLeavesNothingBehind) {
  const DemoFolder folder(dataRoot);
  int calls = 0;
  // Succeeds for every server command except set-firmware. Then calls > 1 shows that earlier steps
  // already ran, and the empty data root shows that their work was removed.
  const ServerCommand failing = [&](const fs::path&, const std::vector<std::string>& args, std::string_view,
                                    std::string& error) {
    ++calls;
    if (args.front() != "set-firmware") return true;
    error = "no room";
    return false;
  };
  std::string error;
  EXPECT_FALSE(makeDemoFolder(folder, failing, error));
  EXPECT_EQ(error, "no room");
  EXPECT_GT(calls, 1);
  EXPECT_TRUE(entries(dataRoot).empty());
  // A server program that is not there is named in the reason.
  EXPECT_FALSE(makeDemoFolder(folder, serverCommandOf(dataRoot / "missing-server"), error));
  // The reason must name the missing program together with the add-user command that could not be
  // run.
  EXPECT_NE(error.find("missing-server add-user could not be run"), std::string::npos) << error;
  EXPECT_TRUE(entries(dataRoot).empty());
}

// Only a "listening on" line with both host and port yields the URL. A missing port, an empty
// address, a trailing path or any other output yields an empty string.
TEST(DemoServerUrl, OnlyTheServersListeningLineGivesAnAddress) {
  const struct {
    const char* line;
    const char* url;
  } cases[] = {
      {"listening on 127.0.0.1:40123", "http://127.0.0.1:40123/zentor/zentorServ.asp"},
      {"listening on 127.0.0.1", ""},
      {"listening on ", ""},
      {"listening on 127.0.0.1:1/x", ""},
      {"tovrik-server: cannot bind", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(serverUrlFromListeningLine(c.line), c.url) << c.line;
}

// Whether the process ends within ten seconds: gone, or a zombie that nobody has reaped yet
// (a container's first process may never reap it).
bool ended(int pid) {
  // 1000 tries, 10 ms apart, give the ten seconds.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself contain ") ", so the state letter is
    // read after the last ") ". A missing or empty file means the process is gone.
    const size_t close = text.rfind(") ");
    if (!stat || text.empty() || (close != std::string::npos && text.compare(close + 2, 1, "Z") == 0)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ChildProcess, RunsACommandWithItsInputAndTellsItsStatus) {
  // The shell reads "pass" from the given input, echoes it and exits with 3, so both the output
  // and the exit status are checked.
  const platform::CommandResult echoed = platform::runCommand("/bin/sh", {"-c", "read line; echo \"got $line\"; exit 3"}, "pass\n");
  EXPECT_EQ(echoed.status, 3);
  EXPECT_EQ(echoed.output, "got pass\n");
  // A program that cannot start gives status -1 and the system's error text as its output.
  const platform::CommandResult missing = platform::runCommand("/nonexistent/program", {});
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.output, "No such file or directory");
  std::string error;
  EXPECT_FALSE(platform::ChildProcess::start("/nonexistent/program", {}, "/dev/null", error));
  EXPECT_NE(error.find("cannot start /nonexistent/program: No such file or directory"), std::string::npos) << error;
}

TEST(ChildProcess, AHelperEndsWhenStoppedAndWhenItsParentIsKilled) {
  const fs::path log = fs::temp_directory_path() / ("tovrik-child-" + std::to_string(::getpid()) + ".log");
  std::string error;
  // exec makes sleep replace the shell under the same pid, so stop must end the sleeping program
  // itself.
  auto child = platform::ChildProcess::start("/bin/sh", {"-c", "echo ready; echo more; exec sleep 600"}, log, error);
  ASSERT_TRUE(child) << error;
  std::string line;
  ASSERT_TRUE(child->waitForLine(line, 10000));
  EXPECT_EQ(line, "ready");
  EXPECT_TRUE(child->running());
  const int pid = child->pid();
  child->stop();
  EXPECT_FALSE(child->running());
  EXPECT_TRUE(ended(pid));

  // A parent that is killed outright: its helper is told and ends.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t parent = ::fork();
  // The forked child starts a helper, reports its pid (-1 if the start failed) through the pipe,
  // then pauses forever, so that only SIGKILL ends it.
  if (parent == 0) {
    std::string ignored;
    auto helper = platform::ChildProcess::start("/bin/sleep", {"600"}, log, ignored);
    const int helperPid = helper ? helper->pid() : -1;
    [[maybe_unused]] const auto written = ::write(report[1], &helperPid, sizeof helperPid);
    for (;;) ::pause();
  }
  int helperPid = -1;
  ASSERT_EQ(::read(report[0], &helperPid, sizeof helperPid), static_cast<ssize_t>(sizeof helperPid));
  // A positive pid shows that the helper really started inside the killed parent.
  ASSERT_GT(helperPid, 0);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  // The helper is never stopped by ChildProcess here. It must end only because its parent died.
  EXPECT_TRUE(ended(helperPid));
  ::close(report[0]);
  ::close(report[1]);
  fs::remove(log);
}

}  // namespace
}  // namespace tovrik::demo
