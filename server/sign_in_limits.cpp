/*
 * Keeps one failure count per key in a single map under a mutex. admit only reads counts, and
 * failed raises them. A count whose window has passed reads as zero and starts a fresh window at
 * its next failure.
 */
#include "server/sign_in_limits.h"

namespace tovrik::server {

namespace {

// Address and user keys are kept apart by their first byte.
std::string addressKey(const std::string& address) { return "a" + address; }
std::string userKey(const std::string& user) { return "u" + user; }

}  // namespace

SignInLimits::SignInLimits(platform::Clock& clock, SignInLimit limit) : clock_(clock), limit_(limit) {}

SignInLimits::Count& SignInLimits::current(const std::string& key, uint32_t now) {
  Count& count = counts_[key];
  // Windows are fixed and begin at the first failure. With windowMs 60000, failures at ticks 1000
  // and 30000 share one window, which ends at 61000. Unsigned subtraction keeps this right across
  // the wrap of the tick count.
  if (count.failures == 0 || now - count.windowStart >= limit_.windowMs) {
    count.failures = 0;
    count.windowStart = now;
  }
  return count;
}

void SignInLimits::forgetPassed(uint32_t now) {
  for (auto at = counts_.begin(); at != counts_.end();) {
    // Expired entries are erased; entries still inside their window stay, so the map may grow past
    // kKeysKept.
    if (at->second.failures == 0 || now - at->second.windowStart >= limit_.windowMs) at = counts_.erase(at);
    else ++at;
  }
}

bool SignInLimits::admit(const std::string& address, const std::string& user) {
  std::lock_guard lock(mutex_);
  const uint32_t now = clock_.tickMs();
  auto failures = [&](const std::string& key) {
    auto found = counts_.find(key);
    return found == counts_.end() || now - found->second.windowStart >= limit_.windowMs ? 0 : found->second.failures;
  };
  if (!address.empty() && failures(addressKey(address)) >= limit_.perAddress) return false;
  // Both limits must have room: the address check refuses first, then the user's count is
  // compared.
  return user.empty() || failures(userKey(user)) < limit_.perUser;
}

void SignInLimits::failed(const std::string& address, const std::string& user) {
  std::lock_guard lock(mutex_);
  const uint32_t now = clock_.tickMs();
  // The map is swept only once it has reached kKeysKept entries.
  if (counts_.size() >= kKeysKept) forgetPassed(now);
  if (!address.empty()) ++current(addressKey(address), now).failures;
  if (!user.empty()) ++current(userKey(user), now).failures;
}

}  // namespace tovrik::server
