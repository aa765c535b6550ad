/*
 * Runs the server program's command line. readCommandLine has CLI11 split the arguments into
 * declared options and plain words, checks the command and which options it may take, and hands
 * the rest to Words. Each command takes what it needs from Words and then calls expectEnd, so
 * anything left over becomes a usage error. runServerCli merges a configuration file, opens the
 * database and dispatches to serving, the maintenance commands or migrate. Usage errors end with
 * status 2 and the usage text, other failures with status 1.
 */
#include "server/server_cli.h"

#include <arpa/inet.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include <CLI/CLI.hpp>

#include "app/atomic_file.h"
#include "platform/com/windows1252.h"
#include "server/database.h"
#include "server/http_front.h"
#include "server/image_payloads.h"
#include "server/message_handler.h"
#include "server/session_table.h"
#include "server/text_rules.h"

namespace tovrik::server {

namespace {

#ifndef TOVRIK_VERSION
// Used when the build gives no version, so --version still prints a word.
#define TOVRIK_VERSION "unknown"
#endif

constexpr const char* kUsage =
    "usage: tovrik-server --db FILE [--listen HOST:PORT] [--idle-minutes N] [--threads N]\n"
    "                     [--connections-per-address N] [--request-seconds N] [--trusted-proxy ADDRESS]\n"
    "       tovrik-server --db FILE add-user NAME   (password on stdin)\n"
    "       tovrik-server --db FILE add-save FILE --name N [--description D] [--region us|uk|jap] "
    "[--date ISO-DATE]\n"
    "       tovrik-server --db FILE set-firmware FILE DATE\n"
    "       tovrik-server --db FILE set-cheats FILE DATE\n"
    "       tovrik-server --db FILE list\n"
    "       tovrik-server migrate --from FILE --to postgresql://...\n"
    "       tovrik-server --version | --help | help\n"
    "Serving: --threads workers answering messages (64 by default, 2 to 1024); connections are\n"
    "served from one event loop. --connections-per-address connections one client address has\n"
    "open at once (16, 1 to 1024; more get 503); --request-seconds time in which a request must\n"
    "arrive whole (60, 1 to 3600); --trusted-proxy ADDRESS a reverse proxy whose connections give\n"
    "the client's address in X-Forwarded-For (its last hop); no other connection's header counts.\n"
    "Bounds: request line and headers 64 KiB (431), body 32 MiB, chunked or not (413), markup\n"
    "262144 levels deep and 1048576 elements; a search without a title lists its first 1000\n"
    "rows. Failed sign-ins: 16 a minute from one address, 32 a minute for one user name; more\n"
    "are refused unchecked until the minute has passed.\n"
    "--db FILE is an SQLite file; --db postgresql://... or --db 'host=... dbname=...' a PostgreSQL\n"
    "database (the password from libpq's password file or environment, never on the command line).\n"
    "--config FILE (/etc/tovrik/server.conf when present) gives options as \"name = value\" lines\n"
    "(db, listen, idle-minutes, threads, connections-per-address, request-seconds, trusted-proxy);\n"
    "the command line wins. migrate copies an SQLite database into an empty PostgreSQL one.\n"
    "Options stand anywhere, as --name VALUE or --name=VALUE; after \"--\" every word is an argument.\n"
    "set-cheats serves a cheat image (two-byte counts). To make one from a folder of emulator\n"
    "cheat files (mGBA .cheats, libretro .cht, code lists) or JSON:\n"
    "  tovrik-cli cheats import cheats/* webcheats.fcd\n"
    "  tovrik-server --db FILE set-cheats webcheats.fcd 2004-03-03\n"
    "Exit status 0 on success, 1 on a failure, 2 on a usage error.\n";

// The options that take a value, and the commands they belong to ("" serving).
struct ServerOption {
  const char* name;
  std::set<std::string> commands;
};
// Every option is declared whatever the command, so CLI11 collects them all; readCommandLine then
// refuses one the chosen command does not list, so --name with list is a usage error.
const ServerOption kOptions[] = {
    {"--db", {"", "add-user", "add-save", "set-firmware", "set-cheats", "list"}},
    {"--config", {"", "add-user", "add-save", "set-firmware", "set-cheats", "list"}},
    {"--from", {"migrate"}},
    {"--to", {"migrate"}},
    {"--listen", {""}},
    {"--idle-minutes", {""}},
    {"--threads", {""}},
    {"--connections-per-address", {""}},
    {"--request-seconds", {""}},
    {"--trusted-proxy", {""}},
    {"--name", {"add-save"}},
    {"--description", {"add-save"}},
    {"--region", {"add-save"}},
    {"--date", {"add-save"}},
};

// Thrown for a malformed command line; runServerCli prints it followed by the usage and returns 2,
// whereas a runtime_error returns 1.
struct UsageError {
  std::string message;
};


// The command line as CLI11 read it: the options given, and the other words in order (the
// command word first).
class Words {
 public:
  Words(std::map<std::string, std::string> options, std::vector<std::string> words)
      : options_(std::move(options)), words_(std::move(words)) {}

