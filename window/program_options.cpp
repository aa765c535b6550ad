#include "window/program_options.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <CLI/CLI.hpp>

namespace tovrik::window {
namespace {

// Qt's own options, which QApplication takes out of the command line after this reading; Qt
// reads them with one dash or two, and the valued ones also as "-name=value".
struct QtOption {
  std::string_view name;
  bool valued;
};
constexpr std::array<QtOption, 18> kQtOptions{{
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},   {"qwindowtitle", true},  {"session", true},
    {"display", true},    {"geometry", true},           {"style", true},         {"stylesheet", true},
    {"name", true},       {"reverse", false},           {"widgetcount", false},  {"nograb", false},
    {"dograb", false},    {"sync", false},
}};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// "-RegServer", "/unregserver", "--RegServer": a registration switch as the scan finds it.
bool isRegistrationSwitch(std::string_view word) {
  if (word.empty() || (word[0] != '-' && word[0] != '/')) return false;
  const std::string_view name = word.substr(word.find_first_not_of(word[0] == '/' ? "/" : "-"));
  return equalsIgnoringCase(name, "RegServer") || equalsIgnoringCase(name, "UnregServer");
}

// The Qt option `word` names (with one dash or two, before any '='), or null.
const QtOption* qtOptionOf(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return nullptr;
  std::string_view name = word.substr(word[1] == '-' ? 2 : 1);
  name = name.substr(0, name.find('='));
  for (const QtOption& option : kQtOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// A word that stands for an option: "-x", "--name", but not "-".
bool looksLikeOption(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

std::string optionName(std::string_view word) { return std::string(word.substr(0, word.find('='))); }

}  // namespace

bool parseProgramOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error) {
  constexpr std::array<std::string_view, 3> kFlags{"--trace-messages", "--demo", "--version"};
  // The registration switches and Qt's options are set aside before CLI11 reads the rest.
  std::vector<std::string> words;
  bool onlyFiles = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") onlyFiles = true;
    if (!onlyFiles && isRegistrationSwitch(word)) {
      options.switchWords += (options.switchWords.empty() ? "" : " ") + word;
      continue;
    }
    if (const QtOption* qt = onlyFiles ? nullptr : qtOptionOf(word)) {
      if (qt->valued && word.find('=') == std::string::npos) ++i;
      continue;
    }
    // A flag takes no value: "--demo=no" is no demo and no --demo either.
    if (!onlyFiles && word.find('=') != std::string::npos &&
        std::find(kFlags.begin(), kFlags.end(), optionName(word)) != kFlags.end()) {
      error = "unknown option '" + word + "'";
      return false;
    }
    words.push_back(word);
  }

  CLI::App app{"", "Tovrik"};
  app.set_help_flag("-h,--help");
  app.allow_extras();
  std::string virtualCartridge, dataRoot, settingsFile;
  std::vector<std::string> files;
  CLI::Option* virtualOption = app.add_option("--virtual-cartridge", virtualCartridge)->type_name("DIR");
  CLI::Option* dataRootOption = app.add_option("--data-root", dataRoot)->type_name("DIR");
  CLI::Option* settingsOption = app.add_option("--settings", settingsFile)->type_name("FILE");
  app.add_flag("--trace-messages", options.traceMessages);
  app.add_flag("--demo", options.demo);
  app.add_flag("--version", options.version);
  app.add_option("FILE", files);
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options.help = true;
    return true;
  } catch (const CLI::ArgumentMismatch& e) {
    // Words run out only after an option that takes a value.
    const std::string last = words.empty() ? "" : words.back();
    const std::string name = optionName(last);
    const bool valueMissing = last.rfind("--", 0) == 0 && (name == last || last == name + "=") &&
                              app.get_option_no_throw(name) != nullptr;
    error = valueMissing ? name + " needs a value" : std::string(e.what());
    return false;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }
  // What CLI11 left: the options it does not know, and after "--" files whatever they look like.
  bool afterDashes = false;
  for (const std::string& word : app.remaining()) {
    if (!afterDashes && word == "--") {
      afterDashes = true;
      continue;
    }
    if (!afterDashes && looksLikeOption(word)) {
      error = "unknown option '" + word + "'";
      return false;
    }
    files.push_back(word);
  }
  const std::array<std::tuple<CLI::Option*, const std::string*, std::optional<std::filesystem::path>*>, 3> valued{{
      {virtualOption, &virtualCartridge, &options.virtualCartridge},
      {dataRootOption, &dataRoot, &options.dataRoot},
      {settingsOption, &settingsFile, &options.settingsFile},
  }};
  for (const auto& [option, value, member] : valued) {
    if (option->count() == 0) continue;
    if (value->empty()) {
      error = option->get_name() + " needs a value";
      return false;
    }
    *member = *value;
  }
  options.files.assign(files.begin(), files.end());
  if (options.demo && (options.virtualCartridge || options.settingsFile)) {
    error = "--demo keeps its own virtual cartridge and settings; it takes no --virtual-cartridge or --settings";
    return false;
  }
  return true;
}

}  // namespace tovrik::window
