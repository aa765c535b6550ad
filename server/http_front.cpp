#include "server/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>

#include "server/worker_pool.h"

namespace tovrik::server {

namespace {

// How long the loop waits for sockets at most before it looks at the clock again.
constexpr int kWaitSliceMs = 20;
// Requests served on one connection before it is closed after its reply.
constexpr size_t kRequestsPerConnection = 100;
// The bytes of a first request line looked at before the connection goes to the library.
constexpr size_t kRequestLinePeekBytes = 8192;
constexpr int kListenBacklog = 1024;
// The largest piece of a reply handed to the library at once.
constexpr size_t kReplyPieceBytes = 64 * 1024;

// Milliseconds from `now` to `until` on the wrapping tick count; negative once it has passed.
int32_t remainingMs(uint32_t until, uint32_t now) { return static_cast<int32_t>(until - now); }

std::string addressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A short plain reply that the loop writes itself, before or instead of the library.
void sendPlain(int fd, const char* status) {
  std::string reply = std::string("HTTP/1.1 ") + status +
                      "\r\nContent-Type: application/octet-stream\r\nContent-Length: 4\r\nConnection: close\r\n\r\n" +
                      std::string(status, 3) + "\n";
  (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Whether `line` (without its line end) has the form of a request line: a method of token
// characters, a target, and the protocol version.
bool looksLikeRequestLine(std::string_view line) {
  size_t first = line.find(' ');
  if (first == 0 || first == std::string_view::npos) return false;
  for (char c : line.substr(0, first))
    if (c <= ' ' || c >= 0x7F || std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) return false;
  size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second == first + 1) return false;
  std::string_view version = line.substr(second + 1);
  return version.size() == 8 && version.starts_with("HTTP/") && version[5] >= '0' && version[5] <= '9' &&
         version[6] == '.' && version[7] >= '0' && version[7] <= '9';
}

}  // namespace

// The event loop: it accepts connections (taking a place for the address, or answering 503),
// looks at each first request line, hands the connection to the library, runs the library's
// epoll polling, and closes whatever has run out of its time. The library's callbacks run on
// the loop thread; only the workers' answers cross threads, while their connection is
// suspended.
class HttpFront::Server {
 public:
  Server(MessageHandler& handler, const HttpLimits& limits, Admissions& admissions)
      : handler_(handler), limits_(limits), admissions_(admissions), workers_(std::max<size_t>(limits.threads, 1)) {}
  ~Server() { closeAll(); }

  bool bind(const std::string& host, int port, int& bound, std::string& error);
  bool run();
  void requestStop();
  bool running() const { return running_.load(); }

 private:
  // One connection as the loop sees it.
  struct Conn {
    enum class Phase { Waiting, Receiving, Working, Sending };
    int fd = -1;
    std::string address;
    Phase phase = Phase::Waiting;
    uint32_t since = 0;      // when the server began to wait for the current request
    uint32_t lastWrite = 0;  // when the last piece of the reply went to the library
    bool begun = false;      // a byte of the current request has come
    bool inLibrary = false;
    bool closing = false;
    size_t served = 0;
  };
  // One request: the body as it comes, then the worker's answer.
  struct Request {
    Server* server = nullptr;
    Conn* conn = nullptr;
    bool checked = false;
    bool dispatched = false;
    bool abandoned = false;
    std::string client;
    std::string body;
    size_t held = 0;  // the body's bytes counted in bodyBytes_
    Answer answer;
  };

  platform::Clock& clock() const { return limits_.clock ? *limits_.clock : platform::steadyClock(); }
  bool open(std::string& error);
  void closeAll();
  void acceptAll();
  void readRequestLine(Conn& conn);
  void forget(int fd);
  void sweep(uint32_t now);
  bool expired(Conn& conn, uint32_t now) const;

  static Conn* connOf(MHD_Connection* connection);
  static void* onRequestLine(void* cls, const char* uri, MHD_Connection* connection);
  static void onConnection(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code);
  static void onCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode code);
  static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* data, size_t* size, void** context);
  static ssize_t readReply(void* cls, uint64_t position, char* buffer, size_t max);

  int check(MHD_Connection* connection, const char* url, const char* method, Request& request);
  MHD_Result queuePlain(MHD_Connection* connection, Request& request, unsigned status);
  MHD_Result queueAnswer(MHD_Connection* connection, Request& request);
  void dispatch(MHD_Connection* connection, Request& request);

