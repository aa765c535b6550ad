/*
 * Tests the HTTP exchange of an HttpSession against a ScriptedHttpPeer on the loopback address,
 * and the parsing of server addresses into endpoints. Each fixture test scripts the peer's reply,
 * runs one exchange through post(), and then checks what the peer received, the response text, the
 * status text, the result code and the order of progress calls. The timing tests point the
 * session's settings at a virtual clock, which the peer's script advances while it sends. With
 * that clock, stalls, rate floors and exchange limits are reached without real waiting. The last
 * two tests call ParseServerAddress and ResolveEndpoint directly, with no session or peer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "component/http_exchange.h"
#include "platform/virtual/manual_clock.h"
#include "tests/component/scripted_http_peer.h"
#include "tests/component/stepping_clock.h"

namespace tovrik::vestrel {
namespace {

using testing::ScriptedHttpPeer;

// Progress sink that logs each call as text, so a test can compare the whole sequence with one
// vector; onBegin, when set, runs right after Begin is logged.
struct RecordingProgress final : TransferProgress {
  void Begin(int32_t total) override {
    calls.push_back("Begin " + std::to_string(total));
    if (onBegin) onBegin();
  }
  void Advance(int32_t received) override { calls.push_back("Advance " + std::to_string(received)); }
  void Finish() override { calls.push_back("Finish"); }
  std::vector<std::string> calls;
  std::function<void()> onBegin;
};

// Outputs of one exchange; result starts at -100 so a test can tell whether HttpExchange wrote it
// at all.
struct Exchange {
  int result = -100;
  std::u16string response;
  std::u16string status;
};

class HttpExchangeTest : public ::testing::Test {
 protected:
  Exchange post(const char16_t* body, TransferProgress* progress = nullptr, const char16_t* path = u"/zentor/zentorServ.asp") {
    Exchange e;
    e.result = session.HttpExchange(peer.port(), false, u"127.0.0.1", path, u"POST", kMessageHeaders, body, progress,
                                    &e.response, &e.status);
    return e;
  }

  ScriptedHttpPeer peer;
  HttpSession session;
};

// The request line must match exactly, while the header lines are compared as a sorted set, so
// their order is free. The trailing blanks on several expected lines are part of the expected
// text. Content-Length 6 is the byte count of "<msg/>".
TEST_F(HttpExchangeTest, SendsExactlyTheRequestLineAndHeaderLines) {
  peer.reply("<msg typeid=\"3\"/>");
  const Exchange e = post(u"<msg/>");
  ASSERT_EQ(e.result, kExchangeOk);
  const auto lines = ScriptedHttpPeer::headLinesOf(peer.lastRequest());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "POST /zentor/zentorServ.asp HTTP/1.1");
  std::vector<std::string> headers(lines.begin() + 1, lines.end());
  std::sort(headers.begin(), headers.end());
  std::vector<std::string> expected = {
      "Host: 127.0.0.1:" + std::to_string(peer.port()),
      "User-Agent: ZentorDbClientApp",
      "Accept: text/html, text/plain, text/*, text/xml, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png, */* ",
      "Accept-Charset: ISO-8859-1, *, UTF-8",
      "Accept-Language: en-gb ",
      "Connection: Keep-Alive ",
      "Content-Type: text/xml ",
      "Accept-Encoding: gzip, deflate ",
      "Cache-Control: no-cache ",
      "Content-Length: 6",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(headers, expected);
  // The message's own seven lines go out as one block, in their order.
  std::string block;
  // Narrows each UTF-16 unit of the headers to one byte to rebuild the block as it appears on the
  // wire, preceded by the CRLF of the line before it.
  for (const char16_t c : std::u16string_view(kMessageHeaders)) block += static_cast<char>(c);
  EXPECT_NE(peer.lastRequest().find("\r\n" + block), std::string::npos) << peer.lastRequest();
}

// U+00E9 becomes byte 0xE9 and U+20AC becomes byte 0x80, as Windows-1252 maps them; a UTF-8 body
// would have used two and three bytes instead.
TEST_F(HttpExchangeTest, BodyGoesOutAsWindows1252) {
  peer.reply("<msg typeid=\"3\"/>");
  ASSERT_EQ(post(u"<user>Jos\u00E9 \u20AC</user>").result, kExchangeOk);
  EXPECT_EQ(ScriptedHttpPeer::bodyOf(peer.lastRequest()), "<user>Jos\xE9 \x80</user>");
}

