#pragma once
// Shared helpers of the server tests: a scratch folder, save files, a database with one user,
// and a raw HTTP exchange over a loopback socket that sends exactly the bytes the client sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/virtual/manual_clock.h"
#include "server/database.h"
#include "server/http_front.h"
#include "server/message_handler.h"
#include "server/password_hasher.h"
#include "server/session_table.h"
#include "tests/server/postgres_scratch.h"

namespace tovrik::server::testing {

// What one run of the server's command line ended with and printed.
struct CliRun {
  int status;
  std::string out, err;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrik-server-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A complete save file: header with magic, title, data length and comment, then the data.
inline std::vector<uint8_t> saveFile(const std::string& title, size_t dataLength, const std::string& comment = "",
                                     uint8_t fill = 0x5A) {
  std::vector<uint8_t> file(1072 + dataLength, fill);
  std::fill(file.begin(), file.begin() + 1072, uint8_t{0});
  std::memcpy(file.data(), "ADVSAVEG", 8);
  std::memcpy(file.data() + 12, title.data(), std::min<size_t>(title.size(), 12));
  file[28] = 3;
  for (int i = 0; i < 4; ++i) file[36 + i] = static_cast<uint8_t>(dataLength >> (8 * i));
  std::memcpy(file.data() + 44, comment.data(), std::min<size_t>(comment.size(), 1000));
  return file;
}

// The ordinary envelope of a client message: declaration (with the space before "?>"), the msg
// element, the body.
inline std::string message(int typeId, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><msg typeid=\"" + std::to_string(typeId) + "\">" + body + "</msg>";
}
inline std::string signInMessage(const std::string& user, const std::string& pass) {
  return message(2, "<login><user>" + user + "</user><pass>" + pass + "</pass><provider>6</provider></login>");
}
inline std::string withSession(int typeId, const std::string& session, const std::string& body) {
  return message(typeId, "<sessionid>" + session + "</sessionid>" + body);
}
inline std::string searchMessage(const std::string& session, const std::string& search) {
  return withSession(10, session, "<sync>" + search + "</sync>");
}
inline std::string saveSearch(const std::string& title, const std::string& match = "contains",
                              const std::string& region = "non", const std::string& date = "") {
  return "<search caseSensitive=\"false\" match=\"" + match + "\"><platform>GBA</platform><region>" + region +
         "</region>" + date + "<save>" + (title.empty() ? "" : "<title>" + title + "</title>") + "</save></search>";
}

// A parsed reply: its typeid and, for status replies, code and description.
struct Reply {
  pugi::xml_document doc;
  bool wellFormed = false;
  std::string typeId;
  int code = 0;
  std::string description;

  explicit Reply(const std::string& text) {
    wellFormed = bool(doc.load_buffer(text.data(), text.size()));
    typeId = doc.child("msg").attribute("typeid").value();
    code = doc.child("msg").child("code").text().as_int();
    description = doc.child("msg").child("description").text().get();
  }
  pugi::xml_node msg() const { return doc.child("msg"); }
};

inline constexpr const char* kUser = "alice";
inline constexpr const char* kPassword = "correct horse";

// A database with one user and a message handler on a manual clock. The database is an SQLite
// file, or a fresh PostgreSQL database when the tests run on the tests' PostgreSQL: the same
// tests hold for both backends.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (std::string folder = postgresFolder(); !folder.empty()) {
      postgres = std::make_unique<PostgresScratch>(folder);
      ASSERT_TRUE(postgres->made()) << postgres->error();
      db = Database::open(postgres->conninfo(), error);
    } else {
      db = Database::open((dir / "server.db").string(), error);
    }
    ASSERT_TRUE(db) << error;
    std::string hash;
    ASSERT_TRUE(PasswordHasher(HashCost::minimum()).hash(kPassword, hash));
    ASSERT_TRUE(db->addUser(kUser, hash, error)) << error;
    sessions = std::make_unique<SessionTable>(*db, clock, kIdleMs);
    handler = std::make_unique<MessageHandler>(*db, *sessions, [] { return std::string("2024-05-06T07:08:09"); });
  }

  std::string handle(const std::string& body) { return handler->handle(body); }
  // The front end over the handler, listening on a free loopback port; its port.
  uint16_t startFront() {
    front = std::make_unique<HttpFront>(*handler);
    std::string error;
    EXPECT_TRUE(front->bind("127.0.0.1", 0, error)) << error;
    front->start();
    return front->port();
  }
  std::string signIn() {
    Reply reply(handle(signInMessage(kUser, kPassword)));
    return reply.msg().child("sessionid").text().get();
  }
  int64_t addSave(const std::string& title, const std::string& name, const std::string& region = "",
                  const std::string& date = "2003-09-01T00:00:00", const std::string& description = "") {
    NewSave save;
    save.title = title;
    save.name = name;
    save.description = description;
    save.region = region;
    save.date = date;
    save.file = saveFile(title, 512);
    std::string error;
    int64_t id = db->addSave(save, error);
    EXPECT_NE(id, 0) << error;
    return id;
  }

  static constexpr uint32_t kIdleMs = 60000;
  ScratchDir dir;
  platform::ManualClock clock{1000};
  std::unique_ptr<PostgresScratch> postgres;  // dropped after the storage on it
  std::unique_ptr<Database> db;
  std::unique_ptr<SessionTable> sessions;
  std::unique_ptr<MessageHandler> handler;
  std::unique_ptr<HttpFront> front;  // startFront's, stopped before the handler goes
};