  MessageHandler& handler_;
  const HttpLimits& limits_;
  Admissions& admissions_;
  WorkerPool workers_;
  MHD_Daemon* daemon_ = nullptr;
  int listenFd_ = -1;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;
  uint32_t lastSweep_ = 0;
  bool acceptPaused_ = false;
  bool replyFinished_ = false;
  std::mutex suspendedMutex_;
  std::set<std::pair<Request*, MHD_Connection*>> suspended_;
  std::atomic<size_t> bodyBytes_{0};
};

namespace {

// The tags of the loop's own descriptors in its epoll set; a connection's is its descriptor.
constexpr uint64_t kListenTag = ~uint64_t{0};
constexpr uint64_t kWakeTag = kListenTag - 1;
constexpr uint64_t kLibraryTag = kListenTag - 2;

}  // namespace

bool HttpFront::Server::bind(const std::string& host, int port, int& bound, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    error = "cannot listen on " + host + ":" + service;
    return false;
  }
  for (addrinfo* at = found; at && listenFd_ < 0; at = at->ai_next) {
    int fd = socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, at->ai_addr, at->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0) {
      listenFd_ = fd;
    } else {
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (listenFd_ < 0) {
    error = "cannot listen on " + host + ":" + service;
    return false;
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length);
  bound = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
  return true;
}

bool HttpFront::Server::open(std::string& error) {
  if (listenFd_ < 0) {
    error = "not bound";
    return false;
  }
  // The library reads and answers the requests of the connections handed to it; it listens on
  // nothing itself and uses no timeout of its own (the loop keeps the times on the clock).
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, &Server::onRequest,
      this, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kHeaderMemoryBytes, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(kMaxConnections), MHD_OPTION_CONNECTION_TIMEOUT, 0u, MHD_OPTION_NOTIFY_CONNECTION,
      &Server::onConnection, this, MHD_OPTION_NOTIFY_COMPLETED, &Server::onCompleted, this,
      MHD_OPTION_URI_LOG_CALLBACK, &Server::onRequestLine, this, MHD_OPTION_END);
  if (!daemon_) {
    error = "cannot start the HTTP library";
    return false;
  }
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  if (epollFd_ < 0 || wakeFd_ < 0 || !info) {
    error = "cannot set up the event loop";
    return false;
  }
  // The library's own epoll set is watched from ours, which leaves its events to it.
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kListenTag;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event);
  event.data.u64 = kWakeTag;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event);
  event.data.u64 = kLibraryTag;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, info->epoll_fd, &event);
  return true;
}

bool HttpFront::Server::run() {
  std::string error;
  if (!open(error)) return false;
  running_ = true;
  epoll_event events[64];
  int wait = kWaitSliceMs;
  while (!stopping_) {
    int ready = epoll_wait(epollFd_, events, 64, wait);
    for (int i = 0; i < ready; ++i) {
      uint64_t tag = events[i].data.u64;
      if (tag == kListenTag) {
        acceptAll();
      } else if (tag == kWakeTag) {
        uint64_t count = 0;
        (void)!read(wakeFd_, &count, sizeof count);
      } else if (tag != kLibraryTag) {
        auto found = conns_.find(static_cast<int>(tag));
        if (found != conns_.end() && !found->second->inLibrary) readRequestLine(*found->second);
      }
    }
    MHD_run(daemon_);
    // The library reads a socket a piece at a time and sees no new event for what is left:
    // it says when it has more to do at once.
    MHD_UNSIGNED_LONG_LONG libraryMs = 0;
    wait = MHD_get_timeout(daemon_, &libraryMs) == MHD_YES && libraryMs < static_cast<unsigned>(kWaitSliceMs)
               ? static_cast<int>(libraryMs)
               : kWaitSliceMs;
    uint32_t now = clock().tickMs();
    // A finished reply starts the idle time from its last write, which may have passed already
    // at the tick of the last look.
    if (now != lastSweep_ || replyFinished_) {
      lastSweep_ = now;
      replyFinished_ = false;
      sweep(now);
      if (acceptPaused_) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kListenTag;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event);
        acceptPaused_ = false;
      }
    }
  }
  closeAll();
  return true;
}

void HttpFront::Server::requestStop() {
  stopping_ = true;
  uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
}

