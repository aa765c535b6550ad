/*
 * Wraps libsodium's crypto_pwhash string functions: hash makes a new hash string at the cost
 * chosen at construction, and verify checks a password against a stored string, whose own recorded
 * cost decides the work. Both the constructor and verify make sure libsodium is initialised first.
 */
#include "server/password_hasher.h"

#include <sodium.h>

#include <stdexcept>

namespace tovrik::server {

namespace {

void initialiseSodium() {
  // The static local runs sodium_init once; if that failed, every later call throws again.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

HashCost HashCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

PasswordHasher::PasswordHasher(HashCost cost) : cost_(cost) { initialiseSodium(); }

bool PasswordHasher::hash(const std::string& password, std::string& hashed) const {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), cost_.opsLimit, cost_.memLimit) != 0)
    return false;
  hashed = out;
  // The stack copy is wiped once `hashed` holds the string.
  sodium_memzero(out, sizeof out);
  return true;
}

bool PasswordHasher::verify(const std::string& password, const std::string& hashed) {
  initialiseSodium();
  // An empty string never matches, and one of STRBYTES or more cannot fit the buffer with its
  // terminating NUL.
  if (hashed.empty() || hashed.size() >= crypto_pwhash_STRBYTES) return false;
  // Zero-filled, so the copied string ends in a NUL.
  char stored[crypto_pwhash_STRBYTES] = {};
  hashed.copy(stored, hashed.size());
  return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

}  // namespace tovrik::server
