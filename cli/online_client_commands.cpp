// `tovrik-cli online query|search|download-save|update`: the online panel's own logic (the
// search query, sign-in, the search worker, downloads and the update check) run from the
// command line, exactly as the panel runs it, over a main window of the command line's own.
//
//   online query [--title T] [--region us|uk|jap] [--date TEXT] [--roms]
//       the search document, one line on stdout; no network
//   online search [--server URL] [--user NAME] [--title T] [--region us|uk|jap] [--ids]
//       "T <title>" and "S <save name>" per results row, each save's description lines after
//       it indented by two spaces; with --ids each T or S line after "ROW<TAB>ID<TAB>"
//   online download-save [--server URL] [--user NAME] [--title T] [--region ...] ROW (--to-pc | --to-cartridge)
//       the save of results row ROW into the save library (its path on stdout) or the console,
//       where the save it replaces is kept in the library first
//   online update [--server URL] [--user NAME] [--force] [--firmware-out FILE]
//       the cheat view's update check with the settings of --settings; what it downloaded and
//       the timestamps stored, one "name: value" line each
//
// Signing in stores the user name in the settings and the password in the desktop's secret
// store, as the panel does; without a reachable secret service the password is kept nowhere. A
// --server given is stored as "ServerURL" once the sign-in worked.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <set>

#include "app/application.h"
#include "app/atomic_file.h"
#include "app/data_folders.h"
#include "cartridge/save_link_cartridge.h"
#include "cheats/cheat_files.h"
#include "cli/cart_commands.h"
#include "cli/library_paths.h"
#include "cli/cli.h"
#include "cli/online_commands.h"
#include "online/rollout.h"
#include "online/search_criteria.h"
#include "platform/com/utf16.h"
#include "platform/com/windows1252.h"
#include "platform/list_view.h"
#include "platform/secret/libsecret_secret_store.h"
#include "platform/settings_store.h"
#include "platform/ui.h"
#include "saves/save_file.h"
#include "saves/save_library.h"

namespace tovrik::cli {
namespace {

std::string eightBit(const std::string& utf8, std::string_view what) {
  std::string bytes;
  if (!text::fromUtf8(utf8, bytes)) throw UsageError(std::string(what) + " holds a character that Windows-1252 cannot write");
  return bytes;
}

// --region us|uk|jap as the region list's index; none when the option is absent.
std::optional<int> takeRegion(Arguments& args) {
  const auto region = args.takeOption("--region");
  if (!region) return std::nullopt;
  if (*region == "us") return 0;
  if (*region == "uk") return 1;
  if (*region == "jap") return 2;
  throw UsageError("--region must be us, uk or jap: '" + *region + "'");
}

struct SearchOptions {
  std::string title;  // 8-bit
  int region = -1;    // the region list with nothing selected
};

SearchOptions takeSearchOptions(Arguments& args) {
  SearchOptions options;
  if (const auto title = args.takeOption("--title")) options.title = eightBit(*title, "--title");
  if (const auto region = takeRegion(args)) options.region = *region;
  return options;
}

// The settings of --settings, with "ServerURL" taken from --server.
class ServerSettings final : public platform::SettingsStore {
 public:
  ServerSettings(platform::SettingsStore& store, std::string url) : store_(store), url_(std::move(url)) {}
  std::string get(std::string_view name, std::string_view fallback) const override {
    return name == app::kServerUrlSetting ? url_ : store_.get(name, fallback);
  }
  bool contains(std::string_view name) const override {
    return name == app::kServerUrlSetting || store_.contains(name);
  }
  bool put(std::string_view name, std::string_view value) override {
    if (name == app::kCheatsListTimestampSetting) cheatListStored = true;
    return store_.put(name, value);
  }
  bool remove(std::string_view name) override { return store_.remove(name); }
  bool cheatListStored = false;

