/*
 * Stamps each session operation with the current time and the idle limit and hands it to the
 * Database, which judges expiry against the stored last-use times. Session ids are 16 random bytes
 * from libsodium, written as hex.
 */
#include "server/session_table.h"

#include <sodium.h>

#include <chrono>
#include <stdexcept>

#include "server/database.h"

namespace tovrik::server {

// wallClock_ is true only when the given clock is the steadyClock() object itself, and nowMs then
// switches to the system clock.
SessionTable::SessionTable(Database& store, platform::Clock& clock, uint32_t idleMs)
    : store_(store), clock_(clock), wallClock_(&clock == &platform::steadyClock()), idleMs_(idleMs),
      lastTick_(clock.tickMs()), ticks_(lastTick_) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

int64_t SessionTable::nowMs() {
  // Epoch milliseconds from the system clock agree across processes and hosts. The mutex guards
  // only the tick counter below.
  if (wallClock_) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::lock_guard lock(mutex_);
  // Example: lastTick_ 4294967290 and tick 4 add 10 ms to ticks_, not a negative step.
  uint32_t tick = clock_.tickMs();
  // Unsigned difference: correct across the wrap of the 32-bit tick count.
  ticks_ += static_cast<uint32_t>(tick - lastTick_);
  lastTick_ = tick;
  return ticks_;
}

std::string SessionTable::open(const std::string& user) {
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  std::string id(hex);
  // A false from the store throws, so a caller never gets an id that was not stored.
  if (!store_.addSession(id, user, nowMs(), idleMs_)) throw std::runtime_error("the session could not be stored");
  return id;
}

std::optional<std::string> SessionTable::use(const std::string& id) { return store_.useSession(id, nowMs(), idleMs_); }

bool SessionTable::close(const std::string& id) { return store_.closeSession(id, nowMs(), idleMs_); }

size_t SessionTable::liveCount() { return store_.liveSessions(nowMs(), idleMs_); }

}  // namespace tovrik::server
