// The online panel's commands on the command line: the query text, and a search, a save
// download and the update check against a scripted server.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cheats/cheat_image.h"
#include "cheats/lz77_codec.h"
#include "cli/cli.h"
#include "saves/save_file.h"
#include "sim/cartridge_state.h"
#include "tests/cli/cli_test_support.h"
#include "tests/component/scripted_http_peer.h"
#include "fakes/test_folder.h"

namespace tovrik::cli {
namespace {

using testing::ScriptedHttpPeer;

// The password that `run` feeds on stdin by default. Tests search stderr and every file under the
// test folder for it, so it must be text that cannot turn up by chance.
constexpr char kPassword[] = "hunter2-secret";
// Scripted answer to the sign-in request. It is queued first whenever a command is expected to
// reach the server.
constexpr char kSignedIn[] = "<msg typeid=\"3\"><sessionid>S-1</sessionid></msg>";
// Scripted answer to the closing logout request. It is queued last so the peer has a reply for
// every request a command sends.
constexpr char kSignedOut[] = "<msg typeid=\"1\"><code>0</code><description>Signed out</description></msg>";

// Result of one in-process CLI run: the exit status plus everything written to stdout and stderr.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Wraps raw bytes as base64 inside a typeid 12 message. Every scripted download reply in this file
// takes this form.
std::string binaryReply(const std::vector<uint8_t>& bytes) {
  return "<msg typeid=\"12\"><binary>" + testing::base64Of(bytes) + "</binary></msg>";
}

// Builds a minimal save file: a 1072-byte zeroed header, the title at offset 12, the data length
// at offset 36, then `length` bytes of `fill`. For example, length 512 gives header bytes 36..39 =
// 00 02 00 00 and a file of 1584 bytes.
std::vector<uint8_t> saveFile(const std::string& title, size_t length, uint8_t fill) {
  std::vector<uint8_t> file(1072 + length, fill);
  // The vector starts as all `fill`; clearing only the header range leaves `fill` in the data part
  // alone.
  std::fill(file.begin(), file.begin() + 1072, uint8_t{0});
  std::copy(title.begin(), title.end(), file.begin() + 12);
  // Byte i takes bits 8i..8i+7 of the length, so the value is stored lowest byte first.
  for (int i = 0; i < 4; ++i) file[36 + i] = static_cast<uint8_t>(length >> (8 * i));
  return file;
}

// A save file of the given save type and game identifier.
std::vector<uint8_t> consoleSave(uint32_t type, uint16_t gameId, const std::vector<uint8_t>& data) {
  // Starts from the plain layout with zero fill, then overwrites the data part and stamps the
  // marker, game id and save type into the header.
  std::vector<uint8_t> file = saveFile("METROID FUSN", data.size(), 0);
  std::copy(data.begin(), data.end(), file.begin() + 1072);
  std::memcpy(file.data(), "ADVSAVEG", 8);
  // The game id is stored low byte first at offsets 8 and 9: 0x4D46 becomes 0x46 then 0x4D.
  file[8] = static_cast<uint8_t>(gameId);
  file[9] = static_cast<uint8_t>(gameId >> 8);
  // Only the low byte of the type is stored.
  file[28] = static_cast<uint8_t>(type);
  return file;
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, because the
// stream then reads nothing.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A search answer with five rows, numbered 0-4 in document order: 0 is the title Alpha Race, 1 and
// 2 are its saves, 3 is the title Beta Quest, 4 is its save B&1 with id 21. The CRLF description
// and the `&amp;` entity exercise line splitting and unescaping.
constexpr char kTwoGames[] =
    "<msg typeid=\"10\"><response>"
    "<game><title id=\"1\">Alpha Race</title><saves>"
    "<save id=\"11\"><name>A1</name><description>Line one\r\nLine two</description></save>"
    "<save id=\"12\"><name>A2</name><description></description></save></saves></game>"
    "<game><title id=\"2\">Beta Quest</title><saves>"
    "<save id=\"21\"><name>B&amp;1</name><description>x</description></save></saves></game>"
    "</response></msg>";

// A scripted server, a data root and a settings file of our own; no secret service reachable.
class OnlineClientCliTest : public ::testing::Test {
 protected:
  // Points XDG_DATA_HOME inside the per-test folder, so anything written there is removed with the
  // folder. Points the session bus at a socket path that is never created.
  void SetUp() override {
    folder_ = testing::perTestFolder("tovrik-online-client-cli");
    std::filesystem::create_directories(folder_ / "data");
    ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
    // Records the caller's bus address, or its absence, so TearDown can put the environment back
    // exactly.
    const char* bus = ::getenv("DBUS_SESSION_BUS_ADDRESS");
    savedBus_ = bus ? std::optional<std::string>(bus) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder_ / "no-bus").string()).c_str(), 1);
  }
  // XDG_DATA_HOME is only unset, not restored. The bus address goes back to its recorded state
  // before the folder is removed.
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    if (savedBus_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::filesystem::remove_all(folder_);
  }

