#pragma once
// The signed-in sessions. A sign-in opens a session under a fresh random id; every message that
// carries the id keeps it alive; it ends at sign-out or once it has gone unused for the idle
// time. The sessions live in the storage, so that every server process on it answers every
// session, a restart signs nobody out and a sign-out holds everywhere. Their times are wall
// clock milliseconds with the real clock (shared by the processes and hosts); with another
// Clock (the manual clock of the tests) they are its ticks, counted on across its wrap.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace tovrik::server {

class Database;

class SessionTable {
 public:
  static constexpr uint32_t kDefaultIdleMs = 30u * 60u * 1000u;

  SessionTable(Database& store, platform::Clock& clock, uint32_t idleMs = kDefaultIdleMs);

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
  int64_t nowMs();

  Database& store_;
  platform::Clock& clock_;
  const bool wallClock_;
  uint32_t idleMs_;
  std::mutex mutex_;
  uint32_t lastTick_ = 0;
  int64_t ticks_ = 0;
};

}  // namespace tovrik::server