  // Taking an option removes it, so expectEnd later sees only what no step asked for; asking for
  // the same name twice gives nullopt the second time.
  std::optional<std::string> option(const std::string& name) {
    const auto found = options_.find(name);
    if (found == options_.end()) return std::nullopt;
    std::string value = found->second;
    options_.erase(found);
    return value;
  }
  // Words are taken from the front, in command-line order; `what` names the missing one, as in
  // "missing FILE".
  std::string take(const char* what) {
    if (words_.empty()) throw UsageError{std::string("missing ") + what};
    std::string word = words_.front();
    words_.erase(words_.begin());
    return word;
  }
  bool empty() const { return words_.empty() && options_.empty(); }
  // Reads an option without taking it, so a later option() call still finds it.
  std::optional<std::string> peek(const std::string& name) const {
    const auto found = options_.find(name);
    return found == options_.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  // Takes the options of a configuration file that the command line does not give: "name =
  // value" lines, "#" comments. The serving options count only when `serving`; --db always.
  bool fillFrom(const std::string& path, bool serving, std::string& error) {
    std::ifstream in(path);
    if (!in) {
      error = "cannot read " + path;
      return false;
    }
    static const std::set<std::string> kServing = {"listen", "idle-minutes", "threads", "connections-per-address",
                                                   "request-seconds", "trusted-proxy"};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // Strips spaces, tabs and CR from both ends, so CRLF files read the same; an all-blank text
      // becomes empty.
      const auto trim = [](std::string text) {
        const size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
      };
      line = trim(line);
      if (line.empty() || line[0] == '#') continue;
      const size_t equals = line.find('=');
      const std::string name = equals == std::string::npos ? line : trim(line.substr(0, equals));
      // A line without '=' or with an unknown name ends the whole read, naming the file and line;
      // a serving option is accepted but not kept when a maintenance command runs.
      if (equals == std::string::npos || (name != "db" && kServing.count(name) == 0)) {
        error = path + " line " + std::to_string(number) + ": expected one of the options as \"name = value\"";
        return false;
      }
      // emplace leaves an existing key alone, which is how the command line wins: --db a.db with
      // "db = b.db" in the file keeps a.db.
      if (name == "db" || serving) options_.emplace("--" + name, trim(line.substr(equals + 1)));
    }
    return true;
  }
  void expectEnd() {
    // Leftover options are reported before leftover words, the first in the map's name order.
    if (!options_.empty()) throw UsageError{"unexpected " + options_.begin()->first};
    if (!words_.empty()) throw UsageError{"unexpected " + words_.front()};
  }