  // Calls runCli in-process with string streams. The default input supplies the password that
  // online commands read from stdin; tests pass "" where no password should be needed.
  CliRun run(std::vector<std::string> args, const std::string& input = std::string(kPassword) + "\n") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = runCli(args, in, out, err);
    return {status, out.str(), err.str()};
  }

  // Global options (data root, settings file, optional `--yes`) are placed before the `online`
  // subcommand, then the fixture peer's URL and the test user. Tests that use their own server
  // swap the URL with std::replace, which works because the URL is a whole element of the list.
  std::vector<std::string> online(const std::string& sub, std::vector<std::string> rest = {}, bool yes = false) {
    std::vector<std::string> args = {"--data-root", (folder_ / "data").string(), "--settings",
                                     (folder_ / "settings.ini").string()};
    if (yes) args.push_back("--yes");
    args.insert(args.end(), {"online", sub, "--server", peer.url(), "--user", "alice"});
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }

  // Every file below the test's folder holding `needle`.
  std::vector<std::string> filesHolding(const std::string& needle) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (!entry.is_regular_file()) continue;
      const std::vector<uint8_t> bytes = readFile(entry.path());
      if (std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end()) {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }

  // Request bodies in the order the peer received them: index 0 is sign-in, then the search, any
  // downloads, and finally the logout.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& r : peer.requests()) out.push_back(ScriptedHttpPeer::bodyOf(r));
    return out;
  }

  std::filesystem::path folder_;
  std::optional<std::string> savedBus_;
  // Replies queued on this peer are consumed in request order, so each test queues them in the
  // order the command will send requests.
  ScriptedHttpPeer peer;
};

