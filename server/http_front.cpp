#include "server/http_front.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovrik::server {

namespace {

// How long one wait on a socket lasts at most before the clock and the server's stop are
// looked at again.
constexpr int kWaitSliceMs = 50;

// Milliseconds from `now` to `until` on the wrapping tick count; negative once it has passed.
int32_t remainingMs(uint32_t until, uint32_t now) { return static_cast<int32_t>(until - now); }

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// A connection's socket as the library reads and writes it: reads are buffered, and every
// wait ends at the request's read time (for reads) or the write time (for writes) on the
// clock, or when the server stops.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int fd, platform::Clock& clock, const HttpLimits& limits, const std::atomic<int>& listening)
      : fd_(fd), clock_(clock), limits_(limits), listening_(listening) {}

  // The server waits for the next request since the tick `since`.
  void awaitRequest(uint32_t since) {
    requestDeadline_ = since + limits_.requestMs;
    idleDeadline_ = since + limits_.idleMs;
    wrote_ = false;
  }
  // When the last write of the reply began (the client cannot have seen the reply's end
  // before); now when nothing was written.
  uint32_t replySent() const { return wrote_ ? lastWrite_ : clock_.tickMs(); }
  // Whether a byte of the next request came within the idle time.
  bool requestBegins() {
    if (bufferedBytes() > 0) return true;
    uint32_t until = remainingMs(idleDeadline_, requestDeadline_) < 0 ? idleDeadline_ : requestDeadline_;
    return wait(POLLIN, until);
  }
  // Whether a read ran into the request's read time.
  bool expired() const { return expired_; }

