#pragma once
// The per-user secret protection that keeps the sign-in password: the desktop's Secret Service
// on Linux, the user's data protection on Windows. The password is handed in and out as the
// program's 8-bit text; nothing here ever writes it in the clear. A store that cannot reach its
// service refuses to keep anything, so the password is asked for again at the next start.

#include <optional>
#include <string>
#include <string_view>

namespace tovrik::platform {

// The name the sign-in password is kept under, the same as its settings value name.
inline constexpr std::string_view kPasswordSecretName = "Password";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Protects `secret` under `name` for the current user, replacing what was kept there. False
  // when no secret service can be reached or it refused (nothing is then kept anywhere).
  virtual bool store(std::string_view name, std::string_view secret) = 0;
  // The secret kept under `name`; none when there is none or the service cannot be reached.
  virtual std::optional<std::string> lookup(std::string_view name) = 0;
  // Forgets the secret kept under `name`; true also when there was none.
  virtual bool remove(std::string_view name) = 0;
};

}  // namespace tovrik::platform
