// The HTTP side over real loopback sockets: the exact request bytes the client sends, what the
// client needs of every reply (a Content-Length, no content encoding), HTTP errors, and many
// clients at once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/base64.h"
#include "server/http_front.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

// Fixture that starts a front on a port chosen at start-up for each test, so every test talks to
// it over loopback with the exact bytes the client sends.
class HttpFrontTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // startFront hands back the bound port, which both post and clientRequest need, since the
    // request bytes name the port too.
    port = startFront();
  }
  void TearDown() override { front->stop(); }
  // Wraps the body in the client's request bytes for this port, so each test body is sent the way
  // the client sends it.
  HttpReply post(const std::string& body) { return rawExchange(port, clientRequest(port, body)); }

  int port = 0;
};

// What the client relies on in every reply.
void expectPlainReply(const HttpReply& reply) {
  EXPECT_TRUE(reply.complete);
  ASSERT_TRUE(reply.headers.count("content-length"));
  EXPECT_EQ(std::stoul(reply.headers.at("content-length")), reply.body.size());
  EXPECT_FALSE(reply.headers.count("content-encoding"));
  EXPECT_FALSE(reply.headers.count("transfer-encoding"));
}

TEST_F(HttpFrontTest, ClientRequestBytesGetPlainRepliesWithContentLength) {
  NewSave save;
  save.title = "KART RACE";
  save.name = "n";
  save.date = "2003-01-01T00:00:00";
  save.file = saveFile("KART RACE", 65536, "", 0x20);  // very compressible, were anything compressed
  std::string error;
  ASSERT_NE(db->addSave(save, error), 0);

  // Signs in first, because the search and download bodies below need a live session id.
  HttpReply signedIn = post(signInMessage(kUser, kPassword));
  EXPECT_EQ(signedIn.status, 200);
  expectPlainReply(signedIn);
  Reply reply(signedIn.body);
  ASSERT_EQ(reply.typeId, "2");
  std::string session = reply.msg().child("sessionid").text().get();

  // A search, a download of save 1 (the id the one save added above is expected to get, since its
  // bytes are compared at the end), a wrong password and non-XML.
  const std::string bodies[] = {
      searchMessage(session, saveSearch("kart")),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><msg typeid=\"11\"><sessionid>" + session +
          "</sessionid><request><save>1</save></request></msg>",
      signInMessage(kUser, "wrong"),
      "garbage",
  };
  // Every body gets HTTP 200 with a well-formed reply, refusals and garbage included: errors
  // travel inside the XML, never as HTTP statuses.
  for (const std::string& body : bodies) {
    HttpReply r = post(body);
    EXPECT_EQ(r.status, 200) << body;
    expectPlainReply(r);
    EXPECT_TRUE(Reply(r.body).wellFormed) << r.body;
  }
  // The 64 KiB save comes back in full even though it would compress well, because nothing is
  // compressed.
  Reply download(post(bodies[1]).body);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(base64Decode(download.msg().child("binary").text().get(), bytes));
  EXPECT_EQ(bytes, save.file);
}

TEST_F(HttpFrontTest, CompressionIsNeverAppliedWhateverTheClientAccepts) {
  for (const char* accepted : {"gzip, deflate", "br", "gzip", "deflate, br, gzip"}) {
    std::string request = clientRequest(port, signInMessage(kUser, "wrong"));
    // Replaces exactly the 31 bytes searched for, so whatever follows them in the request stays as
    // clientRequest built it.
    size_t at = request.find("Accept-Encoding: gzip, deflate ");
    request.replace(at, 31, std::string("Accept-Encoding: ") + accepted);
    HttpReply reply = rawExchange(port, request);
    expectPlainReply(reply);
    EXPECT_EQ(Reply(reply.body).code, static_cast<int>(Status::BadLogin)) << accepted;
  }
}

// Only the wrong verb, path, size or a request line that cannot be parsed gets an HTTP status
// other than 200, and those replies still carry a Content-Length.
TEST_F(HttpFrontTest, OtherPathsVerbsAndOversizedBodiesGetHttpErrors) {
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET /zentor/zentorServ.asp HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"POST /other.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", 404},
      {"POST /zentor/zentorServ.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 33554433\r\n\r\n" +
           std::string(kMaxBodyBytes + 1, '<'),
       413},
      {"NONSENSE\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    HttpReply reply = rawExchange(port, c.request);
    EXPECT_EQ(reply.status, c.status) << c.request;
    EXPECT_TRUE(reply.headers.count("content-length")) << c.request;
    EXPECT_FALSE(reply.headers.count("content-encoding"));
  }
  // Still serving afterwards.
  EXPECT_EQ(Reply(post(signInMessage(kUser, kPassword)).body).typeId, "2");
}

TEST_F(HttpFrontTest, BodyOfExactlyTheLimitIsReadAndAnswered) {
  // Resizing makes the body exactly kMaxBodyBytes long, padding or cutting the tail; the sync
  // element is never closed, so the body is read in full but answered with BadRequest in an HTTP
  // 200 reply.
  std::string body = message(10, "<sync>" + std::string(kMaxBodyBytes - 50, ' '));
  body.resize(kMaxBodyBytes, ' ');
  HttpReply reply = post(body);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(Reply(reply.body).code, static_cast<int>(Status::BadRequest));
}

// Eight threads each send 20 searches on one shared session, and every reply must list all five
// games, so good must reach 8 × 20 = 160.
TEST_F(HttpFrontTest, ServesManyClientsAtOnce) {
  std::string session = Reply(post(signInMessage(kUser, kPassword)).body).msg().child("sessionid").text().get();
  for (int i = 0; i < 5; ++i) addSave("GAME " + std::to_string(i), "save");
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        HttpReply reply = post(searchMessage(session, saveSearch("game")));
        Reply parsed(reply.body);
        if (reply.status == 200 && parsed.typeId == "10" &&
            std::distance(parsed.msg().child("response").children("game").begin(),
                          parsed.msg().child("response").children("game").end()) == 5)
          ++good;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(good.load(), 160);
}

}  // namespace
}  // namespace tovrik::server::testing
