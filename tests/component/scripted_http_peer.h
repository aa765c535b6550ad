#pragma once
// A scripted HTTP peer on 127.0.0.1: it accepts one connection per scripted step, records the
// exact bytes of each request (headers and the body its Content-Length announces) and answers
// with the step's canned bytes. A step may then hold the connection open without a word, to
// play a server that stalls.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/component/loopback_listener.h"

namespace tovrik::testing {

struct PeerStep {
  std::string reply;               // bytes sent after the request was read
  bool hold = false;               // keep the connection open, silent, until the client leaves
  std::function<void()> afterSend; // run once the reply went out
  // Sent one by one after `reply`, each after `beforePiece` ran and a short real pause that
  // lets the client take in what came before.
  std::vector<std::string> laterPieces = {};
  std::function<void()> beforePiece = {};
};

class ScriptedHttpPeer {
 public:
  ScriptedHttpPeer() {
    listener_ = listenOnLoopback(8, port_);
    thread_ = std::thread([this] { serve(); });
  }

  ~ScriptedHttpPeer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/zentor/zentorServ.asp") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::u16string wideUrl(const std::string& path = "/zentor/zentorServ.asp") const {
    const std::string text = url(path);
    return std::u16string(text.begin(), text.end());
  }

  void script(PeerStep step) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(std::move(step));
  }
  // A complete reply with status line, Content-Length and body.
  void reply(const std::string& body, const std::string& statusLine = "HTTP/1.1 200 OK") {
    script({statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, false, {}});
  }
  void replyRaw(const std::string& bytes) { script({bytes, false, {}}); }

  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::string lastRequest() const {
    auto all = requests();
    return all.empty() ? std::string() : all.back();
  }
  // The body of a recorded request (after the blank line).
  static std::string bodyOf(const std::string& request) {
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
  }
  // The header lines of a recorded request (request line first), without their CR LF.
  static std::vector<std::string> headLinesOf(const std::string& request) {
    std::vector<std::string> lines;
    const size_t end = request.find("\r\n\r\n");
    size_t start = 0;
    while (start < end) {
      const size_t next = request.find("\r\n", start);
      lines.push_back(request.substr(start, next - start));
      start = next + 2;
    }
    return lines;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      const int client = acceptWithinAMoment(listener_);
      if (client < 0) continue;
      ++connections_;
      handle(client);
      ::close(client);
    }
  }

  // Reads until the head and the announced body are in; false when the client left first.
  bool readRequest(int client, std::string& request) {
    size_t want = std::string::npos;
    while (!stop_) {
      const size_t head = request.find("\r\n\r\n");
      if (head != std::string::npos && want == std::string::npos) {
        size_t length = 0;
        const std::string lower = lowered(request.substr(0, head));
        const size_t at = lower.find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::stoul(request.substr(at + 17));
        want = head + 4 + length;
      }
      if (want != std::string::npos && request.size() >= want) return true;
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 20) <= 0) continue;
      char buffer[65536];
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      request.append(buffer, static_cast<size_t>(got));
    }
    return false;
  }

  void handle(int client) {
    std::string request;
    const bool complete = readRequest(client, request);
    PeerStep step;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!request.empty()) requests_.push_back(request);
      if (!complete || steps_.empty()) return;
      step = std::move(steps_.front());
      steps_.pop_front();
    }
    sendAll(client, step.reply);
    for (const auto& piece : step.laterPieces) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      if (step.beforePiece) step.beforePiece();
      sendAll(client, piece);
    }
    if (step.afterSend) step.afterSend();
    if (step.hold) {
      // Silent until the client gives up.
      while (!stop_) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 20) <= 0) continue;
        char buffer[512];
        if (::recv(client, buffer, sizeof buffer, 0) <= 0) break;
      }
    } else {
      ::shutdown(client, SHUT_WR);
      // Let the client read everything before the close.
      for (int i = 0; i < 100 && !stop_; ++i) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 20) <= 0) continue;
        char buffer[512];
        if (::recv(client, buffer, sizeof buffer, 0) <= 0) break;
      }
    }
  }

  static void sendAll(int client, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }

  static std::string lowered(std::string text) {
    for (auto& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::deque<PeerStep> steps_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tovrik::testing
