#pragma once
// The signed-in sessions. A sign-in opens a session under a fresh random id; every message that
// carries the id keeps it alive; it ends at sign-out or once it has gone unused for the idle
// time. Time comes from the Clock seam, so the idle expiry is tested with the manual clock.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace tovrik::server {

class SessionTable {
 public:
  static constexpr uint32_t kDefaultIdleMs = 30u * 60u * 1000u;

  SessionTable(platform::Clock& clock, uint32_t idleMs = kDefaultIdleMs);

  // Opens a session for `user` and gives its id (32 lower-case hex digits).
  std::string open(const std::string& user);
  // The user of a live session, which is marked as used now; none when the id is unknown or
  // the session has been idle too long (it is then ended).
  std::optional<std::string> use(const std::string& id);
  // Ends a session; false when there was no live session of that id.
  bool close(const std::string& id);
  size_t liveCount();
  platform::Clock& clock() const { return clock_; }

 private:
  struct Session {
    std::string user;
    uint32_t lastUseMs;
  };
  bool expired(const Session& session, uint32_t now) const;
  void dropExpired(uint32_t now);

  platform::Clock& clock_;
  uint32_t idleMs_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

}  // namespace tovrik::server
