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
  if (count.failures == 0 || now - count.windowStart >= limit_.windowMs) {
    count.failures = 0;
    count.windowStart = now;
  }
  return count;
}

void SignInLimits::forgetPassed(uint32_t now) {
  for (auto at = counts_.begin(); at != counts_.end();) {
    if (at->second.failures == 0 || now - at->second.windowStart >= limit_.windowMs) at = counts_.erase(at);
    else ++at;
  }
}

bool SignInLimits::admit(const std::string& address, const std::string& user) {
  std::lock_guard lock(mutex_);
  const uint32_t now = clock_.tickMs();
  if (counts_.size() >= kKeysKept) forgetPassed(now);
  Count* byAddress = address.empty() ? nullptr : &current(addressKey(address), now);
  Count* byUser = user.empty() ? nullptr : &current(userKey(user), now);
  if ((byAddress && byAddress->failures >= limit_.perAddress) || (byUser && byUser->failures >= limit_.perUser))
    return false;
  if (byAddress) ++byAddress->failures;
  if (byUser) ++byUser->failures;
  return true;
}

void SignInLimits::succeeded(const std::string& address, const std::string& user) {
  std::lock_guard lock(mutex_);
  for (const std::string& key : {addressKey(address), userKey(user)}) {
    if ((key == "a" && address.empty()) || (key == "u" && user.empty())) continue;
    auto found = counts_.find(key);
    if (found != counts_.end() && found->second.failures > 0) --found->second.failures;
  }
}

}  // namespace tovrik::server
