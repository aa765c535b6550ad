// Several server processes on one PostgreSQL: a session opened on one is served and ended on
// another and outlives a restart; submissions spread over two processes while either is killed
// are all there afterwards; and the database server itself going away and coming back under
// load gives clean errors and then service again, without a restart of the server. These run
// on the tests' PostgreSQL only (TOVRIK_TEST_PG, set by ctest).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "server/base64.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

using namespace std::chrono_literals;

// Sends one message to the process on `port` and parses only the body of its HTTP reply; the HTTP
// status and whether the reply came whole are not looked at here.
Reply exchangeWith(int port, const std::string& body) { return Reply(rawExchange(port, clientRequest(port, body)).body); }

// Signs kUser in on `port` and returns the message's sessionid text, which is empty when the reply
// has no such child; callers catch that with their 32-character checks.
std::string signInOn(int port) { return exchangeWith(port, signInMessage(kUser, kPassword)).msg().child_value("sessionid"); }

// A storage with one user on `conninfo`.
std::unique_ptr<Database> storageWithUser(const std::string& conninfo) {
  std::string error, hash;
  std::unique_ptr<Database> db = Database::open(conninfo, error);
  EXPECT_TRUE(db) << error;
  // Returning early lets the caller's ASSERT_TRUE(db) stop the test rather than use a null
  // storage.
  if (!db) return nullptr;
  // The user stored here is the one every process signs in as with kPassword.
  EXPECT_TRUE(PasswordHasher(HashCost::minimum()).hash(kPassword, hash));
  EXPECT_TRUE(db->addUser(kUser, hash, error)) << error;
  return db;
}

class PostgresProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = postgresFolder();
    // An empty folder means TOVRIK_TEST_PG is unset or empty, so no shared PostgreSQL is known.
    ASSERT_FALSE(folder.empty()) << "TOVRIK_TEST_PG names no PostgreSQL of the tests: run these through ctest";
    scratch = std::make_unique<PostgresScratch>(folder);
    ASSERT_TRUE(scratch->made()) << scratch->error();
    // The test's own connection, kept open beside the server processes, seeds saves and reads back
    // what they stored.
    db = storageWithUser(scratch->conninfo());
    ASSERT_TRUE(db);
  }
  std::unique_ptr<ServerProgram> start() {
    // Each call starts one more process on the same scratch database. EXPECT rather than ASSERT
    // because gtest's ASSERT macros only work in functions returning void, so callers check the
    // port again where it matters.
    auto server = std::make_unique<ServerProgram>(scratch->conninfo(), std::vector<std::string>{"--threads", "4"});
    EXPECT_GT(server->port(), 0);
    return server;
  }

  // Declared before db, so db is destroyed first and its connection closes before the scratch
  // database is dropped.
  std::unique_ptr<PostgresScratch> scratch;
  std::unique_ptr<Database> db;
};

TEST_F(PostgresProcessTest, ASessionOpenedOnOneProcessIsServedAndEndedOnTheOther) {
  NewSave save;
  save.title = "KART RACE";
  save.name = "Cup";
  save.date = "2003-01-01T00:00:00";
  save.file = saveFile("KART RACE", 4096, "", 0xA7);
  std::string error;
  const int64_t id = db->addSave(save, error);
  // addSave returns 0 when it fails.
  ASSERT_NE(id, 0) << error;
  auto one = start(), other = start();

  const std::string session = signInOn(one->port());
  ASSERT_EQ(session.size(), 32u);
  // The other process never saw the sign-in, yet it accepts the session and finds the save.
  Reply found = exchangeWith(other->port(), searchMessage(session, saveSearch("kart")));
  EXPECT_EQ(found.typeId, "10");
  EXPECT_STREQ(found.msg().child("response").child("game").child("title").text().get(), "KART RACE");
  // Asks for the save by the id addSave returned; its bytes come back base64-encoded and must
  // equal the stored file.
  Reply download = exchangeWith(other->port(), withSession(11, session, "<request><save>" + std::to_string(id) + "</save></request>"));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(base64Decode(download.msg().child("binary").text().get(), bytes));
  EXPECT_EQ(bytes, save.file);
  EXPECT_EQ(exchangeWith(other->port(), withSession(4, session, "<logout/>")).code, 0);
  // Logging out on `other` ends the session for `one` too, which now answers NoSession.
  EXPECT_EQ(exchangeWith(one->port(), searchMessage(session, saveSearch("kart"))).code, static_cast<int>(Status::NoSession));

  // A restart signs nobody out: the session lives in the database, not in the process.
  const std::string kept = signInOn(other->port());
  // SIGKILL gives the process no chance to write anything on the way down, so the kept session can
  // only survive if it was already in the database.
  other->stop(SIGKILL);
  auto restarted = start();
  EXPECT_EQ(exchangeWith(restarted->port(), searchMessage(kept, saveSearch("kart"))).typeId, "10");
}

