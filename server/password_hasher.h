#pragma once
// Passwords are kept only as salted, deliberately slow hashes (libsodium's crypto_pwhash, the
// Argon2id string form, which records its own salt and cost). The cost of new hashes is
// configurable so that tests can use the smallest one; verification reads the cost from the
// stored string, so hashes made at different costs all keep working.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovrik::server {

struct HashCost {
  unsigned long long opsLimit;
  size_t memLimit;

  // libsodium's interactive cost: the production default.
  static HashCost interactive();
  // The smallest cost libsodium accepts: for tests only.
  static HashCost minimum();
};

class PasswordHasher {
 public:
  explicit PasswordHasher(HashCost cost = HashCost::interactive());

  // The hash string of `password`; false when libsodium could not make one (out of memory).
  bool hash(const std::string& password, std::string& hashed) const;
  // True when `password` matches `hashed`; a malformed hash never matches.
  static bool verify(const std::string& password, const std::string& hashed);

 private:
  HashCost cost_;
};

}  // namespace tovrik::server
