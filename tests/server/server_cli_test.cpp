// The command line: adding users, saves and the two images, listing them, its usage errors,
// and the real program serving on a free loopback port.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cheats/cheat_image.h"
#include "cheats/lz77_codec.h"
#include "server/base64.h"
#include "server/server_cli.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

using ::testing::HasSubstr;

class ServerCliTest : public ::testing::Test {
 protected:
  // Prepends --db with the scratch database to every call, feeds `input` as stdin and gives back
  // the exit status with everything written to stdout and stderr; the hash cost is set to its
  // minimum so that add-user stays quick.
  CliRun run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--db", dbPath()});
    std::istringstream in(input);
    std::ostringstream out, err;
    ServerCliOptions options;
    options.hashCost = HashCost::minimum();
    int status = runServerCli(args, in, out, err, options);
    return {status, out.str(), err.str()};
  }
  std::string dbPath() const { return (dir / "server.db").string(); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Writes the bytes unchanged into the scratch folder and returns the full path, ready to pass
    // as a command-line word.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  }
  // Opens the same file the command line wrote so that checks see only what it stored; the error
  // text is dropped and a failed open gives null.
  std::unique_ptr<Database> open() {
    std::string error;
    return Database::open(dbPath(), error);
  }

  ScratchDir dir;
};

TEST_F(ServerCliTest, AddUserKeepsOnlyASlowHashOfThePasswordFromStdin) {
  CliRun added = run({"add-user", "alice"}, "my secret words\n");
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added user alice\n");
  std::unique_ptr<Database> db = open();
  std::optional<std::string> hash = db->passwordHash("alice");
  ASSERT_TRUE(hash);
  EXPECT_THAT(*hash, ::testing::StartsWith("$argon2id$"));
  EXPECT_TRUE(PasswordHasher::verify("my secret words", *hash));
  EXPECT_FALSE(PasswordHasher::verify("my secret word", *hash));
  // Closes the database before the raw file is read, so the whole file is searched for the plain
  // password.
  db.reset();
  std::ifstream file(dbPath(), std::ios::binary);
  std::string stored((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(stored.find("my secret words"), std::string::npos);

  // A second add-user for an existing name fails with 1, as does empty stdin; a missing name is a
  // usage error, so it gives 2.
  EXPECT_EQ(run({"add-user", "alice"}, "other\n").status, 1);
  CliRun noPassword = run({"add-user", "bob"}, "");
  EXPECT_EQ(noPassword.status, 1);
  EXPECT_THAT(noPassword.err, HasSubstr("no password on stdin"));
  EXPECT_EQ(run({"add-user"}, "x\n").status, 2);
}

TEST_F(ServerCliTest, AddSaveTakesTheTitleFromTheHeaderAndListShowsIt) {
  // The title is never passed on the command line; it comes from the header's title field, and the
  // header comment becomes the description when no --description is given.
  std::string path = write("race.qbk", saveFile("KART RACE", 512, "From the header"));
  CliRun added = run({"add-save", path, "--name", "Cup done", "--region", "uk", "--date", "2003-09-01"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added save 1 for KART RACE\n");
  // Options may come before the file, and a UTF-8 name is kept as Windows-1252 bytes but listed
  // back in UTF-8.
  EXPECT_EQ(run({"add-save", "--name", "Caf\xC3\xA9", path, "--description", "one\ntwo", "--date",
                 "2004-01-02T03:04:05"}).status, 0);
  CliRun listed = run({"list"});
  EXPECT_EQ(listed.status, 0);
  // Columns are kind, id, title, name, region ('-' when none), date widened to a full timestamp,
  // and file size: 1072 header bytes plus 512 data bytes gives 1584.
  EXPECT_EQ(listed.out,
            "save\t1\tKART RACE\tCup done\tuk\t2003-09-01T00:00:00\t1584\n"
            "save\t2\tKART RACE\tCaf\xC3\xA9\t-\t2004-01-02T03:04:05\t1584\n");
  std::vector<SaveSummary> saves = open()->findSaves({});
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0].description, "From the header");
  // A lone newline in the description is stored as CRLF.
  EXPECT_EQ(saves[1].description, "one\r\ntwo");
  EXPECT_EQ(saves[1].name, "Caf\xE9");  // kept as Windows-1252
}

TEST_F(ServerCliTest, AddSaveRefusesBadArgumentsAndFiles) {
  std::string good = write("good.qbk", saveFile("GAME", 512));
  std::vector<uint8_t> damaged = saveFile("GAME", 512);
  // The header still claims 512 data bytes, which would make 1072 + 512 = 1584 bytes, but the file
  // is cut to 1500, so it must be refused as damaged.
  damaged.resize(1500);
  std::string bad = write("bad.qbk", damaged);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"add-save", good}, 2, "add-save needs --name"},
      {{"add-save", good, "--name", "n", "--region", "eu"}, 2, "--region must be us, uk or jap"},
      {{"add-save", good, "--name", "n", "--date", "1.2.2003"}, 2, "--date needs"},
      {{"add-save", good, "--name"}, 2, "--name needs a value"},
      {{"add-save", good, "--name", "n", "extra"}, 2, "unexpected extra"},
      {{"add-save", bad, "--name", "n"}, 1, "damaged save file"},
      {{"add-save", (dir / "missing.qbk").string(), "--name", "n"}, 1, "cannot read"},
      {{"add-save", good, "--name", "\xE4\xB8\x80"}, 1, "cannot be stored"},
  };
  // Usage mistakes give 2 and file or storage failures give 1; in every case nothing goes to
  // stdout.
  for (const Case& c : cases) {
    CliRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(r.out, "");
  }
  // No refused case may leave a save behind.
  EXPECT_TRUE(open()->findSaves({}).empty());
}

