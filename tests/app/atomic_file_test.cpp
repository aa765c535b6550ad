/*
 * Exercises the atomic file writer, the matcher for its temporary-file names, the sweep that
 * deletes leftover temporaries, and the size-limited readers of regular files. Each fixture test
 * gets an empty folder. `put` writes a file with a chosen modification time, so the sweep's age
 * rule can be tested on both sides of its threshold. `goneProcess` supplies the id of a child that
 * has already exited and been reaped. A temporary that carries that id therefore names a writer
 * that is no longer running.
 */
#include "app/atomic_file.h"
#include "fakes/test_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tovrik::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TemporaryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testing::perTestFolder("tovrik-atomic");
    // Leftovers from an earlier run of the same test are removed first, so `names()` sees only
    // what this test makes.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // Opens in binary mode so the bytes land exactly as given.
  void put(const std::string& name, std::string_view text, fs::file_time_type changed) const {
    std::FILE* f = std::fopen((root / name).c_str(), "wb");
    // An ASSERT inside a void helper returns from `put` only, not from the calling test.
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // The time is set after the file is closed, because the write itself would move the
    // modification time forward again.
    fs::last_write_time(root / name, changed);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(root)) out.push_back(entry.path().filename().string());
    // Sorted so the expected lists do not depend on the order the directory is listed in.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The id of a process that has ended: a writer that was killed.
  static pid_t goneProcess() {
    const pid_t child = ::fork();
    // The child leaves at once through `_exit`, so none of the parent's exit handlers or test
    // machinery run twice.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // After `waitpid` has reaped the child, no running process has this id unless the system hands
    // it out again.
    return child;
  }

  fs::path root;
};

// A view over the string's bytes, not a copy, so the string must outlive the span; literals always
// do.
std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Accepted forms, as the table shows: a dot, the target name, `.tmp-`, a decimal process id, a
// dash and exactly 16 lower-case hex digits; or, with no dot and no id, the target name, `.tmp-`
// and the 16 digits.
TEST(TemporaryFileName, MatchesOnlyTheWritersOwnPattern) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".Before_Gym.qbk.tmp-4242-0123456789abcdef", true},
      {".pccheats.fcd.tmp-1-ffffffffffffffff", true},
      {"Before_Gym.qbk.tmp-0123456789abcdef", true},  // the form earlier versions left behind
      {"Before_Gym.qbk", false},
      {".Before_Gym.qbk", false},
      {"notes.tmp", false},
      {".x.tmp-4242-0123456789abcde", false},    // 15 digits
      {".x.tmp-4242-0123456789ABCDEF", false},   // the writer writes lower case
      {".x.tmp-42a2-0123456789abcdef", false},   // not a process id
      {".x.tmp--0123456789abcdef", false},
      {"x.tmp-4242-0123456789abcdef", false},    // a process id without the hiding dot
      {"..tmp-4242-0123456789abcdef", false},    // no target name
      {".tmp-0123456789abcdef", false},
      {"$$$.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST_F(TemporaryFiles, AWriteLeavesOnlyItsTargetAndAFailedOneNothing) {
  ASSERT_TRUE(writeFileAtomically(root / "pccheats.fcd", bytesOf("old")));
  ASSERT_TRUE(writeFileAtomically(root / "pccheats.fcd", bytesOf("new")));
  fs::create_directory(root / "folder");
  // The target is a directory, so the final rename cannot replace it. The temporary written before
  // the rename must still be deleted, as `names()` checks.
  EXPECT_FALSE(writeFileAtomically(root / "folder", bytesOf("x")));  // the rename fails
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "pccheats.fcd"}));
}

// A writer killed before its rename leaves its hidden file; the next write into the folder
// removes it, and the user's files stay.
TEST_F(TemporaryFiles, TheNextWriteRemovesWhatAKilledWriterLeft) {
  const auto now = fs::file_time_type::clock::now();
  // Naming the reaped child's id makes this temporary removable even though its time is `now`.
  const std::string left = ".A.qbk.tmp-" + std::to_string(goneProcess()) + "-0123456789abcdef";
  put(left, "half a save", now);
  // These two files are 48 hours old but do not match the temporary pattern, so age alone never
  // removes them.
  put("A.qbk", "the user's save", now - 48h);
  put("notes.tmp", "the user's notes", now - 48h);
  // The sweep runs as part of a write into the same folder; no separate call is made.
  ASSERT_TRUE(writeFileAtomically(root / "B.qbk", bytesOf("another save")));
  EXPECT_EQ(names(), (std::vector<std::string>{"A.qbk", "B.qbk", "notes.tmp"}));
}

