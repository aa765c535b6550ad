#pragma once
// The server side of the message protocol: one request body in, one reply document out. The
// body is read as Windows-1252 bytes whatever its declaration says, parsed with pugixml, and
// answered with an ordinary reply of the request's typeid or a status reply (typeid 1) with a
// nonzero code. Nothing here knows HTTP.
//
// A message that only a signed-in client may send is refused for want of a live session before
// anything else of it is read, and every step from the body to the reply takes time in
// proportion to the body's length. A body nested deeper than kMaxNestingDepth or of more than
// kMaxElements elements is refused before it is parsed, and only kLargeBodiesAtOnce bodies of
// kLargeBodyBytes or more are parsed at once, so that the parsed documents' memory stays
// bounded. A search without a title lists the first kMaxRowsWithoutTitle saves or cheat lists
// only; one with a title lists every match.


#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>

#include "server/database.h"
#include "server/session_table.h"
#include "server/sign_in_limits.h"

namespace pugi {
class xml_node;
}

namespace tovrik::server {

// Deep enough for any cheat list a client builds, and far below the millions of levels that a
// body within its size bound can hold.
inline constexpr size_t kMaxNestingDepth = 256u * 1024u;
inline constexpr size_t kMaxElements = 1024u * 1024u;
inline constexpr size_t kLargeBodyBytes = 1024u * 1024u;
inline constexpr ptrdiff_t kLargeBodiesAtOnce = 2;
inline constexpr size_t kMaxRowsWithoutTitle = 1000;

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

// One reply. A download is its text, the base64 form of a stored file read piece by piece, and
// its tail, so that the file is never in memory whole; any other reply is its text alone.
struct Answer {
  Answer() = default;
  Answer(std::string whole) : text(std::move(whole)) {}

  std::string text;
  std::unique_ptr<BlobReader> binary;
  std::string tail;

  // The reply's length in bytes.
  size_t size() const;
  // Hands the bytes from `offset` on to `write`, in pieces of at most `limit` bytes (at least
  // one piece while any remain); false when the stored file could not be read or `write`
  // refused a piece.
  bool writeFrom(size_t offset, size_t limit, const std::function<bool(const char*, size_t)>& write) const;
  // The whole reply as one text.
  std::string joined() const;
};

class MessageHandler {
 public:
  // `now` gives the date of submissions ("YYYY-MM-DDTHH:MM:SS").
  MessageHandler(Database& db, SessionTable& sessions, std::function<std::string()> now = nullptr);

  // Thread-safe: the serving threads call them at the same time. A download's answer reads
  // its file on the thread that asked for it.
  // `client` is the sender's address, which the sign-in limits count by.
  Answer answer(std::string_view body, const std::string& client = {});
  std::string handle(std::string_view body) { return answer(body).joined(); }

  // Replaces the password check (PasswordHasher::verify): tests see which hashes are checked.
  using PasswordCheck = std::function<bool(const std::string& password, const std::string& hash)>;
  void setPasswordCheck(PasswordCheck check) { check_ = std::move(check); }

 private:
  Answer parsed(std::string_view body, const std::string& client);
  Answer dispatch(int typeId, const pugi::xml_node& msg, const std::string& client);
  std::string signIn(const pugi::xml_node& msg, const std::string& client);
  std::string signOut(const pugi::xml_node& msg);
  std::string search(const pugi::xml_node& msg);
  Answer request(const pugi::xml_node& msg);
  std::string submit(const pugi::xml_node& msg, const std::string& user);
  // A hash of the same cost as the users' to check a password against when the name is no
  // user's, so that the answer takes as long either way.
  std::string standInHash();

  Database& db_;
  SessionTable& sessions_;
  std::function<std::string()> now_;
  PasswordCheck check_;
  std::once_flag standInMade_;
  std::string standIn_;
  // Each password check takes the hash's memory (64 MiB at the interactive cost): a few at a
  // time keep a burst of sign-ins from exhausting it.
  std::counting_semaphore<4> hashSlots_{2};
  SignInLimits signInLimits_;
  std::counting_semaphore<kLargeBodiesAtOnce> largeBodies_{kLargeBodiesAtOnce};
};

}  // namespace tovrik::server
