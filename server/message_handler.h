#pragma once
// The server side of the message protocol: one request body in, one reply document out. The
// body is read as Windows-1252 bytes whatever its declaration says, parsed with pugixml, and
// answered with an ordinary reply of the request's typeid or a status reply (typeid 1) with a
// nonzero code. Nothing here knows HTTP.

#include <cstdint>
#include <functional>
#include <semaphore>
#include <string>
#include <string_view>

#include "server/database.h"
#include "server/session_table.h"

namespace pugi {
class xml_node;
}

namespace tovrik::server {

// The codes of status replies.
enum class Status : int {
  Ok = 0,
  BadRequest = 1,     // not well-formed, no msg, a missing or malformed element
  UnknownType = 2,    // a typeid the server does not serve
  BadLogin = 3,       // unknown user or wrong password
  NoSession = 4,      // no session id, or one that is unknown, ended or expired
  NotFound = 5,       // no save, image or cheat list of that id
  BadSubmission = 6,  // a submission that cannot be stored as it is
  ServerError = 7,    // the storage failed
};

class MessageHandler {
 public:
  // `now` gives the date of submissions ("YYYY-MM-DDTHH:MM:SS").
  MessageHandler(Database& db, SessionTable& sessions, std::function<std::string()> now = nullptr);

  // Thread-safe: the serving threads call it at the same time.
  std::string handle(std::string_view body);

 private:
  std::string dispatch(int typeId, const pugi::xml_node& msg);
  std::string signIn(const pugi::xml_node& msg);
  std::string signOut(const pugi::xml_node& msg);
  std::string search(const pugi::xml_node& msg);
  std::string request(const pugi::xml_node& msg);
  std::string submit(const pugi::xml_node& msg, const std::string& user);

  Database& db_;
  SessionTable& sessions_;
  std::function<std::string()> now_;
  // Each password check takes the hash's memory (64 MiB at the interactive cost): a few at a
  // time keep a burst of sign-ins from exhausting it.
  std::counting_semaphore<4> hashSlots_{2};
};

}  // namespace tovrik::server
