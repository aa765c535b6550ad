// What a client on the Internet can send and what it gets: framings that contradict each other
// are refused before any body is read, bodies and headers past their bounds are refused as they
// come in (and the real program's memory stays flat through a 1 GiB chunked body and a 256 MiB
// header flood), markup nested too deep is refused unparsed, and hundreds of slow connections
// from many addresses leave the server answering everyone else.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "server/http_front.h"
#include "server/server_cli.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

// Sends `head`, then `piece` again and again until the server stops taking bytes (it refused
// and closed) or `limit` bytes are sent; the count of bytes sent.
size_t flood(int port, const std::string& head, const std::string& piece, size_t limit) {
  int fd = connectFrom("127.0.0.1", port);
  if (fd < 0) return 0;
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  size_t sent = 0;
  auto sendAll = [&](const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
      sent += static_cast<size_t>(n);
    }
    return true;
  };
  if (sendAll(head))
    while (sent < limit && sendAll(piece)) {
    }
  close(fd);
  return sent;
}

std::string postHead(const std::string& headers) {
  return "POST /zentor/zentorServ.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + headers;
}

class RequestBoundsTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    HttpLimits limits;
    limits.threads = 4;
    limits.clock = &serverClock;  // no deadline passes unless a test moves this clock
    front = std::make_unique<HttpFront>(*handler, limits);
    std::string error;
    ASSERT_TRUE(front->bind("127.0.0.1", 0, error)) << error;
    front->start();
    port = front->port();
  }
  void TearDown() override { front->stop(); }

  platform::ManualClock serverClock{5000};
  int port = 0;
};

// Two framings of one body let a proxy and the server read different requests: refused before
// any body is waited for (the request time never passes here, so a server that waited would
// leave the exchange without a reply).
TEST_F(RequestBoundsTest, ContradictingContentLengthsAreRefusedAtOnce) {
  const std::string body = signInMessage(kUser, kPassword);
  const std::string length = std::to_string(body.size());
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"Content-Length: " + length + "\r\nContent-Length: " + std::to_string(body.size() + 1) + "\r\n", 400},
      {"Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n", 400},
      {"Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n", 400},
      {"Content-Length: -" + length + "\r\n", 400},
      {"Content-Length: 1" + length + "x\r\n", 400},
      // Past 64 bits the library answers "too large" before the request reaches the server.
      {"Content-Length: 99999999999999999999999\r\n", 413},
      {"Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n", 413},
      // The same value twice is one length.
      {"Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n", 200},
  };
  for (const Case& c : cases) {
    HttpReply reply = rawExchange(port, postHead(c.headers) + "\r\n" + body);
    EXPECT_EQ(reply.status, c.status) << c.headers;
    EXPECT_TRUE(reply.headers.count("content-length")) << c.headers;
  }
}

// A chunked body is bounded like one that declares its length, and a header flood by the
// connection's memory: both are refused as they pass the bound, not read to their end.
TEST_F(RequestBoundsTest, ChunkedBodiesAndHeaderFloodsAreRefusedAsTheyPassTheirBounds) {
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  size_t chunked = flood(port, postHead("Transfer-Encoding: chunked\r\n\r\n"), chunk, 256u << 20);
  EXPECT_LT(chunked, kMaxBodyBytes + (16u << 20));
  EXPECT_GT(chunked, kMaxBodyBytes);

  size_t headers = flood(port, postHead(""), "X-Flood: " + std::string(100, 'h') + "\r\n", 64u << 20);
  EXPECT_LT(headers, 16u << 20);

  // A header block just past the bound gets its own status; the server goes on serving.
  std::string many;
  while (many.size() < kHeaderMemoryBytes) many += "X-Many: " + std::string(50, 'm') + "\r\n";
  EXPECT_EQ(rawExchange(port, postHead(many) + "\r\n").status, 431);
  EXPECT_EQ(Reply(rawExchange(port, clientRequest(port, signInMessage(kUser, kPassword))).body).typeId, "2");
}