 private:
  platform::SettingsStore& store_;
  std::string url_;
};

// The command line's front end for the panel: messages go to the console front end, the search
// dialog answers with the options given, and tasks posted by the search worker wait here until
// this thread runs them.
class PanelUi final : public platform::Ui {
 public:
  PanelUi(platform::Ui& console, SearchOptions search) : console_(console), search_(std::move(search)) {}
  platform::MessageAnswer messageBox(std::string_view text, std::string_view caption, platform::MessageIcon icon,
                                     platform::MessageButtons buttons) override {
    ++messages;
    return console_.messageBox(text, caption, icon, buttons);
  }
  void post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(task));
  }
  platform::SearchDialogResult searchNetDatabase(int) override { return {false, search_.region, search_.title}; }
  void runPosted() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }
  int messages = 0;

 private:
  platform::Ui& console_;
  SearchOptions search_;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

class RowList final : public platform::ListView {
 public:
  void clear() override {
    rows.clear();
    selected_.clear();
  }
  int append(std::string_view text, uint8_t style) override {
    rows.push_back({std::string(text), style});
    return static_cast<int>(rows.size()) - 1;
  }
  int count() const override { return static_cast<int>(rows.size()); }
  std::string text(int row) const override { return valid(row) ? rows[row].first : std::string(); }
  uint8_t style(int row) const override { return valid(row) ? rows[row].second : 0; }
  void setText(int row, std::string_view text) override {
    if (valid(row)) rows[row].first = std::string(text);
  }
  std::vector<int> selectedRows() const override { return {selected_.begin(), selected_.end()}; }
  void setSelected(int row, bool on) override {
    if (!valid(row)) return;
    if (on) {
      selected_.insert(row);
    } else {
      selected_.erase(row);
    }
  }
  void clearSelection() override { selected_.clear(); }
  int topRow() const override { return 0; }
  void setTopRow(int) override {}
  void ensureVisible(int) override {}
  void setShown(bool) override {}
  bool shown() const override { return true; }
  std::vector<std::pair<std::string, uint8_t>> rows;

 private:
  bool valid(int row) const { return row >= 0 && row < count(); }
  std::set<int> selected_;
};

// The main window as far as the panel needs one on the command line.
class CliHost final : public online::RolloutHost {
 public:
  CliHost(Context& ctx, bool cheatView) : ctx_(ctx), cheatView_(cheatView) {}
  bool inCheatView() const override { return cheatView_; }
  bool panelOpen() const override { return true; }
  online::ProgressWindow& progress() override { return progress_; }
  void showSearching(bool) override {}
  void loadWebCache(platform::ListView&) override {}
  void setPendingFirmware(std::vector<uint8_t> image, std::string timestamp, bool) override {
    firmware = std::move(image);
    firmwareTimestamp = std::move(timestamp);
  }
  void clearPendingFirmware() override { firmware.clear(); }
  void clearPendingForceMark() override {}
  void markCartridgeModified() override { modified = true; }
  bool takeBusy() override { return !std::exchange(busy_, true); }
  void releaseBusy() override { busy_ = false; }
  // Nothing else uses the byte stream in one command, so the mark is always free.
  bool takeCable() override { return !std::exchange(cable_, true); }
  void releaseCable() override { cable_ = false; }
  bool restoreSave(std::span<const uint8_t> header, std::span<const uint8_t> data) override {
    if (!cartridge || header.size() != saves::kHeaderSize) return false;
    saves::HeaderBytes bytes{};
    std::copy(header.begin(), header.end(), bytes.begin());
    const saves::SaveHeader fields = saves::SaveHeader::parse(bytes);
    restoredType = fields.saveType;
    cartridge::SaveLinkCartridge console(cartridge->gba(), ctx_.ui(), ctx_.progress());
    console.beginTransfers();
    std::filesystem::path kept;
    restored = saves::keepSaveBeforeRestore(console, ctx_.ui(), fields, "the downloaded save",
                                            saves::restoreOptions(&ctx_.settings(), ctx_.dataRoot(), &kept)) &&
               console.restoreSave(data, bytes);
    if (!kept.empty()) ctx_.err << "online download-save: the save that was on the cartridge is kept as " << kept.string() << '\n';
    console.endTransfers();
    return restored;
  }
  bool storeSave(std::string_view group, std::string_view name, std::span<const uint8_t> file) override {
    if (!saves::SaveFile::write(ctx_.dataRoot(), group, name, file, ctx_.ui())) return false;
    storedPath = saves::SaveFile::pathOf(ctx_.dataRoot(), group, name);
    return true;
  }
  void refreshAfterSave() override {}

