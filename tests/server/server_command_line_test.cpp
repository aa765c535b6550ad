// tovrik-server's command line as CLI11 reads it: the forms it gained beside the old ones, help,
// --version, and usage errors that open no database.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "server/server_cli.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

class ServerCommandLine : public ::testing::Test {
 protected:
  // Unlike the other CLI test, nothing is prepended here, so each case decides where --db goes and
  // whether it is present at all.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    ServerCliOptions options;
    options.hashCost = HashCost::minimum();
    const int status = runServerCli(args, in, out, err, options);
    return {status, out.str(), err.str()};
  }
  std::string db() const { return (dir / "server.db").string(); }
  ScratchDir dir;
};

TEST_F(ServerCommandLine, ValuesAfterAnEqualsSignAndWordsAfterTwoDashes) {
  const std::string save = (dir / "race.qbk").string();
  {
    const auto bytes = saveFile("KART RACE", 512);
    // The stream is a temporary, so it is flushed and closed before add-save reads the file.
    std::ofstream(save, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  // Values joined with '=' and options placed after the subcommand or after the file are all
  // accepted.
  EXPECT_EQ(run({"--db=" + db(), "add-save", "--name=Cup", save, "--region=uk"}).status, 0);
  // After '--' a word starting with a dash is taken as the user name; without it (next line)
  // '-eve' is rejected as an unknown option.
  EXPECT_EQ(run({"add-user", "--db", db(), "--", "-bob"}, "secret\n").status, 0);
  const Outcome refused = run({"--db", db(), "add-user", "-eve"}, "secret\n");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("unknown option -eve"), std::string::npos) << refused.err;
  const Outcome listed = run({"list", "--db=" + db()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // list also prints each user as a 'user' line followed by the name.
  EXPECT_NE(listed.out.find("user\t-bob\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("save\t1\tKART RACE\tCup\tuk\t"), std::string::npos) << listed.out;
}

TEST_F(ServerCommandLine, HelpAndVersion) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // '-h', the word help, and --help after a subcommand all print the same text as plain --help.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"help"}, {"--db", db(), "add-save", "--help"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help.out) << args.back();
  }
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("tovrik-server [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

TEST_F(ServerCommandLine, UsageErrorsNameTheWordAndOpenNoDatabase) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--db", "DB", "frobnicate"}, "unknown command frobnicate"},
      {{"--db", "DB", "list", "--name", "n"}, "unexpected --name"},
      {{"--db", "DB", "add-user", "--listen", "127.0.0.1:1", "bob"}, "unexpected --listen"},
      {{"--db", "DB", "--db", "DB", "list"}, "unexpected --db"},
      {{"--db", "DB", "--bogus", "list"}, "unknown option --bogus"},
      {{"--db", "DB", "add-save", "x.qbk", "--date"}, "--date needs a value"},
  };
  for (Case c : cases) {
    // Case is copied by value, so the DB placeholder is replaced with the scratch path in that
    // copy without changing the table.
    for (auto& word : c.args) word = word == "DB" ? db() : word;
    // Stdin holds a password, so the add-user case fails only on its stray --listen.
    const Outcome r = run(c.args, "secret\n");
    EXPECT_EQ(r.status, 2) << c.message;
    // rfind from position 0 returning 0 means stderr starts with the program-name prefix and the
    // message.
    EXPECT_EQ(r.err.rfind("tovrik-server: " + std::string(c.message) + "\n", 0), 0u) << r.err;
    // The database file must still not exist, so each usage error was reported before anything
    // opened it.
    EXPECT_FALSE(std::filesystem::exists(db())) << c.message;
  }
}

}  // namespace
}  // namespace tovrik::server::testing