// The reverse mapping on the reply, and the status text built from the code and the reason phrase
// of the status line, followed by a blank and CRLF.
TEST_F(HttpExchangeTest, ReplyIsWidenedFromWindows1252AndStatusTextNamesTheReason) {
  peer.reply("<d>caf\xE9 \x80</d>", "HTTP/1.1 200 Fine Thanks");
  const Exchange e = post(u"x");
  ASSERT_EQ(e.result, kExchangeOk);
  EXPECT_EQ(e.response, u"<d>caf\u00E9 \u20AC</d>");
  EXPECT_EQ(e.status, u"HTTP status code: 200, reason: Fine Thanks \r\n");
}

// Progress reports the total received after each read of at most 51200 bytes. For example, 120000
// bytes are read as 51200, 51200 and 17600, which gives Advance 51200, 102400 and 120000. An empty
// body gives Begin and Finish with no Advance.
TEST_F(HttpExchangeTest, ReadsInChunksBoundedByTheContentLength) {
  struct Case {
    size_t length;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {51200, {"Begin 51200", "Advance 51200", "Finish"}},
      {51201, {"Begin 51201", "Advance 51200", "Advance 51201", "Finish"}},
      {120000, {"Begin 120000", "Advance 51200", "Advance 102400", "Advance 120000", "Finish"}},
      {0, {"Begin 0", "Finish"}},
  };
  for (const auto& c : cases) {
    // The same fixture peer and session serve every case in turn, each with a fresh reply and a
    // fresh progress log.
    peer.reply(std::string(c.length, 'a'));
    RecordingProgress progress;
    const Exchange e = post(u"x", &progress);
    EXPECT_EQ(e.result, kExchangeOk) << c.length;
    EXPECT_EQ(e.response.size(), c.length);
    EXPECT_EQ(progress.calls, c.calls) << c.length;
  }
}

// A non-200 status skips Begin and the body, leaves the response empty and still calls Finish, so
// a progress display is always closed.
TEST_F(HttpExchangeTest, StatusOtherThan200GivesOneAndFinishOnly) {
  peer.reply("<html>missing</html>", "HTTP/1.1 404 Not Found");
  RecordingProgress progress;
  const Exchange e = post(u"x", &progress);
  EXPECT_EQ(e.result, kExchangeBadStatus);
  EXPECT_TRUE(e.response.empty());
  EXPECT_EQ(e.status, u"HTTP status code: 404, reason: Not Found \r\n");
  EXPECT_EQ(progress.calls, std::vector<std::string>{"Finish"});
}

// Without Content-Length the body is not read even though the peer sent one: the total is taken as
// 0.
TEST_F(HttpExchangeTest, ReplyWithoutContentLengthIsEmpty) {
  peer.replyRaw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<msg typeid=\"3\"/>");
  RecordingProgress progress;
  const Exchange e = post(u"x", &progress);
  EXPECT_EQ(e.result, kExchangeOk);
  EXPECT_TRUE(e.response.empty());
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"Begin 0", "Finish"}));
}

// Progress counts all 5 bytes received, but the text stops at the NUL, so the response is "ab".
TEST_F(HttpExchangeTest, ChunkTextEndsAtItsFirstNul) {
  peer.reply(std::string("ab\0cd", 5));
  RecordingProgress progress;
  const Exchange e = post(u"x", &progress);
  EXPECT_EQ(e.result, kExchangeOk);
  EXPECT_EQ(e.response, u"ab");
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"Begin 5", "Advance 5", "Finish"}));
}

// Each call fixes one more argument than the call before it, so each result names the first
// argument that is still missing. "post" and "get" pass the verb check while "PUT" does not, so
// the verb is matched without regard to case. Empty strings pass the header and body checks, and
// only null fails them. No check opens a connection.
TEST_F(HttpExchangeTest, ArgumentsAreCheckedInOrder) {
  std::u16string response, status;
  EXPECT_EQ(session.HttpExchange(80, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), kExchangeNoHost);
  EXPECT_EQ(session.HttpExchange(80, false, u"h", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), kExchangeNoPath);
  EXPECT_EQ(session.HttpExchange(80, false, u"h", u"/", u"PUT", nullptr, nullptr, nullptr, nullptr, nullptr), kExchangeBadVerb);
  EXPECT_EQ(session.HttpExchange(80, false, u"h", u"/", u"post", nullptr, nullptr, nullptr, nullptr, nullptr), kExchangeNoHeaders);
  EXPECT_EQ(session.HttpExchange(80, false, u"h", u"/", u"get", u"", nullptr, nullptr, nullptr, nullptr), kExchangeNoBody);
  EXPECT_EQ(session.HttpExchange(80, false, u"h", u"/", u"POST", u"", u"", nullptr, nullptr, nullptr), kExchangeNoResponse);
  EXPECT_EQ(session.HttpExchange(80, false, u"h", u"/", u"POST", u"", u"", nullptr, &response, nullptr), kExchangeNoStatusText);
  EXPECT_EQ(peer.connections(), 0);
}