  bool is_readable() const override { return bufferedBytes() > 0 || wait(POLLIN, requestDeadline_); }
  bool is_writable() const override { return wait(POLLOUT, clock_.tickMs() + limits_.writeMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (bufferedBytes() > 0) {
      size_t length = std::min(size, bufferedBytes());
      std::memcpy(ptr, buffer_ + bufferAt_, length);
      bufferAt_ += length;
      return static_cast<ssize_t>(length);
    }
    // What has come already is taken without a wait; the read time is looked at either way.
    if (remainingMs(requestDeadline_, clock_.tickMs()) <= 0) {
      expired_ = true;
      return -1;
    }
    ssize_t got = -1;
    for (;;) {
      got = size >= sizeof buffer_ ? recv(fd_, ptr, size, MSG_DONTWAIT) : recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
      if (!wait(POLLIN, requestDeadline_)) return -1;
    }
    if (size >= sizeof buffer_ || got <= 0) return got;
    bufferAt_ = 0;
    bufferEnd_ = static_cast<size_t>(got);
    size_t length = std::min(size, bufferEnd_);
    std::memcpy(ptr, buffer_, length);
    bufferAt_ = length;
    return static_cast<ssize_t>(length);
  }

  // Sends what the socket takes now, never blocking past the write time.
  ssize_t write(const char* ptr, size_t size) override {
    lastWrite_ = clock_.tickMs();
    wrote_ = true;
    uint32_t until = lastWrite_ + limits_.writeMs;
    for (;;) {
      ssize_t sent = send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return sent;
      if (!wait(POLLOUT, until)) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  size_t bufferedBytes() const { return bufferEnd_ - bufferAt_; }

  // Waits for `events` until the tick `until`; false when the time ran out or the server stops.
  bool wait(short events, uint32_t until) const {
    for (;;) {
      if (listening_.load() == INVALID_SOCKET) return false;
      int32_t left = remainingMs(until, clock_.tickMs());
      if (left <= 0) {
        if (events == POLLIN && until == requestDeadline_) expired_ = true;
        return false;
      }
      pollfd entry{fd_, events, 0};
      int ready = poll(&entry, 1, std::min<int32_t>(left, kWaitSliceMs));
      if (ready > 0) return true;  // ready, or closed or failed: the read or write tells
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  int fd_;
  platform::Clock& clock_;
  const HttpLimits& limits_;
  const std::atomic<int>& listening_;
  uint32_t requestDeadline_ = 0;
  uint32_t idleDeadline_ = 0;
  uint32_t lastWrite_ = 0;
  bool wrote_ = false;
  mutable bool expired_ = false;
  char buffer_[4096];
  size_t bufferAt_ = 0;
  size_t bufferEnd_ = 0;
};


}  // namespace

// The library's server with its own serving of each connection: the admission per address,
// the deadlines, and the library's own request handling for each request in turn.
class HttpFront::Server final : public httplib::Server {
 public:
  Server(const HttpLimits& limits, Admissions& admissions) : limits_(limits), admissions_(admissions) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    std::string ip;
    int peerPort = 0;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) == 0) addressOf(peer, ip, peerPort);
    bool served = false;
    // Read before the connection counts as served, so that whoever sees it counted knows its
    // time began before.
    const uint32_t admitted = clock().tickMs();
    if (!admissions_.take(ip)) {
      static constexpr char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/octet-stream\r\nContent-Length: 4\r\n"
          "Connection: close\r\n\r\n503\n";
      send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      int on = 1;
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      served = serve(sock, admitted);
      admissions_.giveBack(ip);
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return served;
  }

  platform::Clock& clock() const { return limits_.clock ? *limits_.clock : platform::steadyClock(); }

  bool serve(socket_t sock, uint32_t admitted) {
    DeadlineStream stream(sock, clock(), limits_, svr_sock_);
    bool served = false;
    const std::function<void(httplib::Request&)> setUp = [](httplib::Request&) {};
    uint32_t since = admitted;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      stream.awaitRequest(since);
      if (!stream.requestBegins()) break;
      bool closed = false;
      served = process_request(stream, left == 1, closed, setUp);
      if (!served || closed || stream.expired()) break;
      since = stream.replySent();
    }
    return served;
  }

  const HttpLimits& limits_;
  Admissions& admissions_;
};

bool HttpFront::Admissions::take(const std::string& address) {
  std::lock_guard lock(mutex_);
  size_t& count = counts_[address];
  if (count >= perAddress_) {
    if (count == 0) counts_.erase(address);
    return false;
  }
  ++count;
  ++total_;
  return true;
}

void HttpFront::Admissions::giveBack(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(address);
  if (found == counts_.end()) return;
  if (--found->second == 0) counts_.erase(found);
  --total_;
}

size_t HttpFront::Admissions::total() {
  std::lock_guard lock(mutex_);
  return total_;
}

HttpFront::HttpFront(MessageHandler& handler, size_t threads)
    : HttpFront(handler, [threads] {
        HttpLimits limits;
        limits.threads = threads;
        return limits;
      }()) {}

HttpFront::HttpFront(MessageHandler& handler, const HttpLimits& limits)
    : handler_(handler),
      limits_(limits),
      admissions_(std::max<size_t>(limits.connectionsPerAddress, 1)),
      http_(std::make_unique<Server>(limits_, admissions_)) {
  size_t threads = std::max<size_t>(limits_.threads, 1);
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http_->set_payload_max_length(kMaxBodyBytes);
  // Headers and body go out in separate writes: without this each reply would wait for the
  // peer's delayed acknowledgement.
  http_->set_tcp_nodelay(true);
  http_->set_keep_alive_max_count(100);
  // The request's own Accept-Encoding would make the library compress the reply, and a Range
  // header would cut it: neither is for this client, so both are removed before routing. The
  // request object is the library's own mutable one, handed on as const.
  http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    auto& headers = const_cast<httplib::Request&>(req).headers;
    headers.erase("Accept-Encoding");
    headers.erase("Range");
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http_->Post(kServerPath, [this](const httplib::Request& req, httplib::Response& res) {
    Answer answer = handler_.answer(req.body);
    if (!answer.binary) {
      res.body = std::move(answer.text);
      res.set_header("Content-Type", "text/xml");
      return;
    }
    // A download goes out piece by piece as it is encoded, never whole in memory.
    size_t size = answer.size();
    auto shared = std::make_shared<Answer>(std::move(answer));
    res.set_content_provider(size, "text/xml", [shared](size_t offset, size_t length, httplib::DataSink& sink) {
      return shared->writeFrom(offset, std::min<size_t>(length, 64 * 1024), [&sink](const char* data, size_t n) {
        return sink.write(data, n);
      });
    });
  });
  auto notAllowed = [](const httplib::Request&, httplib::Response& res) { res.status = 405; };
  http_->Get(kServerPath, notAllowed);
  http_->Put(kServerPath, notAllowed);
  http_->Delete(kServerPath, notAllowed);
  http_->Patch(kServerPath, notAllowed);
  // Errors carry a short plain body, so that they too have a Content-Length.
  http_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(res.status) + "\n", "application/octet-stream");
  });
  http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("500\n", "application/octet-stream");
  });
}

HttpFront::~HttpFront() { stop(); }

bool HttpFront::bind(const std::string& host, int port, std::string& error) {
  bool bound = false;
  if (port == 0) {
    port_ = http_->bind_to_any_port(host);
    bound = port_ > 0;
  } else {
    bound = http_->bind_to_port(host, port);
    if (bound) port_ = port;
  }
  if (!bound) error = "cannot listen on " + host + ":" + std::to_string(port);
  return bound;
}

bool HttpFront::serve() { return http_->listen_after_bind(); }

void HttpFront::start() {
  finished_ = false;
  thread_ = std::thread([this] {
    http_->listen_after_bind();
    finished_ = true;
  });
  while (!http_->is_running() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpFront::stop() {
  http_->stop();
  if (thread_.joinable()) thread_.join();
}

size_t HttpFront::connections() { return admissions_.total(); }

}  // namespace tovrik::server