  std::vector<uint8_t> firmware;
  std::string firmwareTimestamp;
  bool modified = false;
  std::optional<std::filesystem::path> storedPath;
  CartridgeConnection* cartridge = nullptr;  // for a download into the console
  bool restored = false;
  uint32_t restoredType = 0;

 private:
  Context& ctx_;
  bool cheatView_;
  bool busy_ = false;
  bool cable_ = false;
  online::SilentProgressWindow progress_;
};

// One panel, signed in with --user and the password from stdin, against --server.
struct PanelRun {
  PanelRun(Context& ctx, const OnlineLogin& login, SearchOptions search, bool cheatView)
      : settings(ctx.settings(), login.server),
        ui(ctx.ui(), std::move(search)),
        logon{login.user, login.password, true},
        host(ctx, cheatView),
        panel(online::RolloutContext{ui, settings, secrets, logon, host, results, details, ctx.dataRoot()}) {}

  // Runs what the search worker posted once it has ended.
  void finishSearch() {
    panel.waitForSearchWorker();
    ui.runPosted();
  }
  // The panel's sign-in; one that worked stores the --server given (the panel stores the logon).
  bool signIn(Context& ctx, const OnlineLogin& login) {
    if (!panel.signIn(false)) return false;
    storeOnlineLogin(ctx, login, nullptr);
    return true;
  }

  ServerSettings settings;
  PanelUi ui;
  platform::LibsecretSecretStore secrets;
  app::LogonDetails logon;
  CliHost host;
  RowList results;
  RowList details;
  online::CRollout panel;
};

int runQuery(Context& ctx, Arguments& args) {
  online::SearchCriteria criteria;
  if (const auto title = args.takeOption("--title")) criteria.title = eightBit(*title, "--title");
  const std::optional<int> region = takeRegion(args);
  const auto date = args.takeOption("--date");
  const bool roms = args.takeFlag("--roms");
  args.expectEnd();
  criteria.dateText = date ? eightBit(*date, "--date") : online::currentDateText();
  criteria.platform = "GBA";
  if (roms) {
    // The automatic check of a panel whose region list still has its first item.
    criteria.region = region.value_or(0);
    criteria.date = online::readDateText(criteria.dateText).date;
    criteria.match = static_cast<int>(online::TitleMatch::Contains);
    criteria.dateMode = static_cast<int>(online::DateMode::UpTo);
    criteria.kind = static_cast<int>(online::SearchKind::Images);
  } else {
    online::acceptSearchDialog(criteria, region.value_or(-1), criteria.title);
  }
  ctx.out << text::utf16ToUtf8(online::buildSearchQuery(criteria)) << '\n';
  return kExitOk;
}

// Signs in and runs the save search; false (the reason shown) when either failed.
bool signInAndSearch(Context& ctx, PanelRun& run, const OnlineLogin& login) {
  if (!run.signIn(ctx, login)) return false;
  const int before = run.ui.messages;
  run.panel.startSearch();
  run.finishSearch();
  return run.ui.messages == before;
}

int runSearch(Context& ctx, Arguments& args) {
  const OnlineLogin login = takeOnlineLogin(ctx, args);
  SearchOptions search = takeSearchOptions(args);
  const bool ids = args.takeFlag("--ids");
  args.expectEnd();
  PanelRun run(ctx, login, std::move(search), false);
  if (!signInAndSearch(ctx, run, login)) return kExitFailure;
  for (int row = 0; row < run.results.count(); ++row) {
    const bool title = run.results.style(row) == online::kTitleRowStyle;
    if (ids) {
      // The row download-save takes, and the id get-save takes (a save's; none for a title).
      const online::ResultRow found = run.panel.findResultRow(row);
      const std::string id = !title && found.found && found.save ? found.save->attribute("id").value_or("") : "";
      ctx.out << row << '\t' << id << '\t';
    }
    ctx.out << (title ? "T " : "S ") << text::toUtf8(run.results.text(row)) << '\n';
    if (title) continue;
    run.panel.showSaveDetails(row);
    for (const auto& [line, style] : run.details.rows) ctx.out << "  " << text::toUtf8(line) << '\n';
  }
  run.panel.signOut();
  return kExitOk;
}

