// The online commands' new forms against a scripted server: the row numbers and ids of a search,
// the stored server and user that stand in for left-out options, and get-rom --decompress.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cheats/lz77_codec.h"
#include "cli/cli.h"
#include "platform/qt/qsettings_store.h"
#include "tests/cli/cli_test_support.h"
#include "tests/component/scripted_http_peer.h"
#include "fakes/test_folder.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedHttpPeer;
using Outcome = testing::CliOutcome;

constexpr char kSignedIn[] = "<msg typeid=\"3\"><sessionid>S-1</sessionid></msg>";
constexpr char kSignedOut[] = "<msg typeid=\"1\"><code>0</code><description>Signed out</description></msg>";
// Sign-in refused with code 3; used to show that a refused sign-in stores no settings.
constexpr char kRefused[] = "<msg typeid=\"1\"><code>3</code><description>Invalid user</description></msg>";
// Five rows numbered 0-4 like the other test's answer, but without CRLF or entities, so the
// `--ids` output is easy to read.
constexpr char kTwoGames[] =
    "<msg typeid=\"10\"><response>"
    "<game><title id=\"1\">Alpha Race</title><saves>"
    "<save id=\"11\"><name>A1</name><description>Line one</description></save>"
    "<save id=\"12\"><name>A2</name><description></description></save></saves></game>"
    "<game><title id=\"2\">Beta Quest</title><saves>"
    "<save id=\"21\"><name>B1</name><description>x</description></save></saves></game>"
    "</response></msg>";


class OnlineForms : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::perTestFolder("tovrik-online-forms");
    // Removes leftovers from an earlier run before the data folder is created.
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(folder);
  }

  // Prepends the data root and the fixture's settings file. The default stdin password is a
  // marker, so tests can check that it never lands in the settings file.
  Outcome run(std::vector<std::string> words, const std::string& input = "pw-from-stdin\n") {
    std::vector<std::string> args{"--data-root", (folder / "data").string(), "--settings", settings().string()};
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args, input);
  }
  fs::path settings() const { return folder / "settings.ini"; }
  // Opens the settings file afresh on each call; the tests expect "" for a key that was never
  // stored.
  std::string stored(const char* name) const { return platform::QSettingsStore(settings()).get(name); }
  std::vector<std::string> bodies(const ScriptedHttpPeer& peer) const {
    std::vector<std::string> out;
    for (const auto& r : peer.requests()) out.push_back(ScriptedHttpPeer::bodyOf(r));
    return out;
  }

  fs::path folder;
};

