#include "server/session_table.h"

#include <sodium.h>

#include <stdexcept>

namespace tovrik::server {

SessionTable::SessionTable(platform::Clock& clock, uint32_t idleMs) : clock_(clock), idleMs_(idleMs) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

bool SessionTable::expired(const Session& session, uint32_t now) const {
  // Unsigned difference: correct across the wrap of the 32-bit tick count.
  return static_cast<uint32_t>(now - session.lastUseMs) >= idleMs_;
}

void SessionTable::dropExpired(uint32_t now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (expired(it->second, now))
      it = sessions_.erase(it);
    else
      ++it;
  }
}

std::string SessionTable::open(const std::string& user) {
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  std::string id(hex);
  std::lock_guard lock(mutex_);
  uint32_t now = clock_.tickMs();
  dropExpired(now);
  sessions_[id] = Session{user, now};
  return id;
}

std::optional<std::string> SessionTable::use(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  uint32_t now = clock_.tickMs();
  if (expired(it->second, now)) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.lastUseMs = now;
  return it->second.user;
}

bool SessionTable::close(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  bool live = !expired(it->second, clock_.tickMs());
  sessions_.erase(it);
  return live;
}

size_t SessionTable::liveCount() {
  std::lock_guard lock(mutex_);
  dropExpired(clock_.tickMs());
  return sessions_.size();
}

}  // namespace tovrik::server