TEST_F(PostgresProcessTest, EveryAcknowledgedSubmissionOutlivesASigkillOfEitherProcess) {
  std::array<std::unique_ptr<ServerProgram>, 2> servers = {start(), start()};
  ASSERT_TRUE(servers[0]->port() > 0 && servers[1]->port() > 0);
  const std::string session = signInOn(servers[0]->port());
  // Guards `ports`, which the main thread rewrites after each restart while the client thread
  // reads it.
  std::mutex portsMutex;
  std::array<int, 2> ports = {servers[0]->port(), servers[1]->port()};
  std::atomic<bool> finished{false};
  // Touched only by the client thread and read after join(), so these need no lock.
  std::vector<std::string> acknowledged;
  int refused = 0;
  constexpr int kMostAttempts = 3000;

  std::thread client([&] {
    for (int i = 0; i < kMostAttempts && !finished; ++i) {
      int port = 0;
      {
        std::lock_guard lock(portsMutex);
        // Even attempts go to the first process and odd ones to the second, so both take
        // submissions throughout.
        port = ports[static_cast<size_t>(i % 2)];
      }
      const std::string name = "Run " + std::to_string(i);
      // The comments carry the attempt's unique name, which the check below reads back as each
      // stored save's name.
      const std::string body = withSession(13, session,
                                           "<submit><save><title>Kart Race</title><comments>" + name +
                                               "</comments><binary>" +
                                               base64Encode(saveFile("KART RACE", 256, "", static_cast<uint8_t>(i))) +
                                               "</binary></save></submit>");
      HttpReply reply = rawExchange(port, clientRequest(port, body));
      Reply answer(reply.body);
      // Only a complete reply with type "1" and code 0 counts as acknowledged. Cut connections and
      // refusals while a process is down count as refused and are not checked.
      if (reply.complete && answer.typeId == "1" && answer.code == 0) acknowledged.push_back(name);
      else ++refused;
    }
  });
  // Each process in turn is killed in the middle of the submissions and started again.
  for (int round = 0; round < 4; ++round) {
    std::this_thread::sleep_for(200ms);
    const size_t which = static_cast<size_t>(round % 2);
    servers[which]->stop(SIGKILL);
    servers[which] = start();
    std::lock_guard lock(portsMutex);
    ports[which] = servers[which]->port();
  }
  std::this_thread::sleep_for(200ms);
  finished = true;
  client.join();

  std::set<std::string> stored;
  for (const SaveSummary& save : db->findSaves({})) stored.insert(save.name);
  ASSERT_FALSE(acknowledged.empty());
  for (const std::string& name : acknowledged) EXPECT_TRUE(stored.count(name)) << name << " was acknowledged but is gone";
  // More may be stored than acknowledged, since a submission can be stored and then have its reply
  // lost to the kill.
  EXPECT_LE(acknowledged.size(), stored.size());
  // The refused count is recorded in the test output, not asserted.
  RecordProperty("refused", refused);
}

