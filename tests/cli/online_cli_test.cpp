/*
 * Exercises the online and component commands against ScriptedHttpPeer, a local server fed replies
 * with reply() whose received requests the tests read back. For each test, OnlineCliTest points
 * XDG_DATA_HOME at a per-test folder, so component registration reads and writes only there.
 * online() builds the shared --server and --user words, and bodies() collects request bodies so
 * tests can check the XML sent. The tests cover sign-in, an optional download and sign-out, and
 * what each result code prints to stdout or stderr. They also check that usage errors open no
 * connection.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"
#include "tests/component/scripted_http_peer.h"
#include "fakes/test_folder.h"

namespace tovrik::cli {
namespace {

using testing::ScriptedHttpPeer;

using CliRun = testing::CliOutcome;

// Sign-in reply carrying session S-1, which the later sign-out request must echo.
constexpr char kSignedIn[] = "<msg typeid=\"3\"><sessionid>S-1</sessionid></msg>";
constexpr char kSignedOut[] = "<msg typeid=\"5\"/>";

// Builds a typeid 1 reply; the CLI prints its code and description separated by a space, as in "-3
// Account locked".
std::string statusReply(const std::string& code, const std::string& description) {
  return "<msg typeid=\"1\"><code>" + code + "</code><description>" + description + "</description></msg>";
}

// A scripted server and a data folder of our own (no registration entry of the user's is read).
class OnlineCliTest : public ::testing::Test {
 protected:
  // setenv overwrites any existing value; TearDown then unsets the variable rather than restoring
  // an earlier one.
  void SetUp() override {
    folder_ = testing::perTestFolder("tovrik-online-cli");
    std::filesystem::create_directories(folder_);
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder_);
  }

  // Default stdin answers the password prompt with secret1.
  CliRun run(std::vector<std::string> args, const std::string& input = "secret1\n") {
    return testing::runCliCapturing(args, input);
  }

  // The user ann&co contains &, so the sent XML shows escaping.
  std::vector<std::string> online(const std::string& sub, std::vector<std::string> rest = {}) {
    std::vector<std::string> args = {"online", sub, "--server", peer.url(), "--user", "ann&co"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }

  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& r : peer.requests()) out.push_back(ScriptedHttpPeer::bodyOf(r));
    return out;
  }

  std::filesystem::path folder_;
  ScriptedHttpPeer peer;
};

TEST_F(OnlineCliTest, SigninPrintsTheResultAndSignsOut) {
  peer.reply(kSignedIn);
  peer.reply(kSignedOut);
  // The password holds & and < and ends in CRLF; the first body shows both escaped and the line
  // ending dropped.
  const CliRun r = run(online("signin"), "p&ss<w0rd\r\n");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "0 Signin Success\n");
  EXPECT_EQ(r.err, "");
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("<login><user>ann&amp;co</user><pass>p&amp;ss&lt;w0rd</pass><provider>6</provider></login>"),
            std::string::npos)
      << sent[0];
  EXPECT_NE(sent[1].find("<sessionid>S-1</sessionid><logout/>"), std::string::npos) << sent[1];
}

// A failed sign-in prints its code on stdout, sends no sign-out (one request only) and never
// echoes the password to stderr.
TEST_F(OnlineCliTest, FailedSigninPrintsItsCodeAndDoesNotSignOut) {
  peer.reply(statusReply("-3", "Account locked"));
  const CliRun r = run(online("signin"));
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "-3 Account locked\n");
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(r.err.find("secret1"), std::string::npos);
}

TEST_F(OnlineCliTest, UnreachableServerIsATransportFailure) {
  // The port of a peer destroyed at the end of the inner block, whose listener is gone, so the
  // request cannot be sent and the CLI prints code -2.
  uint16_t port = 0;
  {
    ScriptedHttpPeer gone;
    port = gone.port();
  }
  const CliRun r = run({"online", "signin", "--server", "http://127.0.0.1:" + std::to_string(port) + "/z", "--user", "ann"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "-2 Failed to send HTTP Request\n");
}

TEST_F(OnlineCliTest, GetSaveAndGetRomWriteTheDownloadedBytes) {
  // The save reply is 1428 'A's, then AA, CRLF and ==. The 1428 characters give 1071 zero bytes
  // and the final AA== one more, 1072 in all, with the CRLF skipped. The rom reply's CRLF likewise
  // does not reach the written bytes.
  struct Case {
    const char* sub;
    const char* element;
    std::string binary;
    std::string bytes;
  };
  // A save download is a whole save file: here a header of zeros, which gives no data.
  const Case cases[] = {{"get-save", "<save>12</save>", std::string(357 * 4, 'A') + "AA\r\n==", std::string(1072, '\0')},
                        {"get-rom", "<rom>12</rom>", "Zm9v\r\nYmFy", "foobar"}};
  for (const Case& c : cases) {
    // Sign-in, download reply and sign-out are queued per case. Requests pile up across cases, so
    // only the last two bodies are checked.
    peer.reply(kSignedIn);
    peer.reply("<msg typeid=\"12\"><binary>" + c.binary + "</binary></msg>");
    peer.reply(kSignedOut);
    const auto target = folder_ / (std::string(c.sub) + ".bin");
    const CliRun r = run(online(c.sub, {"12", target.string()}));
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "");
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
    const auto sent = bodies();
    ASSERT_GE(sent.size(), 3u);
    // The request before sign-out carries the save or rom element with id 12.
    EXPECT_NE(sent[sent.size() - 2].find(c.element), std::string::npos);
    EXPECT_NE(sent.back().find("<logout/>"), std::string::npos);
  }
}

// A reply without binary prints code -9 on stderr, creates no target file and still signs out.
TEST_F(OnlineCliTest, FailedDownloadReportsOnStderrAndWritesNothing) {
  peer.reply(kSignedIn);
  peer.reply("<msg typeid=\"12\"><nobinary/></msg>");
  peer.reply(kSignedOut);
  const auto target = folder_ / "save.bin";
  const CliRun r = run(online("get-save", {"5", target.string()}));
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "-9 No binary data returned\n");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_NE(bodies().back().find("<logout/>"), std::string::npos);
}

// Before a download, a failed sign-in goes to stderr, unlike plain signin which prints to stdout,
// and no further request follows.
TEST_F(OnlineCliTest, FailedSigninBeforeADownloadReportsOnStderr) {
  peer.reply(statusReply("13", "Server busy"));
  const CliRun r = run(online("get-rom", {"1", (folder_ / "rom.bin").string()}));
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.err, "13 Server busy\n");
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(OnlineCliTest, UsageErrors) {
  // Missing --server or --user, a missing or non-numeric id, an unacceptable user name and unknown
  // subcommands are all usage errors. They are found before any connection, as the zero count
  // below shows.
  const std::vector<std::vector<std::string>> cases = {
      {"online"},
      {"online", "no-such-thing"},
      {"online", "signin", "--user", "ann"},
      {"online", "signin", "--server", "http://x/"},
      {"online", "get-save", "--server", "http://x/", "--user", "ann", "12"},
      {"online", "get-save", "--server", "http://x/", "--user", "ann", "twelve", "out"},
      {"online", "signin", "--server", "http://x/", "--user", "\xE2\x82\xAC\xE4\xB8\x80"},  // a CJK character
      {"component", "frobnicate"},
  };
  for (const auto& args : cases) {
    const CliRun r = run(args);
    EXPECT_EQ(r.status, kExitUsage) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_FALSE(r.err.empty()) << args.back();
  }
  EXPECT_EQ(peer.connections(), 0);
}

// register writes an entry whose first line is the library path it also prints; with no path
// given, that library is libVestrel.so.
TEST_F(OnlineCliTest, ComponentRegisterAndUnregisterTheEntry) {
  const auto entry = folder_ / "Kelvane" / "components" / "{DB2DF276-EC9C-457C-9CF3-CDB2154D7611}";
  const CliRun reg = run({"component", "register"});
  ASSERT_EQ(reg.status, kExitOk) << reg.err;
  std::ifstream in(entry);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(reg.out, line + "\n");
  EXPECT_EQ(std::filesystem::path(line).filename(), "libVestrel.so");

  // The registered library is the one used.
  peer.reply(kSignedIn);
  peer.reply(kSignedOut);
  EXPECT_EQ(run(online("signin")).out, "0 Signin Success\n");

  // unregister deletes the entry file.
  EXPECT_EQ(run({"component", "unregister"}).status, kExitOk);
  EXPECT_FALSE(std::filesystem::exists(entry));

  // An entry naming a library that is gone: the component cannot be created.
  const auto bogus = folder_ / "libGone.so";
  std::ofstream(bogus) << "x";
  // Registration succeeds while libGone.so exists; deleting it afterwards leaves an entry that
  // fails only when signin tries to create the component.
  ASSERT_EQ(run({"component", "register", bogus.string()}).status, kExitOk);
  std::filesystem::remove(bogus);
  const CliRun r = run(online("signin"));
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot create the online component"), std::string::npos) << r.err;
  // Registering a path that does not exist fails at once.
  EXPECT_EQ(run({"component", "register", (folder_ / "missing.so").string()}).status, kExitFailure);
}

}  // namespace
}  // namespace tovrik::cli