 private:
  std::map<std::string, std::string> options_;
  std::vector<std::string> words_;
};

// What the command line asks for.
struct Request {
  bool help = false;
  bool version = false;
  std::string command;  // "" serving
  Words words{{}, {}};
};

Request readCommandLine(const std::vector<std::string>& args) {
  CLI::App app;
  app.set_help_flag("-h,--help");
  app.allow_extras();
  CLI::Option* version = app.add_flag("--version");
  std::vector<std::pair<const ServerOption*, CLI::Option*>> declared;
  for (const ServerOption& option : kOptions) {
    // expected(1) gives each option one value, and TakeAll keeps every occurrence so that a
    // repeated option can be seen and refused below.
    declared.emplace_back(&option, app.add_option(option.name)->expected(1)->multi_option_policy(
                                       CLI::MultiOptionPolicy::TakeAll));
  }
  Request request;
  // CLI11's vector form of parse consumes its arguments from the back, so they are handed over
  // reversed to keep the command line's order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    request.help = true;
    return request;
  } catch (const CLI::ArgumentMismatch& e) {
    // Words run out only after an option that takes a value.
    const std::string last = args.empty() ? "" : args.back().substr(0, args.back().find('='));
    throw UsageError{last.starts_with("--") ? last + " needs a value" : std::string(e.what())};
  } catch (const CLI::ParseError& e) {
    throw UsageError{e.what()};
  }
  request.version = version->count() > 0;
  std::vector<std::string> words;
  bool onlyWords = false;
  for (const std::string& word : app.remaining()) {
    // Only the first "--" switches to plain words; a later one is kept as a word.
    if (!onlyWords && word == "--") {
      onlyWords = true;
    } else if (!onlyWords && word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9')) {
      throw UsageError{"unknown option " + word.substr(0, word.find('='))};
    } else {
      words.push_back(word);
    }
  }
  // "help" counts only as the first word; anywhere else it is an ordinary word.
  if (!words.empty() && words.front() == "help") {
    request.help = true;
    return request;
  }
  // With no words the command is "", which means serving.
  request.command = words.empty() ? "" : words.front();
  if (!words.empty()) words.erase(words.begin());
  static const std::set<std::string> kCommands = {"",           "add-user", "add-save", "set-firmware",
                                                  "set-cheats", "list",     "migrate"};
  if (kCommands.count(request.command) == 0) throw UsageError{"unknown command " + request.command};
  std::map<std::string, std::string> options;
  for (const auto& [option, parsed] : declared) {
    const auto& results = parsed->results();
    if (results.empty()) continue;
    // An option of another command, or one given twice, is left over.
    if (results.size() > 1 || option->commands.count(request.command) == 0) {
      throw UsageError{std::string("unexpected ") + option->name};
    }
    // Each option reaching here was given exactly once, so its one value is kept.
    options.emplace(option->name, results.front());
  }
  request.words = Words(std::move(options), std::move(words));
  return request;
}

// A text typed on the command line (UTF-8) as the Windows-1252 bytes the server keeps.
std::string bytesOf(const std::string& utf8, const char* what) {
  std::string bytes;
  // Fails when fromUtf8 cannot map a character to the stored bytes; `what` starts the message, as
  // in "The name holds a character that cannot be stored".
  if (!text::fromUtf8(utf8, bytes)) throw std::runtime_error(std::string(what) + " holds a character that cannot be stored");
  return bytes;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!app::readWholeFile(path, bytes, &error)) throw std::runtime_error("cannot read " + path + (error.empty() ? "" : ": " + error));
  return bytes;
}

// The value of a numeric serving option within its range; `fallback` when it is not given.
unsigned numberOption(Words& words, const char* name, unsigned low, unsigned high, unsigned fallback) {
  std::optional<std::string> text = words.option(name);
  if (!text) return fallback;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The text must be digits only and within [low, high]; an empty text, a sign or an overflow all
  // give the same error, such as "--threads needs a number from 2 to 1024".
  if (ec != std::errc() || end != text->data() + text->size() || text->empty() || value < low || value > high) {
    std::string message = name;
    message += " needs a number from ";
    message += std::to_string(low);
    message += " to ";
    message += std::to_string(high);
    throw UsageError{message};
  }
  return value;
}

// The count of workers serving asks for, without taking the option (serve reads it again).
size_t threadsOption(const Words& words) {
  // A text that does not parse falls back to the default here; the range check and its usage error
  // come later, in serve.
  HttpLimits limits;
  size_t threads = limits.threads;
  if (std::optional<std::string> text = words.peek("--threads")) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec == std::errc() && end == text->data() + text->size() && value >= 1) threads = value;
  }
  return threads;
}