// A PostgreSQL of this test's own (tests/server/postgres.sh), since it is stopped under load.
class PrivateCluster {
 public:
  // The destructor runs "stop" whether or not "start" succeeded.
  explicit PrivateCluster(const std::string& state) : state_(state) { started_ = run("start"); }
  ~PrivateCluster() { run("stop"); }
  bool started() const { return started_; }
  std::string folder() const {
    std::ifstream in(state_);
    std::string folder;
    std::getline(in, folder);
    return folder;
  }
  // The paths are this test's own.
  bool run(const std::string& action) {
    // True only when the script exits with status 0.
    return std::system(("sh '" TOVRIK_POSTGRES_SCRIPT "' " + action + " '" + state_ + "'").c_str()) == 0;
  }

 private:
  std::string state_;
  bool started_ = false;
};

TEST(PostgresRestartTest, WhileTheDatabaseIsAwayRepliesAreCleanErrorsAndServingResumesWhenItIsBack) {
  ScratchDir dir;
  PrivateCluster cluster((dir / "postgres.state").string());
  ASSERT_TRUE(cluster.started()) << "the tests' PostgreSQL script could not start one";
  const std::string conninfo = postgresConninfo(cluster.folder(), "postgres");
  std::unique_ptr<Database> db = storageWithUser(conninfo);
  ASSERT_TRUE(db);
  ServerProgram server(conninfo, {"--threads", "4"});
  ASSERT_GT(server.port(), 0);
  const std::string session = signInOn(server.port());
  ASSERT_EQ(session.size(), 32u);

  // Set by the main thread after "resume". The client copies it into wasBack before each search,
  // so a search begun before the resume is not counted as afterwards.
  std::atomic<bool> back{false}, finished{false};
  std::atomic<int> served{0}, servedAfterwards{0}, cleanErrors{0}, dropped{0}, droppedAfterwards{0};
  std::mutex othersMutex;
  std::vector<std::string> others;
  constexpr int kMostSearches = 20000;
  std::thread client([&] {
    for (int i = 0; i < kMostSearches && !finished; ++i) {
      const bool wasBack = back;
      HttpReply http = rawExchange(server.port(), clientRequest(server.port(), searchMessage(session, saveSearch("kart"))));
      Reply reply(http.body);
      // Status 0 means no HTTP reply came back at all.
      if (http.status == 0) {
        // A connection closed without a reply while the database was away; the client tries
        // again. Counted, and never once the database is back.
        if (wasBack) ++droppedAfterwards;
        ++dropped;
      } else if (reply.typeId == "10") {
        ++served;
        if (wasBack) ++servedAfterwards;
      } else if (reply.typeId == "1" && reply.code == static_cast<int>(Status::ServerError) &&
                 reply.description == "Server error") {
        ++cleanErrors;
      } else {
        std::lock_guard lock(othersMutex);
        others.push_back("HTTP " + std::to_string(http.status) + " " + reply.typeId + " " + std::to_string(reply.code) +
                         " " + reply.description);
      }
    }
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(cluster.run("pause"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(cluster.run("resume"));
  back = true;
  // Waits at most 200 × 50 ms = 10 s for ten searches served after the resume.
  for (int wait = 0; wait < 200 && servedAfterwards < 10; ++wait) std::this_thread::sleep_for(50ms);
  finished = true;
  client.join();

  RecordProperty("dropped", dropped);
  EXPECT_GT(served, 0);
  EXPECT_GT(cleanErrors, 0) << "no search met the database away";
  EXPECT_GE(servedAfterwards, 10) << "the server did not serve again once the database was back";
  EXPECT_EQ(droppedAfterwards, 0);
  // Dropped connections may not outnumber clean errors.
  EXPECT_LE(dropped, cleanErrors);
  // gtest only streams the message when the check fails, so others.front() is reached only when
  // `others` is not empty.
  EXPECT_TRUE(others.empty()) << others.size() << " replies neither served nor a clean error, the first: " << others.front();
}

}  // namespace
}  // namespace tovrik::server::testing