void HttpFront::Server::closeAll() {
  if (daemon_) {
    // The workers finish what they are answering; connections whose message was never taken
    // up are resumed and closed, as the library must have no suspended connection at its end.
    workers_.stop();
    {
      std::lock_guard lock(suspendedMutex_);
      for (const auto& [request, connection] : suspended_) {
        request->abandoned = true;
        MHD_resume_connection(connection);
      }
      suspended_.clear();
    }
    MHD_run(daemon_);
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
  }
  for (auto& [fd, conn] : conns_) {
    if (!conn->inLibrary) close(fd);
    admissions_.giveBack(conn->address);
  }
  conns_.clear();
  for (int* fd : {&listenFd_, &epollFd_, &wakeFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  running_ = false;
}

void HttpFront::Server::acceptAll() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the waiting connections stay queued, and the listening socket is
        // left unwatched until the next look at the clock instead of waking the loop at once.
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
        acceptPaused_ = true;
      }
      return;
    }
    // Read before the connection counts, so that whoever sees it counted knows its time began
    // before.
    const uint32_t admitted = clock().tickMs();
    std::string address = addressText(reinterpret_cast<sockaddr*>(&peer));
    if (conns_.size() >= kMaxConnections || !admissions_.take(address)) {
      sendPlain(fd, "503 Service Unavailable");
      close(fd);
      continue;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto conn = std::make_unique<Conn>();
    conn->fd = fd;
    conn->address = std::move(address);
    conn->since = admitted;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.u64 = static_cast<uint64_t>(fd);
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);
    conns_[fd] = std::move(conn);
  }
}

// The first request line of a connection is looked at before the library reads it: what is no
// request line at all gets 400 (the library would close without a word).
void HttpFront::Server::readRequestLine(Conn& conn) {
  char line[kRequestLinePeekBytes];
  ssize_t got = recv(conn.fd, line, sizeof line, MSG_PEEK);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    forget(conn.fd);
    return;
  }
  conn.begun = true;
  std::string_view text(line, static_cast<size_t>(got));
  size_t end = text.find('\n');
  if (end == std::string_view::npos && text.size() < sizeof line) return;
  if (end != std::string_view::npos) {
    std::string_view first = text.substr(0, end);
    if (first.ends_with('\r')) first.remove_suffix(1);
    if (!looksLikeRequestLine(first)) {
      sendPlain(conn.fd, "400 Bad Request");
      forget(conn.fd);
      return;
    }
  }
  epoll_ctl(epollFd_, EPOLL_CTL_DEL, conn.fd, nullptr);
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  getpeername(conn.fd, reinterpret_cast<sockaddr*>(&peer), &length);
  conn.phase = Conn::Phase::Receiving;
  conn.inLibrary = true;
  // The library takes the socket over and closes it, also when it refuses it.
  if (MHD_add_connection(daemon_, conn.fd, reinterpret_cast<sockaddr*>(&peer), length) != MHD_YES) {
    auto found = conns_.find(conn.fd);
    if (found != conns_.end() && found->second.get() == &conn) {
      admissions_.giveBack(conn.address);
      conns_.erase(found);
    }
  }
}

// Closes a connection the library has not taken over.
void HttpFront::Server::forget(int fd) {
  auto found = conns_.find(fd);
  if (found == conns_.end()) return;
  epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  admissions_.giveBack(found->second->address);
  conns_.erase(found);
}

bool HttpFront::Server::expired(Conn& conn, uint32_t now) const {
  switch (conn.phase) {
    case Conn::Phase::Working:
      return false;
    case Conn::Phase::Sending:
      return remainingMs(conn.lastWrite + limits_.writeMs, now) <= 0;
    case Conn::Phase::Receiving:
      return remainingMs(conn.since + limits_.requestMs, now) <= 0;
    case Conn::Phase::Waiting:
      break;
  }
  if (!conn.begun) {
    // Bytes that have come but that nobody read yet began the request in time.
    int waiting = 0;
    if (ioctl(conn.fd, FIONREAD, &waiting) == 0 && waiting > 0) conn.begun = true;
  }
  uint32_t until = conn.since + limits_.requestMs;
  if (!conn.begun && remainingMs(conn.since + limits_.idleMs, until) < 0) until = conn.since + limits_.idleMs;
  return remainingMs(until, now) <= 0;
}

void HttpFront::Server::sweep(uint32_t now) {
  std::vector<int> late;
  for (auto& [fd, conn] : conns_)
    if (!conn->closing && expired(*conn, now)) late.push_back(fd);
  for (int fd : late) {
    Conn& conn = *conns_.at(fd);
    if (!conn.inLibrary) {
      forget(fd);
    } else {
      // The library sees the connection end and closes it.
      conn.closing = true;
      shutdown(fd, SHUT_RDWR);
    }
  }
}

