#pragma once
// The Secret Service backend of SecretStore, over libsecret: each secret is one item of the
// user's default collection, found by the attributes vendor "Kelvane", program "Tovrik",
// section "Pelgrin SP" and the secret's name. The secret travels as UTF-8 over the service's
// encrypted session; the program's 8-bit text is converted at this edge only.

#include "platform/secret_store.h"

namespace tovrik::platform {

class LibsecretSecretStore final : public SecretStore {
 public:
  bool store(std::string_view name, std::string_view secret) override;
  std::optional<std::string> lookup(std::string_view name) override;
  bool remove(std::string_view name) override;
};

}  // namespace tovrik::platform
