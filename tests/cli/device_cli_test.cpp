/*
 * Checks the device commands, run either with a virtual cartridge cable or with a settings file
 * alone. device list prints the cable's ids and marks it as the adapter. device udev-rule prints a
 * rule keyed on vendor and product ids that tags the device for seat access and sets no mode. The
 * ids come from the adapter found or, without one, from the AdapterIds setting, in lower case; a
 * setting that is not an id pair fails and names the setting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"
#include "platform/qt/qsettings_store.h"
#include "fakes/test_folder.h"

namespace tovrik::cli {
namespace {

using Outcome = testing::CliOutcome;

class DeviceCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testing::perTestFolder("tovrik-device-cli");
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    settings = root / "settings.conf";
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // virtualCartridge decides whether a cable is present at all; without it, only the settings can
  // name an adapter.
  Outcome run(std::vector<std::string> words, bool virtualCartridge) {
    std::vector<std::string> args{"--settings", settings.string()};
    if (virtualCartridge) args.insert(args.end(), {"--virtual-cartridge", (root / "cartridge").string()});
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  std::filesystem::path root, settings;
};

TEST_F(DeviceCli, ListMarksTheAdapter) {
  const Outcome r = run({"device", "list"}, true);
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "virtual:cable usage-page=0xFF45 usage=0x6400 ids=7d4b:0a51 release=0x0441 "
            "product=\"Virtual Cartridge Cable\" adapter\n");
}

TEST_F(DeviceCli, TheUdevRuleNamesTheAdaptersIdsAndGivesAccessToTheSeat) {
  struct Case {
    const char* name;
    bool virtualCartridge;
    const char* setting;
    const char* vendor;
    const char* product;
  };
  const Case cases[] = {
      {"the adapter found", true, nullptr, "7d4b", "0a51"},
      {"the ids of the setting", false, "ABCD:0123", "abcd", "0123"},
  };
  for (const auto& c : cases) {
    // The setting is written into the settings file before the run, and the front end reads it
    // from there.
    if (c.setting) platform::QSettingsStore(settings).put("AdapterIds", c.setting);
    const Outcome r = run({"device", "udev-rule"}, c.virtualCartridge);
    EXPECT_EQ(r.status, kExitOk) << c.name << r.err;
    const std::string rule = std::string("KERNEL==\"hidraw*\", ATTRS{idVendor}==\"") + c.vendor +
                             "\", ATTRS{idProduct}==\"" + c.product + "\", TAG+=\"uaccess\"\n";
    EXPECT_NE(r.out.find(rule), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find("/etc/udev/rules.d/70-tovrik.rules"), std::string::npos) << c.name;
    EXPECT_EQ(r.out.find("MODE"), std::string::npos) << c.name;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // Every line must be blank, a comment, or the rule itself without its newline, so the page
      // installs nothing else.
      EXPECT_TRUE(line.empty() || line[0] == '#' || line == rule.substr(0, rule.size() - 1)) << line;
    }
  }
}

TEST_F(DeviceCli, WithoutAnAdapterThereIsNoRuleToWrite) {
  platform::QSettingsStore(settings).put("AdapterIds", "nothing");
  Outcome r = run({"device", "udev-rule"}, false);
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("\"AdapterIds\""), std::string::npos) << r.err;
  // An unknown device subcommand is a usage error, not a failure.
  EXPECT_EQ(run({"device", "frob"}, true).status, kExitUsage);
}

}  // namespace
}  // namespace tovrik::cli