TEST_F(OnlineForms, SearchWithIdsGivesTheRowAndTheSaveIdOfEachResult) {
  ScriptedHttpPeer peer;
  peer.reply(kSignedIn);
  peer.reply(kTwoGames);
  peer.reply(kSignedOut);
  const Outcome r = run({"online", "search", "--server", peer.url(), "--user", "alice", "--ids"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  // Row numbers count titles and saves together. Title rows leave the id column empty, and saves
  // show their server id.
  EXPECT_EQ(r.out,
            "0\t\tT Alpha Race\n1\t11\tS A1\n  Line one\n2\t12\tS A2\n3\t\tT Beta Quest\n4\t21\tS B1\n  x\n");
}

// A sign-in that works stores the server and user given; left out, they are the stored ones, and
// without --user the stored password is used and stdin is not read.
TEST_F(OnlineForms, LeftOutServerAndUserAreTheStoredOnes) {
  ScriptedHttpPeer peer;
  peer.reply(kRefused);
  ASSERT_EQ(run({"online", "signin", "--server", peer.url(), "--user", "alice"}).status, kExitFailure);
  EXPECT_EQ(stored("ServerURL"), "") << "a refused sign-in stores nothing";
  EXPECT_EQ(stored("UserName"), "");
  // With nothing stored and no `--server` option, sign-in is a usage error whose message names the
  // missing key.
  const Outcome none = run({"online", "signin"});
  EXPECT_EQ(none.status, kExitUsage);
  EXPECT_NE(none.err.find("missing --server URL (no \"ServerURL\" is stored)"), std::string::npos) << none.err;

  for (const char* sub : {"signin", "search"}) {
    // Settings are deleted before each subcommand, so the stored values can only come from that
    // run.
    fs::remove(settings());
    SCOPED_TRACE(sub);
    ScriptedHttpPeer server;
    server.reply(kSignedIn);
    if (std::string(sub) == "search") server.reply(kTwoGames);
    server.reply(kSignedOut);
    ASSERT_EQ(run({"online", sub, "--server", server.url(), "--user", "alice"}).status, kExitOk);
    EXPECT_EQ(stored("ServerURL"), server.url());
    EXPECT_EQ(stored("UserName"), "alice");
    std::ifstream file(settings());
    const std::string text(std::istreambuf_iterator<char>(file), {});
    // The password read from stdin must not appear anywhere in the settings text.
    EXPECT_EQ(text.find("pw-from-stdin"), std::string::npos) << "no password in the settings";
  }

  ScriptedHttpPeer later;
  later.reply(kSignedIn);
  later.reply(kSignedOut);
  // Only the server URL is replaced; the user name stored by the last loop run stays.
  platform::QSettingsStore(settings()).put("ServerURL", later.url());
  // No kept password yet: the user must be given.
  const Outcome unkept = run({"online", "signin"});
  EXPECT_EQ(unkept.status, kExitUsage);
  EXPECT_NE(unkept.err.find("no password is kept for alice; give --user NAME and the password on stdin"),
            std::string::npos)
      << unkept.err;
  // An older copy's plain value is a kept password.
  platform::QSettingsStore(settings()).put("Password", "kept-secret");
  // With a kept password, stdin holds a marker that must not be used; the sign-in body must carry
  // the kept password instead.
  const Outcome r = run({"online", "signin"}, "must-not-be-read\n");
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "0 Signin Success\n");
  const auto sent = bodies(later);
  ASSERT_FALSE(sent.empty());
  // The sign-in request sends the stored user with the kept password.
  EXPECT_NE(sent[0].find("<user>alice</user><pass>kept-secret</pass>"), std::string::npos) << sent[0];
}

TEST_F(OnlineForms, GetRomGivesTheStreamOrWithDecompressTheImage) {
  std::vector<uint8_t> image(0x20000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ (i >> 7));
  std::vector<uint8_t> stream;
  ASSERT_TRUE(cheats::Lz77Codec::compress(image, stream));
  struct Case {
    std::vector<uint8_t> sent;
    bool decompress;
    int status;
    std::vector<uint8_t> written;  // empty: OUT not written
  } cases[] = {
      {stream, false, kExitOk, stream},
      {stream, true, kExitOk, image},
      {{1, 2, 3, 4, 5}, true, kExitFailure, {}},
      {std::vector<uint8_t>(stream.begin(), stream.begin() + 100), true, kExitFailure, {}},
  };
  for (const Case& c : cases) {
    ScriptedHttpPeer peer;
    peer.reply(kSignedIn);
    peer.reply("<msg typeid=\"12\"><binary>" + testing::base64Of(c.sent) + "</binary></msg>");
    peer.reply(kSignedOut);
    const fs::path out = folder / "rom.bin";
    // Removing OUT first makes the existence check reflect this case alone.
    fs::remove(out);
    std::vector<std::string> words{"online", "get-rom", "--server", peer.url(), "--user", "alice", "2", out.string()};
    if (c.decompress) words.push_back("--decompress");
    const Outcome r = run(words);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.written.empty()) {
      EXPECT_FALSE(fs::exists(out));
      EXPECT_NE(r.err.find("online get-rom: "), std::string::npos) << r.err;
      continue;
    }
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), c.written);
  }
}

// What the component hands back for a save must be a whole save file; text that is not base64
// is no download at all. Neither writes OUT.
TEST_F(OnlineForms, GetSaveRefusesWhatIsNotAWholeSaveFile) {
  // A 1072-byte header plus 512 data bytes; every header byte except the length is 0x5A.
  std::vector<uint8_t> save(1072 + 512, 0x5A);
  save[36] = 0x00;  // data length 512, little-endian
  save[37] = 0x02;
  save[38] = save[39] = 0;
  const struct {
    std::string binary;
    int status;
    std::string says;
  } cases[] = {
      {testing::base64Of(save), kExitOk, ""},
      {testing::base64Of({'f', 'o', 'o', 'b', 'a', 'r'}),  kExitFailure,
       "online get-save: save 12 is not a save file: 6 bytes, shorter than the 1072-byte save header; OUT was not "
       "written\n"},
      {testing::base64Of(std::vector<uint8_t>(save.begin(), save.end() - 100)), kExitFailure,
       "online get-save: save 12 is damaged: its header gives 512 bytes of save data, but 412 follow; OUT was not "
       "written\n"},
      {"this is not base64!", kExitFailure, "-8 Unable to decode binary data\n"},
  };
  for (const auto& c : cases) {
    ScriptedHttpPeer peer;
    peer.reply(kSignedIn);
    peer.reply("<msg typeid=\"12\"><binary>" + c.binary + "</binary></msg>");
    peer.reply(kSignedOut);
    const fs::path out = folder / "save.qbk";
    fs::remove(out);
    const Outcome r = run({"online", "get-save", "--server", peer.url(), "--user", "alice", "12", out.string()});
    EXPECT_EQ(r.status, c.status) << r.err;
    // stderr is compared exactly, so success must print nothing there.
    EXPECT_EQ(r.err, c.says);
    // OUT exists only when the command succeeded.
    EXPECT_EQ(fs::exists(out), c.status == kExitOk) << c.says;
  }
}

}  // namespace
}  // namespace tovrik::cli
