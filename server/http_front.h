#pragma once
// The HTTP side of the server: POSTs to "/zentor/zentorServ.asp" go to the message handler,
// served concurrently by a pool of threads. Every reply carries a Content-Length and none is
// content-encoded, whatever the request's Accept-Encoding says (the client decodes nothing).
// Bodies over 32 MiB are refused with 413; other paths get 404, other verbs 405.
//
// Slow or idle clients cannot hold the pool: each request must arrive whole within its read
// time, a connection gets no further request after its idle time, and one client address has
// at most a few connections served at once (the others get 503 and are closed). All of these
// times run on the Clock seam.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "server/message_handler.h"

namespace httplib {
class Server;
}

namespace tovrik::server {

inline constexpr const char* kServerPath = "/zentor/zentorServ.asp";
inline constexpr size_t kMaxBodyBytes = 32u * 1024u * 1024u;

struct HttpLimits {
  // Serving threads; each serves one connection at a time.
  size_t threads = 64;
  // Connections served at once for one client address.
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
  // Serves on the calling thread until stop(); false when the listening socket failed.
  bool serve();
  // Serves on a thread of its own and returns once connections are accepted.
  void start();
  void stop();

  // The connections being served now (refused ones not counted).
  size_t connections();

  // The count of connections per address; the serving threads take and give back places.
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

  MessageHandler& handler_;
  HttpLimits limits_;
  Admissions admissions_;
  std::unique_ptr<Server> http_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  int port_ = 0;
};

}  // namespace tovrik::server