TEST_F(ServerCliTest, FirmwareIsStoredRawAndServedAsAStreamThatDecodesToIt) {
  std::vector<uint8_t> firmware(0x20000);
  // The pattern changes with each byte, yet the test requires the stored stream to come out
  // shorter than the raw 131072 bytes.
  for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  CliRun set = run({"set-firmware", write("fw.bin", firmware), "2004-02-02"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_THAT(run({"list"}).out, HasSubstr("image\t2\tFirmware\t2004-02-02\t131072\n"));

  std::vector<uint8_t> sent;
  ASSERT_TRUE(open()->imageSent(kFirmwareImageId, sent));
  EXPECT_LT(sent.size(), firmware.size());
  std::vector<uint8_t> decoded(0x20000, 0);
  // The stream has to decompress to exactly 0x20000 bytes equal to the input, which shows the CLI
  // compressed it rather than storing it as it was sent.
  EXPECT_EQ(cheats::Lz77Codec::decompress(sent, decoded), 0x20000u);
  EXPECT_EQ(decoded, firmware);

  // One byte short, one byte over and an empty file are all refused, since only exactly 131072
  // bytes is accepted.
  for (size_t size : {size_t{0x20000 - 1}, size_t{0x20000 + 1}, size_t{0}}) {
    CliRun wrong = run({"set-firmware", write("wrong.bin", std::vector<uint8_t>(size, 1)), "2005-01-01"});
    EXPECT_EQ(wrong.status, 1) << size;
    EXPECT_THAT(wrong.err, HasSubstr("a firmware image is 131072 bytes"));
  }
  // Without the date argument the call is a usage error.
  EXPECT_EQ(run({"set-firmware", write("x.bin", firmware)}).status, 2);
}

TEST_F(ServerCliTest, CheatListMustBeACheatImageWithTwoByteCounts) {
  std::vector<cheats::CheatImageGame> games = {
      {"KART RACE", {{"Infinite laps", {{0x02001234, 0x0063}}}, {"No codes", {}}}},
      {"SPACE WARS", {{"Shield", {{0x03000010, 0xFFFF}, {0x03000012, 1}}}}},
  };
  std::vector<uint8_t> twoBytes, oneByte;
  ASSERT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::TwoBytes, twoBytes));
  ASSERT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::OneByte, oneByte));
  std::vector<uint8_t> corrupt = twoBytes;
  // Flipping the lowest bit of the last byte leaves the length unchanged but breaks the image, so
  // set-cheats must detect the damage from the content.
  corrupt.back() ^= 1;

  // The same games built with one-byte counts are refused, as is a three-byte file.
  EXPECT_EQ(run({"set-cheats", write("one.fcd", oneByte), "2004-03-03"}).status, 1);
  EXPECT_EQ(run({"set-cheats", write("bad.fcd", corrupt), "2004-03-03"}).status, 1);
  EXPECT_EQ(run({"set-cheats", write("short.fcd", {1, 2, 3}), "2004-03-03"}).status, 1);
  CliRun set = run({"set-cheats", write("two.fcd", twoBytes), "2004-03-03"});
  ASSERT_EQ(set.status, 0) << set.err;
  std::vector<uint8_t> sent;
  ASSERT_TRUE(open()->imageSent(kCheatListImageId, sent));
  EXPECT_EQ(sent, twoBytes);  // sent unchanged
  EXPECT_THAT(run({"list"}).out, HasSubstr("image\t1\tCheat list\t2004-03-03\t"));
}