// One HTTP reply as read off the socket.
struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool complete = false;
};

// Sends `request` (the whole request text) over a new loopback connection and reads one reply,
// its body exactly as long as its Content-Length says.
inline HttpReply rawExchange(int port, const std::string& request) {
  HttpReply reply;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return reply;
  }
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string data;
  char buffer[65536];
  size_t headerEnd = std::string::npos;
  size_t wanted = std::string::npos;
  for (;;) {
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        std::string head = data.substr(0, headerEnd);
        reply.status = std::atoi(head.substr(head.find(' ') + 1).c_str());
        size_t at = head.find("\r\n");
        while (at != std::string::npos) {
          size_t next = head.find("\r\n", at + 2);
          std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
          size_t colon = line.find(':');
          std::string name = line.substr(0, colon);
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(value.begin());
          reply.headers[name] = value;
          at = next;
        }
        if (reply.headers.count("content-length")) wanted = std::stoul(reply.headers["content-length"]);
      }
    }
    if (headerEnd != std::string::npos && wanted != std::string::npos && data.size() >= headerEnd + 4 + wanted) {
      reply.body = data.substr(headerEnd + 4, wanted);
      reply.complete = true;
      break;
    }
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

// The request exactly as the client's HTTP exchange sends it: its seven header lines, its user
// agent, Host and Content-Length, and the body as narrow bytes.
inline std::string clientRequest(int port, const std::string& body) {
  return "POST /zentor/zentorServ.asp HTTP/1.1\r\n"
         "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"
         "User-Agent: ZentorDbClientApp\r\n"
         "Accept: text/html, text/plain, text/*, text/xml, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
         "image/png, */* \r\n"
         "Accept-Charset: ISO-8859-1, *, UTF-8\r\n"
         "Accept-Language: en-gb \r\n"
         "Connection: Keep-Alive \r\n"
         "Content-Type: text/xml \r\n"
         "Accept-Encoding: gzip, deflate \r\n"
         "Cache-Control: no-cache \r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A loopback connection from the address `from` (127.0.0.x) to the server; -1 when it fails.
inline int connectFrom(const std::string& from, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

#ifdef TOVRIK_SERVER_PROGRAM
// The real program serving `db` on a free loopback port, stopped with SIGTERM at the latest
// when it goes.
class ServerProgram {
 public:
  // `extra`: more words of its command line.
  explicit ServerProgram(const std::string& db, const std::vector<std::string>& extra = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    std::vector<std::string> words = {TOVRIK_SERVER_PROGRAM, "--db", db, "--listen", "127.0.0.1:0"};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      execv(TOVRIK_SERVER_PROGRAM, argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    pollfd waitFor{pipeFds[0], POLLIN, 0};
    while (announced_.find('\n') == std::string::npos && poll(&waitFor, 1, 20000) > 0) {
      char c[64];
      ssize_t n = read(pipeFds[0], c, sizeof c);
      if (n <= 0) break;
      announced_.append(c, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (announced_.starts_with(prefix)) port_ = std::atoi(announced_.c_str() + prefix.size());
  }
  ~ServerProgram() { stop(); }
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;

  // What it printed up to its first line end.
  const std::string& announced() const { return announced_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Sends `signal` and gives the wait status.
  int stop(int signal = SIGTERM) {
    int status = 0;
    if (pid_ <= 0) return status;
    kill(pid_, signal);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string announced_;
};
#endif

}  // namespace tovrik::server::testing
