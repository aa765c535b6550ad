#pragma once
// The HTTP side of the server: POSTs to "/zentor/zentorServ.asp" go to the message handler,
// served concurrently by a pool of threads. Every reply carries a Content-Length and none is
// content-encoded, whatever the request's Accept-Encoding says (the client decodes nothing).
// Bodies over 32 MiB are refused with 413; other paths get 404, other verbs 405.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "server/message_handler.h"

namespace httplib {
class Server;
}

namespace tovrik::server {

inline constexpr const char* kServerPath = "/zentor/zentorServ.asp";
inline constexpr size_t kMaxBodyBytes = 32u * 1024u * 1024u;

class HttpFront {
 public:
  explicit HttpFront(MessageHandler& handler, size_t threads = 8);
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

 private:
  MessageHandler& handler_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  int port_ = 0;
};

}  // namespace tovrik::server
