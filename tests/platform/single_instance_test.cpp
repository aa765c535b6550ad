// The single-instance channel over real local sockets: a second start hands its files to the
// listening one; a socket that is stale is taken over, one that is not ours is never used.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix/private_folder.h"
#include "platform/qt/qlocal_single_instance.h"
#include "platform/single_instance.h"

namespace tovrik::platform {
namespace {

using Paths = std::vector<std::filesystem::path>;
// A bound on the test's own waits, not a time being measured.
constexpr auto kTestWait = std::chrono::seconds(20);

// One QCoreApplication for the whole process, made on the first call. argc and argv are static
// because Qt keeps references to them for the application's lifetime.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "tovrik_platform_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Each test gets its own mkdtemp folder, private to its owner, as the runtime folder for the
// sockets.
class SingleInstanceChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    std::string pattern = (std::filesystem::temp_directory_path() / "runtime-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Hands `files` over from another thread, as a second process would, while this thread runs
  // the listening program's event loop.
  HandOver handOverWhileServing(const Paths& files, std::string& error) {
    // The second instance lives on another thread. `error` is shared by reference but is read only
    // after get() has waited for that thread.
    auto handed = std::async(std::launch::async, [&] {
      QLocalSingleInstance second(folder, "data root");
      return second.handOver(files, error);
    });
    const auto deadline = std::chrono::steady_clock::now() + kTestWait;
    // Polls every 5 ms, running Qt events so the listener can accept and read. kTestWait bounds a
    // handover that never finishes.
    while (handed.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
    }
    // One more pass runs the events that arrived with the end of the handover, so the callback has
    // been called.
    QCoreApplication::processEvents();
    return handed.get();
  }

  std::filesystem::path folder;
};

TEST_F(SingleInstanceChannel, ASecondStartHandsItsFilesToTheRunningOne) {
  QLocalSingleInstance running(folder, "data root");
  std::vector<Paths> received;
  std::string error;
  ASSERT_TRUE(running.listen([&](Paths files) { received.push_back(std::move(files)); }, error)) << error;
  // The socket carries no group or other permission bits.
  struct stat info {};
  ASSERT_EQ(stat(running.socketPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // The second path has a UTF-8 folder name, so the handover is checked to keep non-ASCII bytes
  // intact.
  const Paths files{"/home/u/Golden Sun.qbk", "/tmp/caf\xc3\xa9/cheats.fcd"};
  EXPECT_EQ(handOverWhileServing(files, error), HandOver::Taken) << error;
  EXPECT_EQ(handOverWhileServing({}, error), HandOver::Taken) << error;  // no files: the window comes up
  // One callback per handover, the empty one included.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], files);
  EXPECT_TRUE(received[1].empty());
}

TEST_F(SingleInstanceChannel, NothingRunsWithoutASocketOrWithAStaleOne) {
  QLocalSingleInstance second(folder, "data root");
  std::string error;
  // With no socket at all, nothing runs, and that is not an error.
  EXPECT_EQ(second.handOver({"/a.qbk"}, error), HandOver::NoneRuns);
  EXPECT_EQ(error, "");

  // A socket left by a program that was killed: bound, never listened on, never removed.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  // The stale socket is made at the exact path the instance would use.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts the path to fit sun_path and keeps it terminated.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", second.socketPath().c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  // Mode 0600 passes the permission check, so the socket is judged only on nobody listening.
  chmod(second.socketPath().c_str(), 0600);
  EXPECT_EQ(second.handOver({"/a.qbk"}, error), HandOver::NoneRuns);
  // A new listener takes over the stale socket's path.
  QLocalSingleInstance running(folder, "data root");
  EXPECT_TRUE(running.listen([](Paths) {}, error)) << error;
}

TEST_F(SingleInstanceChannel, WhatIsNotOurSocketIsNeitherUsedNorRemoved) {
  QLocalSingleInstance second(folder, "data root");
  std::string error;
  // A regular file is put where the socket belongs.
  std::ofstream(second.socketPath()) << "a file";
  EXPECT_EQ(second.handOver({"/a.qbk"}, error), HandOver::Failed);
  EXPECT_NE(error.find("is not a socket"), std::string::npos) << error;
  // listen refuses as well and leaves the file in place.
  EXPECT_FALSE(second.listen([](Paths) {}, error));
  EXPECT_TRUE(std::filesystem::is_regular_file(second.socketPath()));

  std::filesystem::remove(second.socketPath());
  QLocalSingleInstance running(folder, "data root");
  ASSERT_TRUE(running.listen([](Paths) {}, error)) << error;
  // Made writable by anyone, the socket is refused by handOver even though a listener is there.
  chmod(running.socketPath().c_str(), 0666);
  EXPECT_EQ(second.handOver({"/a.qbk"}, error), HandOver::Failed);
  EXPECT_NE(error.find("may be written to by other users"), std::string::npos) << error;
}

// The socket name comes from the data root, so programs on different data can share a runtime
// folder.
TEST_F(SingleInstanceChannel, ProgramsOnOtherDataListenSideBySide) {
  EXPECT_EQ(instanceSocketName(""), "tovrik-cbf29ce484222325.socket");  // FNV-1a's offset basis
  EXPECT_NE(instanceSocketName("/home/a/.local/share/Tovrik"), instanceSocketName("/home/b/.local/share/Tovrik"));
  QLocalSingleInstance one(folder, "/data/one"), two(folder, "/data/two");
  std::string error;
  EXPECT_TRUE(one.listen([](Paths) {}, error)) << error;
  EXPECT_TRUE(two.listen([](Paths) {}, error)) << error;
}

// From the cases: the bytes are NUL-ended absolute paths, and one more NUL closes the list.
TEST(HandOverBytes, AreReadOnlyWholeAndWithinTheirBounds) {
  Paths files;
  bool complete = false;
  const struct {
    std::string bytes;
    bool valid;
    bool whole;
    size_t count;
  } cases[] = {
      {std::string("/a\0/b c\0\0", 9), true, true, 2},
      {std::string("\0", 1), true, true, 0},
      {std::string("/a\0/b", 5), true, false, 1},        // still arriving
      {std::string("relative\0\0", 10), false, false, 0},  // the programs' folders differ
      {std::string("/a\0\0/b\0", 7), false, false, 1},   // nothing after the end mark
  };
  for (const auto& c : cases) {
    // Every case checks both the return value and the `complete` flag.
    EXPECT_EQ(decodeHandOver(c.bytes, files, complete), c.valid) << c.bytes;
    EXPECT_EQ(complete, c.whole) << c.bytes;
    // The file count is checked only for valid input.
    if (c.valid) {
      EXPECT_EQ(files.size(), c.count) << c.bytes;
    }
  }
  // kMostHandedFiles paths are accepted and one more is refused. Input longer than
  // kMostHandedBytes is refused without waiting for an end mark.
  Paths many(kMostHandedFiles + 1, "/x");
  EXPECT_FALSE(decodeHandOver(encodeHandOver(many), files, complete));
  Paths most(kMostHandedFiles, "/x");
  EXPECT_TRUE(decodeHandOver(encodeHandOver(most), files, complete));
  EXPECT_TRUE(complete);
  EXPECT_FALSE(decodeHandOver(std::string(kMostHandedBytes + 1, '/'), files, complete));
}

// A private XDG_RUNTIME_DIR is used as it is. An open one is replaced by a folder of the program's
// own.
TEST(PrivateRuntimeFolder, IsTheRuntimeFolderWhenPrivateAndAFolderOfOurOwnOtherwise) {
  std::string pattern = (std::filesystem::temp_directory_path() / "xdg-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path runtime = pattern;
  // The caller's XDG_RUNTIME_DIR is saved here and put back at the end.
  const char* kept = std::getenv("XDG_RUNTIME_DIR");
  const std::string keptValue = kept ? kept : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::filesystem::path found;
  std::string error;
  // mkdtemp made the folder 0700, so it counts as private and is returned as it is.
  ASSERT_TRUE(privateRuntimeFolder(found, error)) << error;
  EXPECT_EQ(found, runtime);

  // Opened to others, the runtime folder is passed over for tovrik-<euid>, created with mode 0700.
  chmod(runtime.c_str(), 0755);
  ASSERT_TRUE(privateRuntimeFolder(found, error)) << error;
  EXPECT_EQ(found.filename(), "tovrik-" + std::to_string(geteuid()));
  struct stat info {};
  // lstat, so a symbolic link in its place would be seen as one and not followed.
  ASSERT_EQ(lstat(found.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The opened folder is reported with a reason.
  EXPECT_FALSE(isPrivateFolder(runtime, error));
  EXPECT_NE(error.find("is open to other users"), std::string::npos) << error;

  // Restores the variable, or unsets it if it was not set before.
  if (kept) {
    setenv("XDG_RUNTIME_DIR", keptValue.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace tovrik::platform