TEST_F(ServerCliTest, UsageErrorsExitWithTwo) {
  std::istringstream in;
  std::ostringstream out, err;
  // Called directly, without the helper's --db, even list is a usage error.
  EXPECT_EQ(runServerCli({"list"}, in, out, err), 2);
  EXPECT_THAT(err.str(), HasSubstr("--db FILE is needed"));
  EXPECT_EQ(run({"frobnicate"}).status, 2);
  EXPECT_EQ(run({"list", "extra"}).status, 2);
  // The --listen value needs a port, and 70000 is out of the 16-bit port range; zero idle minutes
  // is refused too.
  EXPECT_EQ(run({"--listen", "127.0.0.1"}).status, 2);
  EXPECT_EQ(run({"--listen", "127.0.0.1:70000"}).status, 2);
  EXPECT_EQ(run({"--idle-minutes", "0"}).status, 2);
  std::ostringstream helpOut;
  // Help needs no database and prints to stdout with status 0.
  EXPECT_EQ(runServerCli({"--help"}, in, helpOut, err), 0);
  EXPECT_THAT(helpOut.str(), HasSubstr("add-save FILE --name N"));
}

TEST_F(ServerCliTest, NotADatabaseFileFailsClearly) {
  // The file exists at the database path but is filled with 4096 'x' bytes, so opening it fails
  // with 1, not a usage error.
  write("server.db", std::vector<uint8_t>(4096, 'x'));
  CliRun r = run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("cannot use database"));
}

// The real program: started on port 0 it names its port once it accepts connections, answers
// the client's request and stops cleanly on SIGTERM.
TEST_F(ServerCliTest, ProgramAnnouncesItsFreePortServesAndStopsOnSigterm) {
  // The user is added through the CLI first, so the program finds it in the same file.
  ASSERT_EQ(run({"add-user", "alice"}, "correct horse\n").status, 0);
  ServerProgram server(dbPath());
  const std::string& line = server.announced();
  std::smatch m;
  // Port 0 is passed to the program, so the port it chose is read back from its first output line.
  bool announced = std::regex_match(line, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)\n"));
  EXPECT_TRUE(announced) << line;
  // Guards std::stoi, which would throw if the match had failed.
  if (announced) {
    int port = std::stoi(m[1]);
    EXPECT_GT(port, 0);
    HttpReply reply = rawExchange(port, clientRequest(port, signInMessage("alice", "correct horse")));
    EXPECT_EQ(Reply(reply.body).typeId, "2") << reply.body;
  }
  // SIGTERM has to end the program with a normal exit and status 0, not death by the signal.
  int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tovrik::server::testing
