// Slow and idle clients over real loopback sockets, with the server's deadlines on the manual
// clock: a request that has not arrived in its time is cut off, one client address gets only
// its share of the serving threads, and a client from another address is answered meanwhile.

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "server/http_front.h"
#include "server/server_cli.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

void sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Everything the server sends until it closes the connection; `closed` false when it had not
// closed it within the bound (10 s, far beyond anything the server waits for here).
std::string readUntilClosed(int fd, bool& closed) {
  std::string data;
  char buffer[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  closed = false;
  while (std::chrono::steady_clock::now() < until) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

// What the server sends until a whole reply document has come (at most 10 s).
std::string readReply(int fd) {
  std::string data;
  char buffer[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (data.find("</msg>") == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

// Waits (at most 10 s) until `done` holds.
template <class Condition>
bool eventually(Condition done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HttpLimitsTest : public ServerFixture {
 protected:
  void startFront(size_t threads, size_t perAddress) {
    HttpLimits limits;
    limits.threads = threads;
    limits.connectionsPerAddress = perAddress;
    limits.requestMs = kRequestMs;
    limits.idleMs = kIdleMs;
    limits.clock = &serverClock;
    front = std::make_unique<HttpFront>(*handler, limits);
    std::string error;
    ASSERT_TRUE(front->bind("127.0.0.1", 0, error)) << error;
    front->start();
    port = front->port();
  }
  void TearDown() override {
    if (front) front->stop();
  }

  static constexpr uint32_t kRequestMs = 20000;
  static constexpr uint32_t kIdleMs = 5000;
  platform::ManualClock serverClock{5000};
  int port = 0;
};

TEST_F(HttpLimitsTest, RequestThatHasNotArrivedInItsTimeIsCutOff) {
  startFront(4, 4);
  const std::string request = clientRequest(port, signInMessage(kUser, kPassword));
  const std::string head = request.substr(0, 40);

  // Just within its time the request is answered.
  int onTime = connectFrom("127.0.0.1", port);
  ASSERT_GE(onTime, 0);
  ASSERT_TRUE(eventually([&] { return front->connections() == 1; }));
  sendAll(onTime, head);
  serverClock.advance(kRequestMs - 1);
  sendAll(onTime, request.substr(head.size()));
  EXPECT_NE(readReply(onTime).find("<sessionid>"), std::string::npos);
  close(onTime);
  ASSERT_TRUE(eventually([&] { return front->connections() == 0; }));

  // A request still short of its end when its time is up is cut off.
  int late = connectFrom("127.0.0.1", port);
  ASSERT_GE(late, 0);
  ASSERT_TRUE(eventually([&] { return front->connections() == 1; }));
  sendAll(late, head);
  serverClock.advance(kRequestMs);
  bool closed = false;
  std::string got = readUntilClosed(late, closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got.find("<msg"), std::string::npos);
  close(late);
  EXPECT_TRUE(eventually([&] { return front->connections() == 0; }));
}

TEST_F(HttpLimitsTest, AnsweredRequestAndIdleConnectionFollowTheClock) {
  startFront(4, 4);
  int fd = connectFrom("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  sendAll(fd, clientRequest(port, signInMessage(kUser, kPassword)));
  // Answered, then kept open for a next request until the idle time has passed.
  EXPECT_NE(readReply(fd).find("<sessionid>"), std::string::npos);
  EXPECT_EQ(front->connections(), 1u);
  serverClock.advance(kIdleMs);
  bool closed = false;
  readUntilClosed(fd, closed);
  EXPECT_TRUE(closed);
  close(fd);
}

// 200 connections from one address that send a request's first bytes and nothing more: that
// address keeps only its share of the pool, the rest are refused at once, a sign-in from
// another address is answered meanwhile, and the slow ones are cut off once their time is up.
TEST_F(HttpLimitsTest, SlowClientsOfOneAddressLeaveThePoolToOthers) {
  constexpr size_t kPerAddress = 16;
  startFront(kPerAddress + 8, kPerAddress);
  const std::string head = clientRequest(port, signInMessage(kUser, kPassword)).substr(0, 30);
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    int fd = connectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0) << i;
    sendAll(fd, head);
    slow.push_back(fd);
  }
  // Refused ones are answered 503 and closed; the address's share stays open.
  auto closedCount = [&] {
    size_t count = 0;
    for (int& fd : slow) {
      if (fd < 0) {
        ++count;
        continue;
      }
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 0) > 0) {
        char buffer[512];
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        close(fd);
        fd = -1;
        ++count;
      }
    }
    return count;
  };
  EXPECT_TRUE(eventually([&] { return closedCount() == 200 - kPerAddress; })) << closedCount();
  EXPECT_TRUE(eventually([&] { return front->connections() == kPerAddress; })) << front->connections();

  HttpReply reply = rawExchange(port, clientRequest(port, signInMessage(kUser, kPassword)));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(Reply(reply.body).typeId, "2") << reply.body;

  serverClock.advance(kRequestMs);
  EXPECT_TRUE(eventually([&] { return closedCount() == 200; })) << closedCount();
  EXPECT_TRUE(eventually([&] { return front->connections() == 0; }));
}

// A connection whose client has gone may give its place to the next one before the server has
// closed it; one whose client is still there, idle or halfway through a request, keeps it.
TEST_F(HttpLimitsTest, OnlyAGoneClientGivesItsPlaceAwayEarly) {
  startFront(4, 1);
  const std::string request = clientRequest(port, signInMessage(kUser, kPassword));
  ASSERT_EQ(rawExchange(port, request).status, 200);
  ASSERT_TRUE(eventually([&] { return front->connections() == 0; }));

  int idle = connectFrom("127.0.0.1", port);
  ASSERT_GE(idle, 0);
  ASSERT_TRUE(eventually([&] { return front->connections() == 1; }));
  EXPECT_EQ(rawExchange(port, request).status, 503);
  close(idle);
  ASSERT_TRUE(eventually([&] { return front->connections() == 0; }));

  int halfway = connectFrom("127.0.0.1", port);
  ASSERT_GE(halfway, 0);
  sendAll(halfway, request.substr(0, request.size() - 10));
  ASSERT_TRUE(eventually([&] { return front->connections() == 1; }));
  EXPECT_EQ(rawExchange(port, request).status, 503);
  sendAll(halfway, request.substr(request.size() - 10));
  EXPECT_NE(readReply(halfway).find("typeid=\"2\""), std::string::npos);
  close(halfway);
}

TEST(ServingOptionsTest, OutOfRangeServingLimitsAreUsageErrors) {
  ScratchDir dir;
  const std::string db = (dir / "server.db").string();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--db", db, "--threads", "1"}, "--threads needs a number from 2 to 1024"},
      {{"--db", db, "--threads=lots"}, "--threads needs a number from 2 to 1024"},
      {{"--db", db, "--connections-per-address", "0"}, "--connections-per-address needs a number from 1 to 1024"},
      {{"--db", db, "--request-seconds", "3601"}, "--request-seconds needs a number from 1 to 3600"},
      {{"--db", db, "list", "--threads", "4"}, "unexpected --threads"},
  };
  for (const Case& c : cases) {
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(runServerCli(c.args, in, out, err), 2) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
}

TEST(ServingOptionsTest, ServingLimitsAreTakenAndServe) {
  ScratchDir dir;
  std::istringstream in;
  std::ostringstream out, err;
  ServerCliOptions options;
  options.hashCost = HashCost::minimum();
  options.waitForStop = [] {};
  EXPECT_EQ(runServerCli({"--db", (dir / "server.db").string(), "--listen", "127.0.0.1:0", "--threads", "4",
                          "--connections-per-address=2", "--request-seconds", "5"},
                         in, out, err, options),
            0)
      << err.str();
  EXPECT_NE(out.str().find("listening on 127.0.0.1:"), std::string::npos);
}

}  // namespace
}  // namespace tovrik::server::testing