int serve(Database& db, Words& words, std::ostream& out, std::ostream& err, const ServerCliOptions& options) {
  std::string listen = words.option("--listen").value_or("127.0.0.1:8080");
  std::optional<std::string> idleText = words.option("--idle-minutes");
  HttpLimits limits;
  limits.threads = numberOption(words, "--threads", 2, 1024, static_cast<unsigned>(limits.threads));
  limits.connectionsPerAddress = numberOption(words, "--connections-per-address", 1, 1024,
                                              static_cast<unsigned>(limits.connectionsPerAddress));
  // The option is in seconds and the limit in milliseconds: the default 60000 ms is offered as 60,
  // and a given 90 becomes 90000.
  limits.requestMs = numberOption(words, "--request-seconds", 1, 3600, limits.requestMs / 1000) * 1000u;
  if (std::optional<std::string> proxy = words.option("--trusted-proxy")) {
    in6_addr parsed{};
    // in6_addr is large enough for either form, so one buffer serves both attempts.
    if (inet_pton(AF_INET, proxy->c_str(), &parsed) != 1 && inet_pton(AF_INET6, proxy->c_str(), &parsed) != 1)
      throw UsageError{"--trusted-proxy needs an IP address, got " + *proxy};
    limits.trustedProxy = *proxy;
  }
  // Every serving option has been taken by now, so anything left is something serving does not
  // use.
  words.expectEnd();
  // rfind takes the last colon, so a host holding colons keeps them: "::1:8080" gives host "::1"
  // and port 8080, while colon > 0 refuses an empty host such as ":8080".
  size_t colon = listen.rfind(':');
  // -1 marks a port that did not parse, which the range check below turns into the usage error.
  int port = -1;
  if (colon != std::string::npos && colon > 0) {
    std::string_view digits(listen.data() + colon + 1, listen.size() - colon - 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) port = -1;
  }
  if (port < 0 || port > 65535) throw UsageError{"--listen needs HOST:PORT, got " + listen};
  std::string host = listen.substr(0, colon);
  uint32_t idleMs = SessionTable::kDefaultIdleMs;
  if (idleText) {
    unsigned minutes = 0;
    auto [end, ec] = std::from_chars(idleText->data(), idleText->data() + idleText->size(), minutes);
    // At most 1440 minutes, so idleMs is at most 86,400,000 and fits in uint32_t.
    if (ec != std::errc() || end != idleText->data() + idleText->size() || minutes == 0 || minutes > 24 * 60)
      throw UsageError{"--idle-minutes needs a number of minutes from 1 to 1440"};
    idleMs = minutes * 60u * 1000u;
  }

  // A clock from the caller replaces the steady clock; the session table and the front share the
  // same one.
  platform::Clock& clock = options.clock ? *options.clock : platform::steadyClock();
  SessionTable sessions(db, clock, idleMs);
  MessageHandler handler(db, sessions);
  limits.clock = &clock;
  HttpFront front(handler, limits);
  std::string error;
  if (!front.bind(host, port, error)) {
    err << "tovrik-server: " << error << "\n";
    return 1;
  }
  // With a stop hook, serve stops the front and returns 0 once the hook returns; without one the
  // thread sleeps forever while the front serves.
  if (options.waitForStop) {
    front.start();
    out << "listening on " << host << ":" << front.port() << std::endl;
    options.waitForStop();
    front.stop();
    return 0;
  }
  front.start();
  out << "listening on " << host << ":" << front.port() << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

int addUser(Database& db, Words& words, std::istream& in, std::ostream& out, const ServerCliOptions& options) {
  // The name is converted first, so a name that cannot be stored fails before stdin is read.
  std::string name = bytesOf(words.take("NAME"), "The user name");
  words.expectEnd();
  if (name.empty()) throw std::runtime_error("the user name is empty");
  std::string password;
  std::getline(in, password);
  // Only the first line of stdin is the password; a CR left by a CRLF line end is dropped so it is
  // not hashed with it.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) throw std::runtime_error("no password on stdin");
  password = bytesOf(password, "The password");
  std::string hashed;
  // options.hashCost sets the cost of the new hash.
  if (!PasswordHasher(options.hashCost).hash(password, hashed)) throw std::runtime_error("the password could not be hashed");
  std::string error;
  if (!db.addUser(name, hashed, error)) throw std::runtime_error("cannot add user: " + error);
  out << "added user " << text::toUtf8(name) << "\n";
  return 0;
}

int addSave(Database& db, Words& words, std::ostream& out) {
  std::optional<std::string> name = words.option("--name");
  std::optional<std::string> description = words.option("--description");
  std::optional<std::string> region = words.option("--region");
  std::optional<std::string> date = words.option("--date");
  std::string path = words.take("FILE");
  words.expectEnd();
  // Every option is taken before any check, so expectEnd reports an unknown extra even when --name
  // is missing.
  if (!name) throw UsageError{"add-save needs --name"};
  if (region && *region != "us" && *region != "uk" && *region != "jap")
    throw UsageError{"--region must be us, uk or jap"};
  NewSave save;
  // A given date passes through normaliseDate; without one the save is dated by utcNow().
  if (date) {
    if (!normaliseDate(*date, save.date)) throw UsageError{"--date needs YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS"};
  } else {
    save.date = utcNow();
  }
  save.file = readFile(path);
  SaveFileInfo info;
  std::string error;
  // The file's header supplies the title, and its comment serves as the description when
  // --description is absent.
  if (!readSaveFileHeader(save.file, info, error)) throw std::runtime_error(path + ": " + error);
  save.title = info.title;
  save.name = bytesOf(*name, "The name");
  if (save.name.empty()) throw std::runtime_error("the save name is empty");
  save.description = withCrLf(description ? bytesOf(*description, "The description") : info.comment);
  save.region = region.value_or("");
  // addSave returns 0 on failure, with `error` set, and otherwise the new save's id.
  int64_t id = db.addSave(save, error);
  if (id == 0) throw std::runtime_error("cannot add save: " + error);
  out << "added save " << id << " for " << text::toUtf8(save.title) << "\n";
  return 0;
}

enum class Image { Firmware, CheatList };

int setImage(Database& db, Words& words, std::ostream& out, Image image) {
  const bool firmware = image == Image::Firmware;
  std::string path = words.take("FILE");
  std::string date = bytesOf(words.take("DATE"), "The date");
  words.expectEnd();
  if (date.empty()) throw UsageError{"the DATE is empty"};
  std::vector<uint8_t> raw = readFile(path);
  std::vector<uint8_t> sent;
  std::string error;
  // Firmware is stored both as read and as the stream firmwareStream makes from it; a cheat list
  // is only checked, and its sent form is the file itself.
  if (firmware) {
    if (!firmwareStream(raw, sent, error)) throw std::runtime_error(path + ": " + error);
  } else {
    if (!checkCheatList(raw, error)) throw std::runtime_error(path + ": " + error);
    sent = raw;
  }
  // Each kind is stored under its one fixed image id.
  int id = firmware ? kFirmwareImageId : kCheatListImageId;
  if (!db.setImage(id, firmware ? "Firmware" : "Cheat list", date, raw, sent, error))
    throw std::runtime_error("cannot store the image: " + error);
  out << (firmware ? "set firmware" : "set cheat list") << " (image " << id << ", " << sent.size()
      << " bytes sent) dated " << text::toUtf8(date) << "\n";
  return 0;
}

int list(Database& db, Words& words, std::ostream& out) {
  words.expectEnd();
  // Tab-separated lines, one per user, image, save and cheat list, with texts turned back into
  // UTF-8 and an empty region shown as "-".
  for (const std::string& name : db.userNames()) out << "user\t" << text::toUtf8(name) << "\n";
  for (const ImageInfo& image : db.images())
    out << "image\t" << image.id << "\t" << text::toUtf8(image.name) << "\t" << text::toUtf8(image.date) << "\t"
        << image.rawSize << "\n";
  for (const SaveSummary& save : db.findSaves({}))
    out << "save\t" << save.id << "\t" << text::toUtf8(save.title) << "\t" << text::toUtf8(save.name) << "\t"
        << (save.region.empty() ? "-" : save.region) << "\t" << save.date << "\t" << save.size << "\n";
  for (const CheatListSummary& cheats : db.findCheatLists({}))
    out << "cheats\t" << cheats.id << "\t" << text::toUtf8(cheats.title) << "\t"
        << (cheats.region.empty() ? "-" : cheats.region) << "\t" << cheats.date << "\n";
  return 0;
}

// Whether both storages hold the same of everything migrate copies; `what` names the first
// difference.
bool sameContents(Database& from, Database& to, std::string& what) {
  // Each check uses the comma operator to set `what` and return false in one statement.
  if (from.users() != to.users()) return what = "the users", false;
  const std::vector<ImageInfo> images = from.images();
  // Counts are compared first, since the loops below walk only the source's ids and would not see
  // extra rows in the target.
  if (images.size() != to.images().size()) return what = "the count of images", false;
  for (const ImageInfo& image : images) {
    std::vector<uint8_t> a, b, c, d;
    if (!from.imageRaw(image.id, a) || !to.imageRaw(image.id, b) || a != b || !from.imageSent(image.id, c) ||
        !to.imageSent(image.id, d) || c != d)
      return what = "image " + std::to_string(image.id), false;
  }
  const std::vector<SaveSummary> saves = from.findSaves({});
  if (saves.size() != to.findSaves({}).size()) return what = "the count of saves", false;
  for (const SaveSummary& summary : saves) {
    NewSave a, b;
    if (!from.saveRecord(summary.id, a) || !to.saveRecord(summary.id, b) || a.title != b.title || a.name != b.name ||
        a.description != b.description || a.region != b.region || a.date != b.date || a.platform != b.platform ||
        a.language != b.language || a.submittedBy != b.submittedBy || a.file != b.file)
      return what = "save " + std::to_string(summary.id), false;
  }
  const std::vector<CheatListSummary> lists = from.findCheatLists({});
  if (lists.size() != to.findCheatLists({}).size()) return what = "the count of cheat lists", false;
  for (const CheatListSummary& summary : lists) {
    CheatListSummary a, b;
    std::string documentA, documentB;
    if (!from.cheatListDocument(summary.id, a, documentA) || !to.cheatListDocument(summary.id, b, documentB) ||
        documentA != documentB || a.title != b.title || a.region != b.region || a.platform != b.platform ||
        a.comments != b.comments || a.language != b.language || a.date != b.date ||
        from.cheatListSubmitter(summary.id) != to.cheatListSubmitter(summary.id))
      return what = "cheat list " + std::to_string(summary.id), false;
  }
  return true;
}

// Copies an SQLite database into an empty PostgreSQL one, keeping the ids of saves and cheat
// lists; the sessions stay behind (everyone signs in again).
int migrate(Words& words, std::ostream& out) {
  std::optional<std::string> from = words.option("--from");
  std::optional<std::string> to = words.option("--to");
  words.expectEnd();
  if (!from || !to) throw UsageError{"migrate needs --from FILE and --to postgresql://..."};
  // The direction is fixed: isPostgres must be false for the source and true for the target.
  if (Database::isPostgres(*from)) throw UsageError{"--from needs an SQLite file"};
  if (!Database::isPostgres(*to)) throw UsageError{"--to needs a PostgreSQL connection string"};
  if (!std::filesystem::is_regular_file(*from)) throw std::runtime_error("no database file " + *from);
  std::string error;
  std::unique_ptr<Database> source = Database::open(*from, error);
  if (!source) throw std::runtime_error(error);
  std::unique_ptr<Database> target = Database::open(*to, error);
  if (!target) throw std::runtime_error(error);
  if (!target->empty()) throw std::runtime_error("the target database holds data already; migrate copies only into an empty one");

  const auto users = source->users();
  // Users are copied with their stored hashes, so each password keeps working without being hashed
  // again.
  for (const auto& [name, hash] : users)
    if (!target->addUser(name, hash, error)) throw std::runtime_error("cannot copy user " + text::toUtf8(name) + ": " + error);
  const std::vector<ImageInfo> images = source->images();
  for (const ImageInfo& image : images) {
    std::vector<uint8_t> raw, sent;
    if (!source->imageRaw(image.id, raw) || !source->imageSent(image.id, sent) ||
        !target->setImage(image.id, image.name, image.date, raw, sent, error))
      throw std::runtime_error("cannot copy image " + std::to_string(image.id) + ": " + error);
  }
  const std::vector<SaveSummary> saves = source->findSaves({});
  for (const SaveSummary& summary : saves) {
    NewSave save;
    if (!source->saveRecord(summary.id, save)) throw std::runtime_error("cannot read save " + std::to_string(summary.id));
    // keptId asks the target for the source's id; any other returned id, including 0 on failure,
    // stops the migration.
    save.keptId = summary.id;
    if (target->addSave(save, error) != summary.id)
      throw std::runtime_error("cannot copy save " + std::to_string(summary.id) + ": " + error);
  }
  const std::vector<CheatListSummary> lists = source->findCheatLists({});
  for (const CheatListSummary& summary : lists) {
    CheatListSummary read;
    NewCheatList list;
    if (!source->cheatListDocument(summary.id, read, list.document))
      throw std::runtime_error("cannot read cheat list " + std::to_string(summary.id));
    list.title = read.title;
    list.region = read.region;
    list.platform = read.platform;
    list.comments = read.comments;
    list.language = read.language;
    list.date = read.date;
    // The submitter comes from its own call on the source, not from the summary read above.
    list.submittedBy = source->cheatListSubmitter(summary.id);
    list.keptId = summary.id;
    if (target->addCheatList(list, error) != summary.id)
      throw std::runtime_error("cannot copy cheat list " + std::to_string(summary.id) + ": " + error);
  }
  std::string difference;
  // Everything is read back from both sides and compared, so a copy that changed anything fails
  // with the first difference named.
  if (!sameContents(*source, *target, difference))
    throw std::runtime_error("the copy differs from the original in " + difference);
  out << "copied " << users.size() << " users, " << saves.size() << " saves, " << lists.size() << " cheat lists and "
      << images.size() << " images; every count and file checked\n";
  return 0;
}

}  // namespace

int runServerCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const ServerCliOptions& options) {
  try {
    Request request = readCommandLine(args);
    if (request.help) {
      out << kUsage;
      return 0;
    }
    if (request.version) {
      out << "tovrik-server " << TOVRIK_VERSION << "\n";
      return 0;
    }
    Words& words = request.words;
    // migrate returns before any configuration file or --db is read; it opens both its databases
    // itself.
    if (request.command == "migrate") return migrate(words, out);
    std::optional<std::string> config = words.option("--config");
    // An explicit --config must be readable, while the default path is read only when it exists;
    // only serving keeps the file's serving options.
    if (config || std::filesystem::exists(options.configPath)) {
      std::string error;
      if (!words.fillFrom(config.value_or(options.configPath), request.command.empty(), error)) {
        err << "tovrik-server: " << error << "\n";
        return 1;
      }
    }
    std::optional<std::string> dbPath = words.option("--db");
    if (!dbPath) throw UsageError{"--db FILE is needed"};
    std::string error;
    // The pool of a PostgreSQL storage has a connection for every worker.
    const size_t connections = request.command.empty() ? threadsOption(words) : 2;
    std::unique_ptr<Database> db = Database::open(*dbPath, error, connections);
    if (!db) {
      err << "tovrik-server: " << error << "\n";
      return 1;
    }
    const std::string& command = request.command;
    if (command.empty()) return serve(*db, words, out, err, options);
    if (command == "add-user") return addUser(*db, words, in, out, options);
    if (command == "add-save") return addSave(*db, words, out);
    if (command == "set-firmware") return setImage(*db, words, out, Image::Firmware);
    if (command == "set-cheats") return setImage(*db, words, out, Image::CheatList);
    // readCommandLine admitted only the known commands, so after the branches above the command is
    // list.
    return list(*db, words, out);
  } catch (const UsageError& e) {
    // A usage error prints its message followed by the full usage and exits 2; any other exception
    // prints its message alone and exits 1.
    err << "tovrik-server: " << e.message << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    err << "tovrik-server: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tovrik::server
