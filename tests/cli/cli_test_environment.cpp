// Every test of the command line runs with settings of its own: the user's settings (what the
// front end uses without --settings) and the user's data folder live in a fresh folder per test,
// and the session bus is one that does not exist, so that no secret reaches the desktop's
// keyring. A test may point the bus elsewhere itself; it is set anew before the next one.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QSettings>
#include <QString>

namespace {

class OwnSettingsPerTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tovrik-cli-user-" + std::to_string(::getpid()) + "-" + test.test_suite_name() + "-" + test.name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "config");
    const std::string config = (folder_ / "config").string();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(config));
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder_ / "no-bus").string()).c_str(), 1);
    // A command without --data-root keeps its data in the user's data folder: this test's own.
    ::setenv("XDG_DATA_HOME", (folder_ / "data-home").c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::filesystem::path folder_;
};

[[maybe_unused]] const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new OwnSettingsPerTest);
  return true;
}();

}  // namespace