TEST_F(HttpExchangeTest, RefusedConnectionFailsWithoutProgress) {
  // A port that was free a moment ago and has no listener now.
  uint16_t port = 0;
  {
    // The scoped peer takes a free port and closes it when it leaves the block, so the port has no
    // listener when the exchange runs.
    ScriptedHttpPeer gone;
    port = gone.port();
  }
  RecordingProgress progress;
  std::u16string response, status;
  EXPECT_EQ(session.HttpExchange(port, false, u"127.0.0.1", u"/", u"POST", kMessageHeaders, u"x", &progress, &response, &status),
            kExchangeConnectFailed);
  // The connect failure comes before Begin and, unlike a bad status, does not call Finish either.
  EXPECT_TRUE(progress.calls.empty());
}

TEST_F(HttpExchangeTest, ReplyAnnouncedOverTheLimitIsRefused) {
  // The announced length is refused from the head alone, before any of the body is read, so only
  // Finish is reported.
  peer.replyRaw("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n<msg");
  RecordingProgress progress;
  const Exchange e = post(u"x", &progress);
  EXPECT_EQ(e.result, kExchangeReplyTooLarge);
  EXPECT_TRUE(e.response.empty());
  EXPECT_EQ(progress.calls, std::vector<std::string>{"Finish"});

  // The limit is inclusive: 1000 bytes pass and 1001 are refused.
  session.settings.maxReplyBytes = 1000;
  peer.reply(std::string(1001, 'a'));
  EXPECT_EQ(post(u"x").result, kExchangeReplyTooLarge);
  peer.reply(std::string(1000, 'a'));
  EXPECT_EQ(post(u"x").result, kExchangeOk);
}

