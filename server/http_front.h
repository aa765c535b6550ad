#pragma once
// The HTTP side of the server: POSTs to "/zentor/zentorServ.asp" go to the message handler.
// Every reply carries a Content-Length and none is content-encoded, whatever the request's
// Accept-Encoding says (the client decodes nothing). Other paths get 404, other verbs 405.
//
// Connections are served by libmicrohttpd from one event loop (its epoll polling, run from our
// loop thread), so thousands of idle or slow connections cost a small memory pool each and no
// thread; a pool of workers answers the messages, while the connection waits suspended. Every
// request is bounded whatever its framing: its request line and headers must fit the
// connection's memory pool (kHeaderMemoryBytes, else 431), its body kMaxBodyBytes (413, for a
// chunked body as soon as it passes the bound; all bodies held at once kMaxBufferedBodyBytes),
// and Content-Length values that contradict each
// other or the chunked framing get 400 before any body is read.
//
// Slow or idle clients cannot hold the server: each request must arrive whole within its read
// time, a connection gets no further request after its idle time, and one client address has
// at most a few connections open at once (the others get 503 and are closed). All of these
// times run on the Clock seam; the loop looks at them every kWaitSliceMs.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "server/message_handler.h"

namespace tovrik::server {

inline constexpr const char* kServerPath = "/zentor/zentorServ.asp";
inline constexpr size_t kMaxBodyBytes = 32u * 1024u * 1024u;
// The memory of one connection for its request line and headers (and its reading and writing).
inline constexpr size_t kHeaderMemoryBytes = 64u * 1024u;
// Connections open at once, over all addresses; more are closed as they come.
inline constexpr size_t kMaxConnections = 20000;
// The bytes of request bodies held at once, over all connections; a body that would pass it
// gets 503 and its connection is closed.
inline constexpr size_t kMaxBufferedBodyBytes = 256u * 1024u * 1024u;

struct HttpLimits {
  // Workers answering messages; each answers one at a time.
  size_t threads = 64;
  // Connections open at once for one client address.
  size_t connectionsPerAddress = 16;
  // A request must have arrived whole this long after the server began to wait for it (the
  // connection was taken up, or the last piece of the reply before it went out).
  uint32_t requestMs = 60000;
  // A connection on which no byte of a next request comes for this long (counted the same
  // way) is closed.
  uint32_t idleMs = 5000;
  // One write of a reply must get under way within this time.
  uint32_t writeMs = 30000;
  // The clock of the times above; the steady clock when none is given.
  platform::Clock* clock = nullptr;
  // The address of a reverse proxy in front of the server: only for connections from it is the
  // client's address taken from the last hop of X-Forwarded-For. Empty: never.
  std::string trustedProxy;
};

class HttpFront {
 public:
  explicit HttpFront(MessageHandler& handler, size_t threads = 8);
  HttpFront(MessageHandler& handler, const HttpLimits& limits);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Binds host:port (port 0 picks a free one); false with `error` set when it cannot.
  bool bind(const std::string& host, int port, std::string& error);
  int port() const { return port_; }
  // Serves on the calling thread until stop(); false when the server could not start.
  bool serve();
  // Serves on a thread of its own and returns once connections are accepted.
  void start();
  void stop();

  // The connections open now (refused ones not counted).
  size_t connections();

  // The count of connections per address; the loop takes and gives back places.
  class Admissions {
   public:
    explicit Admissions(size_t perAddress) : perAddress_(perAddress) {}
    bool take(const std::string& address);
    void giveBack(const std::string& address);
    size_t total();

   private:
    size_t perAddress_;
    std::mutex mutex_;
    std::map<std::string, size_t> counts_;
    size_t total_ = 0;
  };

 private:
  class Server;

  HttpLimits limits_;
  Admissions admissions_;
  std::unique_ptr<Server> http_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  int port_ = 0;
};

}  // namespace tovrik::server