TEST_F(OnlineClientCliTest, QueryPrintsTheSearchDocument) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Common prefix of every query document. Only region, date and the save/rom element vary between
  // cases.
  const std::string head = "<?xml version=\"1.0\"?><search caseSensitive=\"false\" match=\"contains\"><platform>GBA</platform>";
  const std::string date = "<date><to>2003-10-01T14:05:00</to></date>";
  // The cases pin the defaults and escaping. Without `--region`, a save search uses "non" and a
  // `--roms` search uses "us". The date 10/01/03 14:05:00 is read as month/day/year and becomes
  // 2003-10-01T14:05:00. `&`, `<` and `>` in the title are escaped while the UTF-8 bytes pass
  // through unchanged.
  const Case cases[] = {
      {{"--title", "Kart Race", "--region", "uk", "--date", "10/01/03 14:05:00"},
       head + "<region>uk</region>" + date + "<save><title>Kart Race</title></save></search>\n"},
      {{"--date", "10/01/03 14:05:00"}, head + "<region>non</region>" + date + "<save></save></search>\n"},
      {{"--date", "10/01/03 14:05:00", "--roms"}, head + "<region>us</region>" + date + "<rom></rom></search>\n"},
      {{"--title", "R&D <\xC3\xA9>", "--region", "jap", "--date", "10/01/03 14:05:00", "--roms"},
       head + "<region>jap</region>" + date + "<rom><title>R&amp;D &lt;\xC3\xA9&gt;</title></rom></search>\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"online", "query"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Empty stdin, because a query needs no password.
    const CliRun r = run(args, "");
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
  // `query` only prints the document and never contacts the server.
  EXPECT_TRUE(peer.requests().empty());
  // Without `--date` the current time is used, so only the element shape and seconds rendered as
  // 00 are checked.
  const CliRun now = run({"online", "query"}, "");
  EXPECT_NE(now.out.find("<date><to>"), std::string::npos);
  EXPECT_NE(now.out.find(":00</to>"), std::string::npos);
}

TEST_F(OnlineClientCliTest, UsageErrors) {
  // The cases are: an unaccepted region, a stray positional word, a search with no server given or
  // stored, a download naming neither destination, one naming both, a row that is not a number,
  // and `--firmware-out` with no value. Port 1 is never contacted because each case fails as a
  // usage error first.
  const std::vector<std::vector<std::string>> cases = {
      {"online", "query", "--region", "eu"},
      {"online", "query", "extra"},
      {"online", "search", "--user", "alice"},
      {"online", "download-save", "--server", "http://127.0.0.1:1/z", "--user", "a", "1"},
      {"online", "download-save", "--server", "http://127.0.0.1:1/z", "--user", "a", "--to-pc", "--to-cartridge", "1"},
      {"online", "download-save", "--server", "http://127.0.0.1:1/z", "--user", "a", "--to-pc", "one"},
      {"online", "update", "--server", "http://127.0.0.1:1/z", "--user", "a", "--firmware-out"},
  };
  for (const auto& args : cases) {
    const CliRun r = run(args);
    // args[1] is the subcommand, printed to identify a failing case.
    EXPECT_EQ(r.status, kExitUsage) << args[1] << " " << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(OnlineClientCliTest, SearchPrintsTheResultsRowsWithTheirDescriptions) {
  peer.reply(kSignedIn);
  peer.reply(kTwoGames);
  peer.reply(kSignedOut);
  // Replies queued: sign-in, results, sign-out. `--title` and `--region` must appear in the search
  // request body.
  const CliRun r = run(online("search", {"--title", "a", "--region", "us"}));
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // Title rows print as "T name" and saves as "S name". Each description line is indented two
  // spaces, CRLF splits into separate lines, `&amp;` is decoded, and an empty description prints
  // no line.
  EXPECT_EQ(r.out,
            "T Alpha Race\nS A1\n  Line one\n  Line two\nS A2\nT Beta Quest\nS B&1\n  x\n");
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[1].find("<sync><search caseSensitive=\"false\" match=\"contains\"><platform>GBA</platform>"
                         "<region>us</region><date><to>"),
            std::string::npos)
      << sent[1];
  EXPECT_NE(sent[1].find("<save><title>a</title></save></search></sync>"), std::string::npos) << sent[1];
  EXPECT_NE(sent[2].find("<logout/>"), std::string::npos);
  // The password must not be echoed on stderr nor stored in any file the command wrote.
  EXPECT_EQ(r.err.find(kPassword), std::string::npos);
  EXPECT_TRUE(filesHolding(kPassword).empty());
}

// A large answer is printed in one pass over its rows: 20,000 rows take moments, not minutes.
TEST_F(OnlineClientCliTest, SearchPrintsTwentyThousandRowsInOnePass) {
  constexpr int kGames = 1000;
  // 1000 games of 19 saves give 1000 × 20 = 20,000 rows.
  constexpr int kSavesPerGame = 19;
  std::string reply = "<msg typeid=\"10\"><response>";
  for (int g = 0; g < kGames; ++g) {
    reply += "<game><title id=\"" + std::to_string(g) + "\">Game " + std::to_string(g) + "</title><saves>";
    for (int s = 0; s < kSavesPerGame; ++s) {
      const std::string id = std::to_string(g * 100 + s);
      reply += "<save id=\"" + id + "\"><name>Save " + id + "</name><description>d" + id + "</description></save>";
    }
    reply += "</saves></game>";
  }
  reply += "</response></msg>";
  peer.reply(kSignedIn);
  peer.reply(reply);
  peer.reply(kSignedOut);
  const CliRun r = run(online("search", {"--ids"}));
  ASSERT_EQ(r.status, kExitOk) << r.err;
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Each game prints one title line, and each save prints a row line and a description line: 1000
  // × (1 + 2 × 19) = 39,000 lines.
  ASSERT_EQ(lines.size(), size_t{kGames} * (1 + 2 * kSavesPerGame));
  // With `--ids` each row line is "row<TAB>id<TAB>text", and title rows leave the id empty.
  EXPECT_EQ(lines[0], "0\t\tT Game 0");
  EXPECT_EQ(lines[1], "1\t0\tS Save 0");
  EXPECT_EQ(lines[2], "  d0");
  // The last save is row 19,999; its id is g × 100 + s = 999 × 100 + 18 = 99918.
  EXPECT_EQ(lines[lines.size() - 2], "19999\t99918\tS Save 99918");
  EXPECT_EQ(lines.back(), "  d99918");
}

// A server that nests its answer 200,000 levels deep gets a failed search, not a crash.
TEST_F(OnlineClientCliTest, SearchAnswerNestedTooDeeplyFails) {
  std::string reply = "<msg typeid=\"10\"><response>";
  // 200,000 nested elements; the command must fail with nothing on stdout.
  for (int i = 0; i < 200000; ++i) reply += "<a>";
  for (int i = 0; i < 200000; ++i) reply += "</a>";
  reply += "</response></msg>";
  peer.reply(kSignedIn);
  peer.reply(reply);
  peer.reply(kSignedOut);
  const CliRun r = run(online("search"));
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Internet Search\tFailed"), std::string::npos) << r.err;
}

TEST_F(OnlineClientCliTest, SignInFailureShowsTheLoginErrorWithItsCode) {
  // Sign-in refused with code 13. The message shows the code padded to four digits.
  peer.reply("<msg typeid=\"1\"><code>13</code><description>Server busy</description></msg>");
  const CliRun r = run(online("search"));
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("If the problem persists, contact product support quoting < 0013 >"), std::string::npos)
      << r.err;
  // Exactly one request: after a refused sign-in there is no search and no logout.
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(OnlineClientCliTest, FailedSearchSaysSo) {
  peer.reply(kSignedIn);
  // The search is answered with a typeid 1 error message instead of results, so the command fails
  // with nothing printed.
  peer.reply("<msg typeid=\"1\"><code>4</code><description>Not signed in</description></msg>");
  peer.reply(kSignedOut);
  const CliRun r = run(online("search"));
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Internet Search\tFailed"), std::string::npos) << r.err;
}

TEST_F(OnlineClientCliTest, DownloadSaveStoresTheRowsSaveInTheSaveLibrary) {
  const std::vector<uint8_t> file = saveFile("BETA QUEST", 512, 0x77);
  peer.reply(kSignedIn);
  peer.reply(kTwoGames);
  peer.reply(binaryReply(file));
  peer.reply(kSignedOut);
  // Row 4 is the save B&1; `true` adds `--yes` so no confirmation is asked.
  const CliRun r = run(online("download-save", {"4", "--to-pc"}, true));
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // The group folder comes from the downloaded file's own header title ("BETA QUEST" with the
  // space turned into an underscore), not the search title. The file name is the save's name from
  // the results.
  const std::filesystem::path stored = folder_ / "data" / "saves" / "BETA_QUEST" / "B&1.qbk";
  EXPECT_EQ(r.out, stored.string() + "\n");
  EXPECT_EQ(readFile(stored), file);
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 4u);
  // The download request names save id 21, the id behind row 4.
  EXPECT_NE(sent[2].find("<request><save>21</save></request>"), std::string::npos) << sent[2];
  EXPECT_TRUE(filesHolding(kPassword).empty());
}

TEST_F(OnlineClientCliTest, DownloadSaveRefusals) {
  struct Case {
    const char* what;
    std::string row;
    bool yes;
    size_t requests;  // sign-in, search, (download), sign-out
    const char* message;
  };
  const Case cases[] = {
      {"a title row", "3", true, 3, "results row 3 is a game title, not a save"},
      {"past the last row", "9", true, 3, "there is no results row 9 (the search found 5)"},
      {"the question answered Cancel", "1", false, 3, "Copy Savegame: Are you sure?"},
  };
  for (const Case& c : cases) {
    // A fresh server per case keeps request counts from adding up across cases.
    ScriptedHttpPeer server;
    server.reply(kSignedIn);
    server.reply(kTwoGames);
    server.reply(kSignedOut);
    std::vector<std::string> args = online("download-save", {c.row, "--to-pc"}, c.yes);
    std::replace(args.begin(), args.end(), peer.url(), server.url());
    const CliRun r = run(args);
    EXPECT_EQ(r.status, kExitFailure) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(server.requests().size(), c.requests) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "data" / "saves" / "Alpha_Race")) << c.what;
  }
}

