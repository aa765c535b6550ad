/*
 * Each call copies the name into a C string and passes it, with the constant vendor, program and
 * section strings, as the four lookup attributes of one schema that is built once. store also
 * converts the secret to UTF-8 and labels the item, and lookup converts the found secret back. Any
 * GError is freed unseen and reported only as a false or empty result.
 */
#include "platform/secret/libsecret_secret_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <string>

#include "platform/com/windows1252.h"
#include "platform/settings_store.h"

namespace tovrik::platform {
namespace {

// Built field by field: the library's structure has reserved fields that a designated
// initialiser would have to name.
const SecretSchema& schema() {
  // Built on first use and kept for the process; zeroing first leaves the unused attribute slots
  // empty, which ends the attribute list.
  static const SecretSchema built = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = "com.kelvane.Tovrik.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"vendor", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"program", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"section", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return built;
}

// Held as std::string so c_str() gives the NUL-terminated strings that libsecret's variadic
// attribute list needs.
const std::string kVendor(kSettingsVendor);
const std::string kProgram(kSettingsProgram);
const std::string kSection(kSettingsSection);

// Drops an error without showing it: its message may be about the secret's item, and callers
// only need to know that the service did not do it.
bool failed(GError* error) {
  if (!error) return false;
  g_error_free(error);
  return true;
}

}  // namespace

bool LibsecretSecretStore::store(std::string_view name, std::string_view secret) {
  const std::string key(name);
  const std::string utf8 = text::toUtf8(secret);
  // The item's label: the program's name, a space and the secret's name.
  const std::string label = kProgram + " " + key;
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), utf8.c_str(),
                                                     nullptr, &error, "vendor", kVendor.c_str(), "program",
                                                     kProgram.c_str(), "section", kSection.c_str(), "name",
                                                     key.c_str(), nullptr);
  // failed() runs first, so the error is freed whatever stored says; success needs both no error
  // and a TRUE result.
  return !failed(error) && stored;
}

std::optional<std::string> LibsecretSecretStore::lookup(std::string_view name) {
  const std::string key(name);
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(&schema(), nullptr, &error, "vendor", kVendor.c_str(), "program",
                                             kProgram.c_str(), "section", kSection.c_str(), "name", key.c_str(),
                                             nullptr);
  if (failed(error) || !found) {
    if (found) secret_password_free(found);
    return std::nullopt;
  }
  std::string bytes;
  // A secret that fromUtf8 refuses is reported as absent, as for an unreachable service.
  const bool readable = text::fromUtf8(found, bytes);
  secret_password_free(found);
  if (!readable) return std::nullopt;
  return bytes;
}

bool LibsecretSecretStore::remove(std::string_view name) {
  const std::string key(name);
  GError* error = nullptr;
  secret_password_clear_sync(&schema(), nullptr, &error, "vendor", kVendor.c_str(), "program", kProgram.c_str(),
                             "section", kSection.c_str(), "name", key.c_str(), nullptr);
  // The call's own result, FALSE when nothing matched, is ignored, so removing an absent secret
  // still counts as success.
  return !failed(error);
}

}  // namespace tovrik::platform