HttpFront::Server::Conn* HttpFront::Server::connOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Conn*>(info->socket_context) : nullptr;
}

void HttpFront::Server::onConnection(void* cls, MHD_Connection* connection, void** context,
                                     MHD_ConnectionNotificationCode code) {
  auto& server = *static_cast<Server*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto found = info ? server.conns_.find(info->connect_fd) : server.conns_.end();
    *context = found == server.conns_.end() ? nullptr : found->second.get();
    return;
  }
  auto* conn = static_cast<Conn*>(*context);
  if (!conn) return;
  *context = nullptr;
  server.admissions_.giveBack(conn->address);
  auto found = server.conns_.find(conn->fd);
  if (found != server.conns_.end() && found->second.get() == conn) server.conns_.erase(found);
}

void* HttpFront::Server::onRequestLine(void* cls, const char*, MHD_Connection* connection) {
  auto* request = new Request;
  request->server = static_cast<Server*>(cls);
  request->conn = connOf(connection);
  if (request->conn) {
    request->conn->phase = Conn::Phase::Receiving;
    request->conn->begun = true;
  }
  return request;
}

void HttpFront::Server::onCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  auto* request = static_cast<Request*>(*context);
  *context = nullptr;
  if (!request) return;
  if (Conn* conn = request->conn) {
    // The next request's time runs from when the last piece of this reply went out: the client
    // cannot have seen its end before.
    conn->phase = Conn::Phase::Waiting;
    conn->since = conn->lastWrite;
    conn->begun = false;
    request->server->replyFinished_ = true;
  }
  request->server->bodyBytes_ -= request->held;
  delete request;
}

MHD_Result HttpFront::Server::onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                        const char*, const char* data, size_t* size, void** context) {
  auto& server = *static_cast<Server*>(cls);
  auto* request = static_cast<Request*>(*context);
  if (!request) {
    request = static_cast<Request*>(onRequestLine(cls, url, connection));
    *context = request;
  }
  if (!request->checked) {
    request->checked = true;
    if (int status = server.check(connection, url, method, *request)) return server.queuePlain(connection, *request, status);
    return MHD_YES;
  }
  if (*size > 0) {
    if (*size > kMaxBodyBytes - request->body.size()) {
      // The library takes no reply while a body comes in: the refusal goes out directly, and
      // the connection is closed.
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info) sendPlain(info->connect_fd, "413 Payload Too Large");
      return MHD_NO;
    }
    if (server.bodyBytes_.fetch_add(*size) + *size > kMaxBufferedBodyBytes) {
      server.bodyBytes_ -= *size;
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info) sendPlain(info->connect_fd, "503 Service Unavailable");
      return MHD_NO;
    }
    request->held += *size;
    request->body.append(data, *size);
    *size = 0;
    return MHD_YES;
  }
  if (!request->dispatched) {
    server.dispatch(connection, *request);
    return MHD_YES;
  }
  if (request->abandoned) return MHD_NO;
  return server.queueAnswer(connection, *request);
}

namespace {

// What the headers of a request say about its framing and its origin.
struct RequestHeaders {
  size_t contentLengths = 0;
  bool lengthsDiffer = false;
  std::string contentLength;
  bool chunked = false;
  std::string forwardedFor;
};

MHD_Result readHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto& headers = *static_cast<RequestHeaders*>(cls);
  std::string_view name(key ? key : "");
  std::string_view text = trimmed(value ? value : "");
  if (sameName(name, "Content-Length")) {
    if (headers.contentLengths++ > 0 && text != headers.contentLength) headers.lengthsDiffer = true;
    headers.contentLength = text;
  } else if (sameName(name, "Transfer-Encoding")) {
    headers.chunked = true;
  } else if (sameName(name, "X-Forwarded-For")) {
    headers.forwardedFor = text;
  }
  return MHD_YES;
}

}  // namespace

