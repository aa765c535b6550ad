#pragma once
// Limits on failed sign-ins, per client address and per user name: each may fail a few times a
// minute, and an attempt beyond that is refused before its password is checked, so that it
// costs no hash. Only failures count, so the sign-ins of a user who knows the password are
// never held; attempts checked at the same moment all count once they have failed (the
// password checks take turns, so such a burst costs no more than their time). Time comes from
// the Clock seam.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/clock.h"

namespace tovrik::server {

struct SignInLimit {
  // Failed attempts within one window, from one client address.
  size_t perAddress = 16;
  // Failed attempts within one window, for one user name, from any address.
  size_t perUser = 32;
  uint32_t windowMs = 60000;
};

class SignInLimits {
 public:
  explicit SignInLimits(platform::Clock& clock, SignInLimit limit = {});

  // Whether an attempt from `address` for `user` may be checked now. An empty address or name
  // is not limited by it.
  bool admit(const std::string& address, const std::string& user);
  void failed(const std::string& address, const std::string& user);

 private:
  struct Count {
    size_t failures = 0;
    uint32_t windowStart = 0;
  };
  // The count of `key` in the current window, made when missing; a passed window starts again.
  Count& current(const std::string& key, uint32_t now);
  void forgetPassed(uint32_t now);

  // Keys kept before the passed windows are dropped.
  static constexpr size_t kKeysKept = 100000;

  platform::Clock& clock_;
  SignInLimit limit_;
  std::mutex mutex_;
  std::unordered_map<std::string, Count> counts_;
};

}  // namespace tovrik::server