// Markup deeper than the bound is refused before it is parsed, within the body's size; the
// same depth less one level is read.
TEST_F(RequestBoundsTest, MarkupNestedBeyondTheBoundIsRefusedUnparsed) {
  const std::string session = signIn();
  auto nestedSearch = [&](size_t depth) {
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
      open += "<n>";
      close += "</n>";
    }
    return withSession(10, session, "<sync>" + saveSearch("") + "</sync>" + open + close);
  };
  HttpReply refused = rawExchange(port, clientRequest(port, nestedSearch(kMaxNestingDepth)));
  EXPECT_EQ(Reply(refused.body).code, static_cast<int>(Status::BadRequest));
  EXPECT_NE(Reply(refused.body).description.find("nested too deeply"), std::string::npos) << refused.body;
  Reply within(rawExchange(port, clientRequest(port, nestedSearch(kMaxNestingDepth - 2))).body);
  EXPECT_EQ(within.typeId, "10") << within.description;

  std::string flat;
  while (flat.size() < (kMaxElements + 1) * 4) flat += "<e/>";
  Reply wide(handle(withSession(10, session, "<sync>" + saveSearch("") + "</sync>" + flat)));
  EXPECT_EQ(wide.code, static_cast<int>(Status::BadRequest));
}

// 300 slow connections spread over 20 addresses, each within its address's share, hold a
// place but no thread: a client on another address signs in and searches, each answered
// within a second.
TEST_F(RequestBoundsTest, SlowConnectionsFromManyAddressesLeaveOthersServed) {
  addSave("KART RACE", "fast");
  const std::string head = clientRequest(port, signInMessage(kUser, kPassword)).substr(0, 50);
  std::vector<int> slow;
  for (int i = 0; i < 300; ++i) {
    int fd = connectFrom("127.0.0." + std::to_string(2 + i % 20), port);
    ASSERT_GE(fd, 0) << i;
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (front->connections() < 300 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(front->connections(), 300u);

  for (int round = 0; round < 5; ++round) {
    auto began = std::chrono::steady_clock::now();
    Reply signedIn(rawExchange(port, clientRequest(port, signInMessage(kUser, kPassword))).body);
    auto signInTook = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(signedIn.typeId, "2");
    began = std::chrono::steady_clock::now();
    const std::string session = signedIn.msg().child("sessionid").text().get();
    Reply found(rawExchange(port, clientRequest(port, searchMessage(session, saveSearch("kart")))).body);
    auto searchTook = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(found.msg().child("response").child("game").child("saves").child("save").child_value("name"),
              std::string("fast"));
    EXPECT_LT(signInTook, std::chrono::seconds(1)) << round;
    EXPECT_LT(searchTook, std::chrono::seconds(1)) << round;
  }
  for (int fd : slow) close(fd);
}

// Peak and current resident memory of a process, in KiB, from /proc/PID/status.
struct Memory {
  long peakKb = 0;
  long residentKb = 0;
};
Memory memoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory memory;
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) memory.peakKb = std::stol(line.substr(6));
    if (line.starts_with("VmRSS:")) memory.residentKb = std::stol(line.substr(6));
  }
  return memory;
}

TEST(ServerMemoryTest, PeakMemoryStaysFlatThroughAChunkedGigabyteAndAHeaderFlood) {
  ScratchDir dir;
  ServerProgram server((dir / "server.db").string());
  ASSERT_GT(server.port(), 0);
  const Memory before = memoryOf(server.pid());

  const std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
  size_t chunked = flood(server.port(), postHead("Transfer-Encoding: chunked\r\n\r\n"), chunk, 1u << 30);
  size_t headers =
      flood(server.port(), postHead(""), "X-Flood: " + std::string(1000, 'h') + "\r\n", 256u << 20);
  EXPECT_LT(chunked, 64u << 20);
  EXPECT_LT(headers, 16u << 20);

  // Still serving, and the memory of the refused body is given back.
  HttpReply reply = rawExchange(server.port(), clientRequest(server.port(), "not a message"));
  EXPECT_EQ(Reply(reply.body).code, static_cast<int>(Status::BadRequest));
  const Memory after = memoryOf(server.pid());
  EXPECT_LT(after.peakKb, 300 * 1024) << "from " << before.peakKb;
  EXPECT_LT(after.residentKb, before.residentKb + 16 * 1024) << "peak " << after.peakKb;
}

}  // namespace
}  // namespace tovrik::server::testing