TEST_F(OnlineClientCliTest, DownloadSaveIntoTheConsole) {
  // A virtual cartridge whose inserted game has id 0x4D46, save type 4 and 8192 zero bytes of save
  // data.
  const std::filesystem::path cartridge = folder_ / "cart";
  std::filesystem::create_directories(cartridge);
  sim::CartridgeState state = sim::CartridgeState::makeDefault();
  state.game.title = "METROID FUSN";
  state.game.id = 0x4D46;
  state.game.saveType = 4;
  state.game.saveData.assign(8192, 0x00);
  std::string error;
  ASSERT_TRUE(sim::storeCartridgeFolder(cartridge, state, error)) << error;
  // Reloads the cartridge folder on each call, so each check sees what the command actually
  // stored.
  auto consoleData = [&] {
    sim::CartridgeState now;
    std::string why;
    EXPECT_TRUE(sim::loadCartridgeFolder(cartridge, now, why)) << why;
    return now.game.saveData;
  };
  struct Case {
    const char* what;
    uint16_t gameId;
    int status;
    bool written;
  };
  const Case cases[] = {
      {"the inserted game's save", 0x4D46, kExitOk, true},
      {"another game's save", 0x1234, kExitFailure, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(8192);
    // Adding gameId makes each case's data differ from the other case and from the zero-filled
    // starting save.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + c.gameId);
    const std::vector<uint8_t> before = consoleData();
    ScriptedHttpPeer server;
    server.reply(kSignedIn);
    server.reply(kTwoGames);
    // The downloaded file carries save type 4 and the case's game id. Only a save whose id matches
    // the inserted game is written; the other case must leave the cartridge as it was.
    server.reply(binaryReply(consoleSave(4, c.gameId, data)));
    server.reply(kSignedOut);
    // `--virtual-cartridge` is a global option, so it goes before the words built by `online`.
    std::vector<std::string> args = {"--virtual-cartridge", cartridge.string()};
    for (const std::string& word : online("download-save", {"1", "--to-cartridge"}, true)) args.push_back(word);
    std::replace(args.begin(), args.end(), peer.url(), server.url());
    const CliRun r = run(args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(consoleData(), c.written ? data : before) << c.what;
    if (!c.written) {
      EXPECT_NE(r.err.find("Error: Error transferring savegame"), std::string::npos) << r.err;
    }
    // Four requests even when the write is refused: the download happened before the id check, and
    // the logout still follows.
    EXPECT_EQ(server.requests().size(), 4u) << c.what;
  }
}

TEST_F(OnlineClientCliTest, DownloadSaveIntoTheConsoleKeepsTheSaveItReplaces) {
  const std::filesystem::path cartridge = folder_ / "cart";
  std::filesystem::create_directories(cartridge);
  std::vector<uint8_t> old(8192);
  // The old save's pattern differs from the 0x42 download, so the kept copy can be told apart.
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 3 + 1);
  auto consoleData = [&] {
    sim::CartridgeState now;
    std::string why;
    EXPECT_TRUE(sim::loadCartridgeFolder(cartridge, now, why)) << why;
    return now.game.saveData;
  };
  const std::filesystem::path group = folder_ / "data" / "saves" / "METROID_FUSN";
  struct Case {
    const char* what;
    bool refused;  // sim fault refuse: the save information query before the write is refused
    int status;
    bool written;
  };
  const Case cases[] = {
      {"kept first", false, kExitOk, true},
      {"the query refused", true, kExitFailure, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the save library per case means the kept files counted below come from this run
    // alone.
    std::filesystem::remove_all(folder_ / "data" / "saves");
    sim::CartridgeState state = sim::CartridgeState::makeDefault();
    // The cartridge is restored with the old save each time, because the first case overwrites it.
    state.game = {"METROID FUSN", 0x4D46, 4, 0, old};
    std::string error;
    ASSERT_TRUE(sim::storeCartridgeFolder(cartridge, state, error)) << error;
    if (c.refused) {
      // A separate CLI run arms the refusal in the simulated cartridge before the download is
      // attempted.
      ASSERT_EQ(run({"--virtual-cartridge", cartridge.string(), "sim", "fault", "refuse"}).status, kExitOk);
    }
    std::vector<uint8_t> data(8192, 0x42);
    ScriptedHttpPeer server;
    server.reply(kSignedIn);
    server.reply(kTwoGames);
    server.reply(binaryReply(consoleSave(4, 0x4D46, data)));
    server.reply(kSignedOut);
    std::vector<std::string> args = {"--virtual-cartridge", cartridge.string()};
    for (const std::string& word : online("download-save", {"1", "--to-cartridge"}, true)) args.push_back(word);
    std::replace(args.begin(), args.end(), peer.url(), server.url());
    const CliRun r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(consoleData(), c.written ? data : old);
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    // The error_code overload turns a group folder that was never created into an empty list
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(group, ec)) kept.push_back(entry.path());
    // When the refused query prevents keeping the old save, nothing is written and no backup
    // exists.
    if (!c.written) {
      EXPECT_TRUE(kept.empty());
      EXPECT_NE(r.err.find("could not be kept in the save library, so nothing was restored"), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    saves::LoadedSave save;
    ASSERT_TRUE(saves::SaveFile::load(kept.front(), save));
    // The single kept file holds the save that was on the cartridge before the write, and stderr
    // names its path.
    EXPECT_EQ(save.data, old);
    EXPECT_NE(r.err.find("online download-save: the save that was on the cartridge is kept as " + kept.front().string()),
              std::string::npos)
        << r.err;
  }
}

TEST_F(OnlineClientCliTest, UpdateIntoADataRootThatIsNoFolderFails) {
  tovrik::testing::writeBytes(folder_ / "a-file", {1});
  const struct {
    std::filesystem::path root;
    const char* says;
  } cases[] = {{folder_ / "missing", " does not exist"}, {folder_ / "a-file", " is not a folder"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = online("update");
    // Per `online()`, argument 1 is the value of `--data-root`.
    args[1] = c.root.string();  // the value of --data-root
    const CliRun r = run(args);
    EXPECT_EQ(r.status, kExitFailure) << r.err;
    EXPECT_NE(r.err.find("tovrik-cli online update: the data root " + c.root.string() + c.says), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    // A failing update must not create the missing root.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(OnlineClientCliTest, UpdateStoresTheCheatListAndHandsOutTheFirmware) {
  // One game with one cheat that sets one address to one value, built into a cheat list image.
  std::vector<cheats::CheatImageGame> games = {{"Kart Race", {{"Lives", {{0x02000010, 0x0063}}}}}};
  std::vector<uint8_t> list;
  ASSERT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::TwoBytes, list));
  std::vector<uint8_t> firmware(0x20000);
  // The firmware is sent LZ77-compressed; the command must hand out the decompressed image.
  for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>(i ^ (i >> 9));
  std::vector<uint8_t> stream;
  ASSERT_TRUE(cheats::Lz77Codec::compress(firmware, stream));
  peer.reply(kSignedIn);
  // Two ROM rows: id 7 for the cheat list and "0x10" for the firmware. Replies are queued firmware
  // first, then the list, matching the request order checked below.
  peer.reply("<msg typeid=\"10\"><response>"
             "<rom id=\"7\"><name>Cheat list</name><date>2004-03-03</date></rom>"
             "<rom id=\"0x10\"><name>Firmware</name><date>2004-02-02</date></rom></response></msg>");
  peer.reply(binaryReply(stream));
  peer.reply(binaryReply(list));
  peer.reply(kSignedOut);
  const std::filesystem::path firmwareOut = folder_ / "firmware.bin";
  const CliRun r = run(online("update", {"--firmware-out", firmwareOut.string()}));
  EXPECT_EQ(r.status, kExitOk) << r.err;
  const std::filesystem::path webCache = folder_ / "data" / "webcache" / "webcheats.fcd";
  // No ROM row was listed, so the ROM timestamp line is empty.
  EXPECT_EQ(r.out, "cheat list: " + webCache.string() + "\nfirmware: " + firmwareOut.string() +
                       "\nfirmware timestamp: 2004-02-02\nCheats list timestamp: 2004-03-03\nROM timestamp: \n");
  EXPECT_EQ(readFile(webCache), list);
  EXPECT_EQ(readFile(firmwareOut), firmware);
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_NE(sent[1].find("<rom></rom></search>"), std::string::npos) << sent[1];
  EXPECT_NE(sent[2].find("<rom>16</rom>"), std::string::npos);  // the firmware's id, evaluated
  EXPECT_NE(sent[3].find("<rom>1</rom>"), std::string::npos);   // the cheat list is always image 1
  EXPECT_TRUE(filesHolding(kPassword).empty());
  EXPECT_FALSE(filesHolding("2004-03-03").empty());  // the settings file holds the timestamp

  // The same dates again: nothing is fetched, unless forced.
  for (const bool force : {false, true}) {
    peer.reply(kSignedIn);
    peer.reply("<msg typeid=\"10\"><response>"
               "<rom id=\"1\"><name>Cheat list</name><date>2004-03-03</date></rom></response></msg>");
    if (force) peer.reply(binaryReply(list));
    peer.reply(kSignedOut);
    std::vector<std::string> rest;
    if (force) rest.push_back("--force");
    const CliRun again = run(online("update", rest));
    EXPECT_EQ(again.status, kExitOk) << again.err;
    EXPECT_EQ(again.out.substr(0, again.out.find('\n')),
              force ? "cheat list: " + webCache.string() : std::string("cheat list: not downloaded"));
  }
}

}  // namespace
}  // namespace tovrik::cli
