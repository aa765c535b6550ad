// Failed sign-ins are limited per client address and per user name on the manual clock: past
// the limit an attempt is refused without a password check, the limit lifts when its minute has
// passed, and sign-ins with the right password are never held. Behind a named proxy the address
// is the last hop of X-Forwarded-For, and only then.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/http_front.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

class SignInLimitTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    handler->setPasswordCheck([this](const std::string& password, const std::string& hash) {
      ++checks;
      return PasswordHasher::verify(password, hash);
    });
  }
  // The status code of a sign-in from `address` (0 when a session was given).
  int signInFrom(const std::string& address, const std::string& user, const std::string& password) {
    return Reply(handler->answer(signInMessage(user, password), address).joined()).code;
  }

  static constexpr int kBadLogin = static_cast<int>(Status::BadLogin);
  static constexpr SignInLimit kLimit{};
  std::atomic<int> checks{0};
};

TEST_F(SignInLimitTest, FailuresBeyondTheAddressLimitCostNoCheckUntilTheirMinuteHasPassed) {
  for (size_t i = 0; i < kLimit.perAddress; ++i) EXPECT_EQ(signInFrom("198.51.100.7", "user" + std::to_string(i), "x"), kBadLogin);
  EXPECT_EQ(checks, static_cast<int>(kLimit.perAddress));
  // Beyond the limit: refused unchecked, even with the right password.
  Reply held(handler->answer(signInMessage(kUser, kPassword), "198.51.100.7").joined());
  EXPECT_EQ(held.code, kBadLogin);
  EXPECT_EQ(held.description, "Too many failed sign-ins; try again in a minute");
  EXPECT_EQ(checks, static_cast<int>(kLimit.perAddress));
  // Another address is checked as ever.
  EXPECT_EQ(signInFrom("198.51.100.8", kUser, kPassword), 0);

  clock.advance(kLimit.windowMs - 1);
  EXPECT_EQ(signInFrom("198.51.100.7", kUser, kPassword), kBadLogin);
  clock.advance(1);
  EXPECT_EQ(signInFrom("198.51.100.7", kUser, kPassword), 0);
}

TEST_F(SignInLimitTest, FailuresForOneUserNameAreLimitedAcrossAddresses) {
  for (size_t i = 0; i < kLimit.perUser; ++i)
    EXPECT_EQ(signInFrom("203.0.113." + std::to_string(i), kUser, "guess " + std::to_string(i)), kBadLogin);
  const int checked = checks;
  EXPECT_EQ(signInFrom("203.0.113.200", kUser, "another guess"), kBadLogin);
  EXPECT_EQ(checks, checked);
  // Other names from the same addresses are checked.
  EXPECT_EQ(signInFrom("203.0.113.1", "bob", "x"), kBadLogin);
  EXPECT_EQ(checks, checked + 1);
}

// Sign-ins that succeed never count: 8 at once and 20 in a minute from one address for one
// user, after failures up to just below the limit, are all let in.
TEST_F(SignInLimitTest, SuccessfulSignInsAreNeverHeld) {
  const std::string address = "192.0.2.1";
  for (size_t i = 0; i + 1 < kLimit.perAddress; ++i) EXPECT_EQ(signInFrom(address, "x" + std::to_string(i), "x"), kBadLogin);
  std::atomic<int> good{0};
  std::vector<std::thread> atOnce;
  for (int i = 0; i < 8; ++i)
    atOnce.emplace_back([&] {
      if (signInFrom(address, kUser, kPassword) == 0) ++good;
    });
  for (std::thread& t : atOnce) t.join();
  EXPECT_EQ(good, 8);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(signInFrom(address, kUser, kPassword), 0) << i;
    clock.advance(1000);
  }
}

// The address behind a proxy counts only when the proxy is the one named: then failures from
// one client behind it do not hold another, and without it the header is not believed.
TEST_F(SignInLimitTest, ForwardedAddressCountsOnlyFromTheTrustedProxy) {
  for (const char* trusted : {"127.0.0.1", ""}) {
    platform::ManualClock serverClock{5000};
    clock.advance(kLimit.windowMs);  // a fresh minute for each front
    HttpLimits limits;
    limits.threads = 4;
    limits.clock = &serverClock;
    limits.trustedProxy = trusted;
    HttpFront front(*handler, limits);
    std::string error;
    ASSERT_TRUE(front.bind("127.0.0.1", 0, error)) << error;
    front.start();
    auto signInBehind = [&](const std::string& forwarded, const std::string& user, const std::string& password) {
      std::string request = clientRequest(front.port(), signInMessage(user, password));
      request.insert(request.find("\r\n") + 2, "X-Forwarded-For: 10.9.9.9, " + forwarded + "\r\n");
      return Reply(rawExchange(front.port(), request).body).code;
    };
    for (size_t i = 0; i < kLimit.perAddress; ++i) signInBehind("192.0.2.50", "u" + std::to_string(i), "x");
    int checked = checks;
    EXPECT_EQ(signInBehind("192.0.2.51", "v", "x"), kBadLogin);
    EXPECT_EQ(checks, checked + (*trusted ? 1 : 0)) << "trusted proxy '" << trusted << "'";
    front.stop();
  }
}

}  // namespace
}  // namespace tovrik::server::testing