// The table encodes these rules. A held lock always protects a file. An unheld file whose writer
// is gone goes at once. A file whose id is live goes only after `kStaleTemporaryAge`, since the id
// may belong to a new process. The form without an id is judged by age alone, checked one minute
// either side of the limit.
TEST_F(TemporaryFiles, OnlyFilesOfGoneOrLongIdleWritersThatNobodyHoldsAreRemoved) {
  const auto now = fs::file_time_type::clock::now();
  const std::string self = std::to_string(::getpid());
  const std::string gone = std::to_string(goneProcess());
  const struct {
    std::string name;
    fs::file_time_type changed;
    bool locked;  // a live writer holds it
    bool removed;
  } cases[] = {
      {".a.tmp-" + gone + "-0000000000000001", now, false, true},
      {".b.tmp-" + gone + "-0000000000000002", now, true, false},
      {".c.tmp-" + self + "-0000000000000003", now, false, false},  // a live writer about to lock it
      {".d.tmp-" + self + "-0000000000000004", now - kStaleTemporaryAge - 1min, false, true},  // id used again
      {".e.tmp-" + self + "-0000000000000005", now - kStaleTemporaryAge - 1min, true, false},
      {"f.qbk.tmp-0000000000000006", now - kStaleTemporaryAge - 1min, false, true},
      {"g.qbk.tmp-0000000000000007", now - kStaleTemporaryAge + 1min, false, false},
      {"h.qbk", now - 1000h, false, false},
  };
  std::vector<int> held;
  for (const auto& c : cases) {
    put(c.name, "x", c.changed);
    if (c.locked) {
      // `flock` locks belong to the open file description. A lock held through this descriptor
      // therefore conflicts with any other open of the file, even one made in this same process.
      const int fd = ::open((root / c.name).c_str(), O_RDONLY);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
  }
  // `now` is passed in so ages are measured against the same instant the files were stamped with.
  removeStaleTemporaries(root, now);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(root / c.name), c.removed) << c.name;
  // Closing the descriptors releases their locks.
  for (int fd : held) ::close(fd);
}

TEST_F(TemporaryFiles, ReadersTakeRegularFilesUpToTheirLimit) {
  put("four", "1234", fs::file_time_type::clock::now());
  fs::create_directory(root / "folder");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  const struct {
    fs::path path;
    uint64_t limit;
    bool read;
    std::string reason;
  } cases[] = {
      {root / "four", 4, true, ""},
      {root / "four", 3, false, (root / "four").string() + " is larger than 3 bytes"},
      {root / "folder", 100, false, (root / "folder").string() + " is a folder, not a regular file"},
      {root / "fifo", 100, false, (root / "fifo").string() + " is not a regular file"},  // no writer: no wait
      {"/dev/zero", kDefaultReadLimit, false, "/dev/zero is not a regular file"},
      {root / "absent", 100, false, "cannot open " + (root / "absent").string()},
  };
  for (const auto& c : cases) {
    // Brace initialisation makes a vector holding one byte of value 9. The size checks then show
    // that a failure empties the buffer and a success replaces its contents.
    std::vector<uint8_t> bytes{9};
    std::string error;
    EXPECT_EQ(readWholeFile(c.path, bytes, &error, c.limit), c.read) << c.path;
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(bytes.size(), c.read ? 4u : 0u) << c.path;
    uint64_t size = 0;
    // The size query ignores the limit. It succeeds for the 4-byte file both when that file is
    // read and when it is refused as too large (limit 3 < 4). It fails for the folder, the FIFO,
    // the device and the absent path.
    const bool regular = c.read || c.limit < 4;
    EXPECT_EQ(regularFileSize(c.path, size, &error), regular) << c.path;
    EXPECT_EQ(size, regular ? 4u : 0u) << c.path;
  }
}

TEST_F(TemporaryFiles, AWriteReplacesOnlyARegularFileOrNothing) {
  put("old", "1234", fs::file_time_type::clock::now());
  fs::create_directory(root / "folder");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  const struct {
    fs::path target;
    bool written;
    std::string reason;
  } cases[] = {
      {root / "old", true, ""},
      {root / "new", true, ""},
      {root / "fifo", false, (root / "fifo").string() + " is not a regular file"},
      {"/dev/null", false, "/dev/null is not a regular file"},
      {root / "folder", false, (root / "folder").string() + " is a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    std::string error;
    // `replaceableTarget` must give the same verdict and message as the write, so a caller can
    // check before writing.
    EXPECT_EQ(replaceableTarget(c.target, &error), c.written) << c.target;
    EXPECT_EQ(error, c.reason);
    // Cleared so the next comparison sees only the write's own message.
    error.clear();
    EXPECT_EQ(writeFileAtomically(c.target, bytesOf("new bytes"), &error), c.written) << c.target;
    EXPECT_EQ(error, c.reason);
  }
  struct stat info {};
  ASSERT_EQ(::stat((root / "fifo").c_str(), &info), 0);
  // The FIFO was not renamed over; a failed write leaves the target untouched.
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "folder", "new", "old"})) << "no temporary file left";
}

}  // namespace
}  // namespace tovrik::app
