/*
 * Round-trips values through `QSettingsStore` and a second instance opened on the same file.
 * Missing keys give the supplied default, or an empty string when none is given. Bytes with the
 * high bit set come back unchanged. The file holds the section header with its space written as
 * `%20`.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/qt/qsettings_store.h"

namespace tovrik::platform {
namespace {

TEST(QSettingsStore, KeepsValuesInThePelgrinSection) {
  const auto file = std::filesystem::temp_directory_path() / "tovrik-settings-test.conf";
  std::filesystem::remove(file);
  {
    QSettingsStore store(file);
    EXPECT_EQ(store.get("UserName"), "");
    EXPECT_EQ(store.get("ROM timestamp", "none"), "none");
    EXPECT_FALSE(store.contains("UserName"));
    EXPECT_TRUE(store.put("UserName", "J\xe9r\xf4me \x80"));
    EXPECT_TRUE(store.put("ROM timestamp", "10/01/03 14:05:00"));
  }
  {
    QSettingsStore again(file);
    EXPECT_EQ(again.get("UserName"), "J\xe9r\xf4me \x80");
    EXPECT_EQ(again.get("ROM timestamp"), "10/01/03 14:05:00");
    EXPECT_TRUE(again.remove("UserName"));
    EXPECT_FALSE(again.contains("UserName"));
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[Pelgrin%20SP]"), std::string::npos) << text.str();
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace tovrik::platform