TEST_F(HttpExchangeTest, StallInTheMiddleOfTheBodyEndsTheExchange) {
  testing::SteppingClock clock;
  session.settings.clock = &clock;
  // The clock starts to run only once the client has taken the reply's head, so the stall is
  // the body's, however the two threads are scheduled.
  peer.script({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<msg", true, {}});
  RecordingProgress progress;
  // Arming 61000 ms on Begin puts the step just past the 60 s stall, after the head and four bytes
  // of the 100-byte body have arrived.
  progress.onBegin = [&] { clock.arm(61000); };
  const Exchange e = post(u"x", &progress);
  EXPECT_EQ(e.result, kExchangeTimedOut);
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.front(), "Begin 100");
  EXPECT_EQ(progress.calls.back(), "Finish");
}

TEST_F(HttpExchangeTest, SilentServerEndsTheExchangeWithoutProgress) {
  testing::SteppingClock clock;
  session.settings.clock = &clock;
  // The clock is armed from the script's callback while the head is still empty, so the stall
  // comes before any head and no progress call is made at all.
  peer.script({"", true, [&] { clock.arm(61000); }});
  RecordingProgress progress;
  EXPECT_EQ(post(u"x", &progress).result, kExchangeTimedOut);
  EXPECT_TRUE(progress.calls.empty());
}

TEST_F(HttpExchangeTest, ReplyThatKeepsComingIsNotAStallHoweverLongItTakes) {
  platform::ManualClock clock;
  session.settings.clock = &clock;
  // Zeroing the rate floor leaves the stall timer as the only check that could end this exchange
  // early.
  session.settings.minReplyBytesPerSecond = 0;  // the floor on the rate has tests of its own
  // 40 s between pieces, 160 s in all: never 60 s without a byte.
  peer.script({"HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n<msg", false, {}, {" typeid", "=\"3\"", "/>"},
               [&] { clock.advance(40000); }});
  // Content-Length 17 is "<msg" (4) plus " typeid" (7), "=\"3\"" (4) and "/>" (2); the response is
  // complete only when all three pieces have arrived.
  const Exchange e = post(u"x");
  EXPECT_EQ(e.result, kExchangeOk);
  EXPECT_EQ(e.response, u"<msg typeid=\"3\"/>");
  // At least three 40 s steps, 120 s in all, have passed on the clock, which is twice the stall
  // limit, and the exchange still succeeded.
  EXPECT_GE(clock.tickMs(), 120000u);
}

// A reply sent in pieces, the clock advanced before each; the peer goes on sending what the
// client no longer reads, so the next exchange waits until it is done.
class PiecesOnTheClock {
 public:
  // Holds references to the peer and the clock, so both must outlive this object.
  PiecesOnTheClock(ScriptedHttpPeer& peer, platform::ManualClock& clock) : peer_(peer), clock_(clock) {}
  // Clears sent_ before scripting, so that awaitSent waits for this reply and not for the previous
  // one; the peer's completion callback sets it again. Each piece is preceded by a clock step of
  // stepMs.
  void script(const std::string& head, const std::vector<std::string>& pieces, uint32_t stepMs) {
    sent_ = false;
    peer_.script({head, false, [this] { sent_ = true; }, pieces, [this, stepMs] { clock_.advance(stepMs); }});
  }
  // Polls every 10 ms because the peer keeps sending after the client has given up, and the next
  // exchange must not start until it is done.
  void awaitSent() const {
    while (!sent_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  ScriptedHttpPeer& peer_;
  platform::ManualClock& clock_;
  // Atomic because the peer's thread writes the flag while the test thread polls it.
  std::atomic<bool> sent_{false};
};

// One byte every 5 s is never a stall, but far below the floor on the rate: the exchange ends
// when the first rate window has passed, not when the reply is complete after 200 s.
TEST_F(HttpExchangeTest, ReplyTricklingInEndsAtTheRateFloor) {
  // Both a body and a head are trickled in, so the floor on the rate covers the reply's head as
  // well as its body.
  const struct {
    const char* head;
    std::vector<std::string> pieces;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n<msg", {" ", "t", "y", "p", "e", "i", "d", "=", "\"", "3", "\"", " "}},
      // A head of many short lines, each one complete within 5 s.
      {"HTTP/1.1 200 OK\r\n", {"A: 1\r\n", "B: 2\r\n", "C: 3\r\n", "D: 4\r\n", "E: 5\r\n", "F: 6\r\n", "G: 7\r\n",
                                 "H: 8\r\n", "I: 9\r\n"}},
  };
  platform::ManualClock clock;
  session.settings.clock = &clock;
  PiecesOnTheClock pieces(peer, clock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pieces.front());
    pieces.script(c.head, c.pieces, 5000);
    // Elapsed time is measured from the clock reading before the post, because the clock is shared
    // and keeps its time across cases.
    const uint32_t start = clock.tickMs();
    EXPECT_EQ(post(u"x").result, kExchangeTimedOut);
    const uint32_t took = clock.tickMs() - start;
    EXPECT_GE(took, TransportSettings::kReplyRateWindowMs);
    // The upper bound allows for two 5 s steps past the window, so the check runs within a step or
    // two of the window's end and not after the whole reply.
    EXPECT_LT(took, TransportSettings::kReplyRateWindowMs + 10000);
    pieces.awaitSent();
  }
}

TEST_F(HttpExchangeTest, ReplyAboveTheFloorEndsAtTheExchangeLimit) {
  platform::ManualClock clock;
  session.settings.clock = &clock;
  // At 10000 bytes over 250 s the reply averages 40 bytes per second, twice this floor, so only
  // the exchange limit can end it.
  session.settings.minReplyBytesPerSecond = 20;
  PiecesOnTheClock pieces(peer, clock);
  // 2,000 bytes every 50 s: above the floor, never a stall, but 250 s in all.
  const std::string piece(2000, 'a');
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n";
  session.settings.exchangeLimitMs = 120000;
  pieces.script(head, {piece, piece, piece, piece, piece}, 50000);
  // With a 120 s limit and a step before each piece at 50, 100 and 150 s, the exchange must end
  // before the step at 200 s.
  EXPECT_EQ(post(u"x").result, kExchangeTimedOut);
  EXPECT_LT(clock.tickMs(), 200000u);
  pieces.awaitSent();
  // The same reply within the limit is read whole.
  session.settings.exchangeLimitMs = 300000;
  pieces.script(head, {piece, piece, piece, piece, piece}, 50000);
  const Exchange e = post(u"x");
  EXPECT_EQ(e.result, kExchangeOk);
  EXPECT_EQ(e.response.size(), 10000u);
}