int runDownloadSave(Context& ctx, Arguments& args) {
  const OnlineLogin login = takeOnlineLogin(ctx, args);
  SearchOptions search = takeSearchOptions(args);
  const bool toPc = args.takeFlag("--to-pc");
  const bool toCartridge = args.takeFlag("--to-cartridge");
  if (toPc == toCartridge) throw UsageError("give one of --to-pc and --to-cartridge");
  const std::string rowText = args.take("ROW");
  args.expectEnd();
  const uint32_t row = parseNumber(rowText, "ROW");
  // The console's save is written as the program's download writes it: over the open port,
  // without the connect step.
  std::unique_ptr<CartridgeConnection> connection;
  if (toCartridge) {
    connection = openCartridgeConnection(ctx);
    if (!connection) return kExitFailure;
  }
  PanelRun run(ctx, login, std::move(search), false);
  run.host.cartridge = connection.get();
  const int status = [&] {
    if (!signInAndSearch(ctx, run, login)) return kExitFailure;
    const online::ResultRow found = row < static_cast<uint32_t>(run.results.count())
                                        ? run.panel.findResultRow(static_cast<int>(row))
                                        : online::ResultRow{};
    if (!found.found) {
      return ctx.fail("there is no results row " + rowText + " (the search found " +
                      std::to_string(run.results.count()) + ")");
    }
    if (found.titleRow) return ctx.fail("results row " + rowText + " is a game title, not a save");
    run.results.setSelected(static_cast<int>(row), true);
    run.panel.downloadSaves(toCartridge, toPc);
    if (toCartridge) {
      // A 1M FLASH save cannot be restored: the user was told, and nothing was written.
      constexpr uint32_t kOneMegabitFlash = 6;
      return run.host.restored && run.host.restoredType != kOneMegabitFlash ? kExitOk : kExitFailure;
    }
    if (!run.host.storedPath) return kExitFailure;  // the reason was shown
    ctx.out << run.host.storedPath->string() << '\n';
    return kExitOk;
  }();
  run.panel.signOut();
  if (connection && !connection->finish()) return kExitFailure;
  return status;
}

int runUpdate(Context& ctx, Arguments& args) {
  const OnlineLogin login = takeOnlineLogin(ctx, args);
  const bool force = args.takeFlag("--force");
  const auto firmwareOut = args.takeOption("--firmware-out");
  args.expectEnd();
  if (firmwareOut && !outFileUsable(ctx, *firmwareOut)) return kExitFailure;
  // The cheat list goes into the data root's web cache: without the folder there is nowhere.
  const std::filesystem::path root = ctx.dataRoot();
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    return ctx.fail(ctx.commandName() + ": the data root " + root.string() +
                    (std::filesystem::exists(root, ec) ? " is not a folder" : " does not exist"));
  }
  PanelRun run(ctx, login, {}, true);
  if (!run.signIn(ctx, login)) return kExitFailure;
  const int before = run.ui.messages;
  if (force) {
    run.panel.startSearch();  // in the cheat view: the check again, fetching everything
  } else {
    run.panel.refresh();
  }
  run.finishSearch();
  run.panel.signOut();
  if (run.ui.messages != before) return kExitFailure;
  const std::filesystem::path webCache = app::systemPath(ctx.dataRoot(), cheats::kWebCacheFile);
  ctx.out << "cheat list: " << (run.settings.cheatListStored ? webCache.string() : "not downloaded") << '\n';
  if (run.host.firmware.empty()) {
    ctx.out << "firmware: not downloaded\n";
  } else if (firmwareOut) {
    std::string error;
    if (!app::writeFileAtomically(*firmwareOut, run.host.firmware, &error)) {
      return ctx.fail("cannot write " + *firmwareOut + ": " + error);
    }
    ctx.out << "firmware: " << *firmwareOut << '\n';
  } else {
    ctx.out << "firmware: pending (not written: no --firmware-out)\n";
  }
  ctx.out << "firmware timestamp: " << text::toUtf8(run.host.firmwareTimestamp) << '\n';
  ctx.out << "Cheats list timestamp: " << text::toUtf8(ctx.settings().get(app::kCheatsListTimestampSetting)) << '\n';
  ctx.out << "ROM timestamp: " << text::toUtf8(ctx.settings().get(app::kRomTimestampSetting)) << '\n';
  return kExitOk;
}

