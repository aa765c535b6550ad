#pragma once
// Secrets kept in memory: the tests' and the try-it-out mode's secret store. Made unreachable,
// it plays a desktop without a secret service: it keeps nothing and finds nothing.

#include <map>
#include <string>

#include "platform/secret_store.h"

namespace tovrik::platform {

class MemorySecretStore final : public SecretStore {
 public:
  explicit MemorySecretStore(bool reachable = true) : reachable_(reachable) {}

  bool store(std::string_view name, std::string_view secret) override {
    if (!reachable_) return false;
    secrets_[std::string(name)] = std::string(secret);
    return true;
  }
  std::optional<std::string> lookup(std::string_view name) override {
    if (!reachable_) return std::nullopt;
    auto it = secrets_.find(std::string(name));
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }
  bool remove(std::string_view name) override {
    if (!reachable_) return false;
    secrets_.erase(std::string(name));
    return true;
  }

  void setReachable(bool reachable) { reachable_ = reachable; }
  const std::map<std::string, std::string>& secrets() const { return secrets_; }

 private:
  bool reachable_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace tovrik::platform