// Although the request advertises gzip and the reply names gzip, the bytes are passed on as they
// came, each widened one by one from Windows-1252.
TEST_F(HttpExchangeTest, ReplyContentIsNotDecoded) {
  const std::string gzipped("\x1f\x8b\x08\x01\x02\x03\x04\x05\x06\x03", 10);
  peer.replyRaw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n" + gzipped);
  const Exchange e = post(u"x");
  EXPECT_EQ(e.result, kExchangeOk);
  ASSERT_EQ(e.response.size(), 10u);
  EXPECT_EQ(e.response[1], u'\u2039');  // byte 0x8B widened, as it came
}

// A scheme is split off at "://", a missing path becomes "/", backslashes become slashes, and a
// port stays in the host. Every field is written on success, so "old" is replaced even by an empty
// scheme. A null URL returns false and leaves the address as it was.
TEST(ServerAddressTest, SplitsSchemeHostAndPath) {
  struct Case {
    const char16_t* url;
    const char16_t* scheme;
    const char16_t* host;
    const char16_t* path;
  };
  const Case cases[] = {
      {u"http://db.example.net/zentor/zentorServ.asp", u"http", u"db.example.net", u"/zentor/zentorServ.asp"},
      {u"http://db.example.net", u"http", u"db.example.net", u"/"},
      {u"db.example.net\\zentor\\zentorServ.asp", u"", u"db.example.net", u"/zentor/zentorServ.asp"},
      {u"https://db.example.net:8443/a?b=1", u"https", u"db.example.net:8443", u"/a?b=1"},
      {u"", u"", u"", u"/"},
  };
  for (const auto& c : cases) {
    ServerAddress address{u"old", u"old", u"old"};
    ASSERT_TRUE(ParseServerAddress(c.url, address));
    EXPECT_EQ(address.scheme, c.scheme);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.path, c.path);
  }
  ServerAddress kept{u"http", u"h", u"/p"};
  EXPECT_FALSE(ParseServerAddress(nullptr, kept));
  EXPECT_EQ(kept.host, u"h");
}

// The scheme is matched without regard to case, and an empty scheme means http. The defaults are
// 80 and 443, and an explicit port after the last colon overrides them. Brackets stay on an IPv6
// host. A port of 0, above 65535, with a non-digit, or empty makes the endpoint fail.
TEST(ServerAddressTest, SchemeAndExplicitPortPickTheEndpoint) {
  struct Case {
    const char16_t* scheme;
    const char16_t* host;
    bool ok;
    bool secure;
    const char16_t* endpointHost;
    uint16_t port;
  };
  const Case cases[] = {
      {u"http", u"db.example.net", true, false, u"db.example.net", 80},
      {u"", u"db.example.net", true, false, u"db.example.net", 80},
      {u"HTTPS", u"db.example.net", true, true, u"db.example.net", 443},
      {u"https", u"db.example.net:8443", true, true, u"db.example.net", 8443},
      {u"http", u"127.0.0.1:8080", true, false, u"127.0.0.1", 8080},
      {u"http", u"[::1]:8080", true, false, u"[::1]", 8080},
      {u"http", u"[::1]", true, false, u"[::1]", 80},
      {u"http", u"host:0", false, false, u"", 0},
      {u"http", u"host:65536", false, false, u"", 0},
      {u"http", u"host:8o", false, false, u"", 0},
      {u"http", u"host:", false, false, u"", 0},
  };
  for (const auto& c : cases) {
    Endpoint endpoint;
    const bool ok = ResolveEndpoint(ServerAddress{c.scheme, c.host, u"/"}, endpoint);
    EXPECT_EQ(ok, c.ok) << std::string(c.host, c.host + std::char_traits<char16_t>::length(c.host));
    // Fields are compared only for cases that both should and did resolve; a mismatch in ok is
    // already reported above.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(endpoint.secure, c.secure);
    EXPECT_EQ(endpoint.host, c.endpointHost);
    EXPECT_EQ(endpoint.port, c.port);
  }
}

}  // namespace
}  // namespace tovrik::vestrel