const CommandRegistration kQuery(CommandSpec{
    {"online", "query"},
    "[--title T] [--region us|uk|jap] [--date TEXT] [--roms]",
    "print the search document a search sends; no network",
    "Prints the search document the panel's save search would send, one line; --roms the one of the\n"
    "update check (images up to the date). --date takes the program's date text (MM/DD/YY\n"
    "HH:MM:SS; now by default). Nothing is sent.\n"
    "Exit status: 0 printed; 2 usage error.",
    {{"--title", "T"}, {"--region", "us|uk|jap"}, {"--date", "TEXT"}, {"--roms", ""}},
    false,
    runQuery});

const CommandRegistration kSearch(CommandSpec{
    {"online", "search"},
    "[--server URL] [--user NAME] [--title T] [--region us|uk|jap] [--ids]",
    "search the saves; prints the results rows",
    "Signs in, searches the saves as the panel does (--title: names containing T; --region: of that\n"
    "region) and prints the results rows: \"T <title>\" for a game, \"S <save name>\" for a save,\n"
    "each save's description lines after it, indented by two spaces. With --ids each T and S line\n"
    "begins with \"ROW<TAB>ID<TAB>\": the row that download-save takes, and the save's id that get-save\n"
    "takes (empty for a game).\n" +
        std::string(kLogonHelp) +
        "Exit status: 0 searched (also when nothing was found); 1 not signed in, or the search failed;\n"
        "2 usage error.",
    {kServerOption, kUserOption, {"--title", "T"}, {"--region", "us|uk|jap"}, {"--ids", ""}},
    false,
    runSearch});

const CommandRegistration kDownloadSave(CommandSpec{
    {"online", "download-save"},
    "[--server URL] [--user NAME] [--title T] [--region us|uk|jap] ROW (--to-pc | --to-cartridge)",
    "download the save of results row ROW into the save library or the console",
    "Signs in, searches as online search does and downloads the save of results row ROW (counted\n"
    "from 0, as online search --ids numbers them) after \"Are you sure?\" (answered OK by --yes):\n"
    "--to-pc stores it in the save library and prints its path, --to-cartridge writes it into the\n"
    "game in the console (the save it replaces is kept in the library first, as cart save restore\n"
    "keeps it; when it cannot be kept nothing is written; BackupBeforeRestore=0 turns that off).\n" +
        std::string(kLogonHelp) +
        "Exit status: 0 stored or written; 1 not signed in, no such row, a title row, answered Cancel,\n"
        "another game's save, a 1M FLASH save, or not written; 2 usage error.",
    {kServerOption, kUserOption, {"--title", "T"}, {"--region", "us|uk|jap"}, {"--to-pc", ""}, {"--to-cartridge", ""}},
    false,
    runDownloadSave});

const CommandRegistration kUpdate(CommandSpec{
    {"online", "update"},
    "[--server URL] [--user NAME] [--force] [--firmware-out FILE]",
    "the update check: the cheat list into the web cache, the firmware into FILE",
    "Runs the cheat view's update check with the timestamps of the settings: a newer cheat list is\n"
    "stored as the web cache, a newer firmware image written to --firmware-out FILE (cart firmware\n"
    "installs it). --force fetches both whatever their dates. Prints one \"name: value\" line each:\n"
    "cheat list, firmware, firmware timestamp, Cheats list timestamp, ROM timestamp.\n" +
        std::string(kLogonHelp) +
        "Exit status: 0 checked; 1 the data root is not a folder, not signed in, the check failed, or\n"
        "FILE not written (or not a regular file); 2 usage error.",
    {kServerOption, kUserOption, {"--force", ""}, {"--firmware-out", "FILE"}},
    false,
    runUpdate});

}  // namespace
}  // namespace tovrik::cli
