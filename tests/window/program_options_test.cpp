/*
 * Tests parseProgramOptions, which fills a ProgramOptions from the command-line words or returns
 * false with a message in error. Known options take their value after "=" or as the next word.
 * Qt's own options are passed over, other words become files, and after "--" every word is a file.
 * Words that could be a registration switch are gathered into switchWords, which
 * app::findRegistrationSwitch then scans.
 */
#include <gtest/gtest.h>

#include "app/application.h"
#include "window/program_options.h"

namespace tovrik::window {
namespace {

using Words = std::vector<std::string>;

TEST(ProgramOptions, OnlyWordsThatAreNoOptionReachTheRegistrationScan) {
  const struct {
    Words args;
    std::string switchWords;
    app::RegistrationSwitch found;
  } cases[] = {
      // A folder whose name ends in a switch is an option's value, never a switch.
      {{"--virtual-cartridge", "/tmp/x/RegServer"}, "", app::RegistrationSwitch::None},
      {{"--data-root=/home/u/-unregserver"}, "", app::RegistrationSwitch::None},
      {{"--settings", "/tmp/s.conf", "/RegServer"}, "/RegServer", app::RegistrationSwitch::Register},
      {{"-UnregServer", "--trace-messages"}, "-UnregServer", app::RegistrationSwitch::Unregister},
      // A file named like a switch is opened when it comes after "--".
      {{"--", "/RegServer"}, "", app::RegistrationSwitch::None},
      {{"save.qbk", "/regserver"}, "/regserver", app::RegistrationSwitch::Register},
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    std::string error;
    // ASSERT stops at a case that fails to parse, since the remaining checks read options.
    ASSERT_TRUE(parseProgramOptions(c.args, options, error)) << error;
    EXPECT_EQ(options.switchWords, c.switchWords);
    EXPECT_EQ(app::findRegistrationSwitch(options.switchWords), c.found) << c.switchWords;
  }
}

TEST(ProgramOptions, ReadsEveryOptionInBothFormsAndRefusesWhatItDoesNotKnow) {
  ProgramOptions options;
  std::string error;
  // Mixes both forms: --virtual-cartridge and --settings with "=", --data-root with its value as
  // the next word.
  ASSERT_TRUE(parseProgramOptions({"--virtual-cartridge=/v", "--data-root", "/d", "--settings=/s", "--trace-messages",
                                   "--version"},
                                  options, error));
  EXPECT_EQ(options.virtualCartridge, std::filesystem::path("/v"));
  EXPECT_EQ(options.dataRoot, std::filesystem::path("/d"));
  EXPECT_EQ(options.settingsFile, std::filesystem::path("/s"));
  EXPECT_TRUE(options.traceMessages);
  EXPECT_TRUE(options.version);
  EXPECT_FALSE(options.demo);
  ProgramOptions demo;
  // --demo may still be given a data root; only the cartridge and settings options conflict with
  // it.
  ASSERT_TRUE(parseProgramOptions({"--demo", "--data-root", "/d"}, demo, error)) << error;
  EXPECT_TRUE(demo.demo);

  const struct {
    Words args;
    std::string error;
  } refused[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--trace-messages=yes"}, "unknown option '--trace-messages=yes'"},
      {{"--data-root"}, "--data-root needs a value"},
      {{"--settings="}, "--settings needs a value"},
      // The try-it-out mode never touches the user's own cartridge folder or settings.
      {{"--demo", "--settings", "/s"}, "--demo keeps its own virtual cartridge and settings; it takes no --virtual-cartridge or --settings"},
      {{"--virtual-cartridge=/v", "--demo"}, "--demo keeps its own virtual cartridge and settings; it takes no --virtual-cartridge or --settings"},
  };
  for (const auto& c : refused) {
    ProgramOptions again;
    EXPECT_FALSE(parseProgramOptions(c.args, again, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ProgramOptions, TakesFilesAndLeavesQtItsOwnOptions) {
  const struct {
    Words args;
    std::vector<std::filesystem::path> files;
  } cases[] = {
      {{"a.qbk", "--data-root", "/d", "b.fcd"}, {"a.qbk", "b.fcd"}},
      {{"-platform", "xcb", "game.mb"}, {"game.mb"}},
      {{"--platform", "offscreen", "-style=fusion", "-reverse", "x.fcd"}, {"x.fcd"}},
      // After "--" every word is a file, even one that looks like an option.
      {{"--", "-h", "--demo"}, {"-h", "--demo"}},
      {{"--trace-messages"}, {}},
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(parseProgramOptions(c.args, options, error)) << error;
    EXPECT_EQ(options.files, c.files) << c.args.front();
    EXPECT_FALSE(options.help);
    EXPECT_FALSE(options.demo);
  }
}

TEST(ProgramOptions, HelpIsAskedForWithEitherFormAndItsPageBeginsWithUsage) {
  // Help wins over files and even over an unknown option that would otherwise make parsing fail.
  for (const Words& args : {Words{"-h"}, Words{"--help"}, Words{"save.qbk", "-h"}, Words{"--help", "--bogus"}}) {
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(parseProgramOptions(args, options, error)) << error;
    EXPECT_TRUE(options.help) << args.front();
  }
  EXPECT_EQ(std::string_view(kProgramUsage).substr(0, 7), "Usage: ");
}

TEST(ProgramOptions, RefusesUnknownShortOptionsAndValuesOfFlags) {
  const struct {
    Words args;
    std::string error;
  } refused[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"game.mb", "--virtual-cartridge"}, "--virtual-cartridge needs a value"},
      {{"--demo=1"}, "unknown option '--demo=1'"},
  };
  for (const auto& c : refused) {
    ProgramOptions options;
    std::string error;
    EXPECT_FALSE(parseProgramOptions(c.args, options, error)) << c.args.front();
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tovrik::window