// The status of an early refusal, or 0 when the request goes on. The library has refused a
// Content-Length that is no number (400) or does not fit 64 bits (413) already.
int HttpFront::Server::check(MHD_Connection* connection, const char* url, const char* method, Request& request) {
  RequestHeaders headers;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &readHeader, &headers);
  // Two framings of one body would let a proxy in front and this server see different
  // requests: refused.
  if (headers.lengthsDiffer || (headers.contentLengths > 0 && headers.chunked)) return MHD_HTTP_BAD_REQUEST;
  if (std::string_view(url) != kServerPath) return MHD_HTTP_NOT_FOUND;
  if (std::string_view(method) != "POST") return MHD_HTTP_METHOD_NOT_ALLOWED;
  uint64_t declared = 0;
  if (headers.contentLengths > 0) {
    for (char c : headers.contentLength) declared = declared * 10 + static_cast<uint64_t>(c - '0');
    if (declared > kMaxBodyBytes) return MHD_HTTP_CONTENT_TOO_LARGE;
    request.body.reserve(declared);
  }
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  request.client = info ? addressText(info->client_addr) : "";
  if (!limits_.trustedProxy.empty() && request.client == limits_.trustedProxy && !headers.forwardedFor.empty()) {
    std::string_view hops = headers.forwardedFor;
    size_t comma = hops.rfind(',');
    std::string_view last = trimmed(comma == std::string_view::npos ? hops : hops.substr(comma + 1));
    if (!last.empty()) request.client = last;
  }
  return 0;
}

MHD_Result HttpFront::Server::queuePlain(MHD_Connection* connection, Request& request, unsigned status) {
  // Errors carry a short plain body, so that they too have a Content-Length.
  std::string body = std::to_string(status) + "\n";
  MHD_Response* response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", "application/octet-stream");
  if (request.conn) request.conn->lastWrite = clock().tickMs();
  MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result HttpFront::Server::queueAnswer(MHD_Connection* connection, Request& request) {
  // A reply of text alone goes out from the request's own buffer, head and body in one write;
  // a download is read piece by piece. The request outlives its reply.
  MHD_Response* response =
      request.answer.binary || !request.answer.tail.empty()
          ? MHD_create_response_from_callback(request.answer.size(), kReplyPieceBytes, &Server::readReply, &request,
                                              nullptr)
          : MHD_create_response_from_buffer(request.answer.text.size(), request.answer.text.data(),
                                            MHD_RESPMEM_PERSISTENT);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", "text/xml");
  if (Conn* conn = request.conn) {
    conn->phase = Conn::Phase::Sending;
    conn->lastWrite = clock().tickMs();
    if (++conn->served >= kRequestsPerConnection) MHD_add_response_header(response, "Connection", "close");
  }
  MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

// A piece of the reply, read as the library sends it: a download is encoded piece by piece
// from its stored file, never whole in memory.
ssize_t HttpFront::Server::readReply(void* cls, uint64_t position, char* buffer, size_t max) {
  auto& request = *static_cast<Request*>(cls);
  if (Conn* conn = request.conn) conn->lastWrite = request.server->clock().tickMs();
  size_t written = 0;
  bool gotPiece = false;
  request.answer.writeFrom(static_cast<size_t>(position), max, [&](const char* data, size_t length) {
    std::memcpy(buffer, data, length);
    written = length;
    gotPiece = true;
    return false;  // one piece per call
  });
  if (!gotPiece) return MHD_CONTENT_READER_END_WITH_ERROR;
  return static_cast<ssize_t>(written);
}

void HttpFront::Server::dispatch(MHD_Connection* connection, Request& request) {
  request.dispatched = true;
  if (request.conn) request.conn->phase = Conn::Phase::Working;
  MHD_suspend_connection(connection);
  {
    std::lock_guard lock(suspendedMutex_);
    suspended_.emplace(&request, connection);
  }
  workers_.post([this, connection, &request] {
    request.answer = handler_.answer(request.body, request.client);
    std::string().swap(request.body);
    bodyBytes_ -= request.held;
    request.held = 0;
    std::lock_guard lock(suspendedMutex_);
    suspended_.erase({&request, connection});
    MHD_resume_connection(connection);
    // The library's own wake-up does not reach a loop that waits on its epoll set from outside.
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
  });
}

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
    : limits_(limits),
      admissions_(std::max<size_t>(limits.connectionsPerAddress, 1)),
      http_(std::make_unique<Server>(handler, limits_, admissions_)) {}

HttpFront::~HttpFront() { stop(); }

bool HttpFront::bind(const std::string& host, int port, std::string& error) {
  return http_->bind(host, port, port_, error);
}

bool HttpFront::serve() { return http_->run(); }

void HttpFront::start() {
  finished_ = false;
  thread_ = std::thread([this] {
    http_->run();
    finished_ = true;
  });
  while (!http_->running() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpFront::stop() {
  http_->requestStop();
  if (thread_.joinable()) thread_.join();
}

size_t HttpFront::connections() { return admissions_.total(); }

}  // namespace tovrik::server
