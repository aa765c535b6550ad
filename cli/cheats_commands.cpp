// tovrik-cli cheats export IMAGE [--counts one|two] [--format json|mgba|libretro|text]
//                           [--game NAME] [--out DIR]
//   Prints the cheat database held in the image as JSON on stdout:
//   {"games":[{"name":"…","cheats":[{"name":"…","codes":["0200A0FF0012",…]}]}]}
//   Names are converted from Windows-1252 to UTF-8, codes are their 12-character code text.
//   A database that does not read to its exact end with these counts is refused (status 1),
//   naming the width it does read with. The emulators' formats and the code list write one file
//   per game into DIR, or print the one game of --game.
// tovrik-cli cheats import FILE... OUT [--counts one|two] [--game NAME]
//   The reverse: writes the games of the files (JSON, an emulator's cheat file or a code list,
//   found by their content) as an image to OUT, replacing it atomically. In JSON a name
//   Windows-1252 cannot hold, an empty game name or a code that is not 12 hexadecimal digits is
//   an error naming its game or cheat, and OUT is left untouched. Names longer than the image
//   keeps are cut, each named in a warning on stderr.
// tovrik-cli cheats add FILE... [--game NAME]
//   Merges the games of the files (and of cheat images) into the PC database of the data root.
// Counts are two bytes (the PC file and the web cache) unless --counts one (the cartridge copy).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/atomic_file.h"
#include "app/data_folders.h"
#include "cheats/cheat_addition.h"
#include "cheats/cheat_database.h"
#include "cheats/cheat_file_formats.h"
#include "cheats/cheat_files.h"
#include "cheats/cheat_image.h"
#include "cheats/cheat_row.h"
#include "cheats/cheat_text.h"
#include "cli/cli.h"
#include "cli/library_paths.h"
#include "cli/command_tree.h"
#include "platform/com/windows1252.h"

namespace tovrik::cli {
namespace {

using cheats::CheatImage;
using cheats::CheatImageCheat;
using cheats::CheatImageCode;
using cheats::CheatFileFormat;
using cheats::CheatFileNotes;
using cheats::CheatImageGame;
using cheats::CountWidth;
using Json = nlohmann::ordered_json;

CountWidth takeCountWidth(Arguments& args) {
  const auto counts = args.takeOption("--counts");
  if (!counts || *counts == "two") return CountWidth::TwoBytes;
  if (*counts == "one") return CountWidth::OneByte;
  throw UsageError("--counts must be one or two, not '" + *counts + "'");
}

// A text quoted for a one-line message, whatever characters it holds.
std::string quoted(const std::string& utf8) {
  return Json(utf8).dump(-1, ' ', false, Json::error_handler_t::replace);
}

const char* widthName(CountWidth width) { return width == CountWidth::OneByte ? "one-byte" : "two-byte"; }

// Why the body does not read as a database with counts of `width`, and which width it reads
// with exactly, if any: a cartridge copy (one-byte counts) given as a PC file is the usual case.
std::string notExactMessage(const std::string& file, const std::vector<uint8_t>& body, CountWidth width,
                            const std::string& error) {
  std::string message = file;
  message += " does not read as a cheat database with ";
  message += widthName(width);
  message += " counts (";
  message += text::toUtf8(error);
  message += "); ";
  const CountWidth other = width == CountWidth::OneByte ? CountWidth::TwoBytes : CountWidth::OneByte;
  std::vector<CheatImageGame> games;
  if (CheatImage::parse(body, other, games)) {
    message += "it reads exactly with ";
    message += widthName(other);
    message += " counts: use --counts ";
    message += other == CountWidth::OneByte ? "one" : "two";
  } else {
    message += "it does not read with ";
    message += widthName(other);
    message += " counts either";
  }
  return message;
}

// The games of the image FILE, read to its exact end with counts of `width`; false after the
// message when it is not.
bool readImage(Context& ctx, const std::string& file, std::span<const uint8_t> image, CountWidth width,
               std::vector<CheatImageGame>& records) {
  std::string error;
  if (image.empty()) return ctx.fail(file + " is empty: not a cheat image"), false;
  if (!CheatImage::verify(image)) return ctx.fail(file + " is not a cheat image or is damaged (CRC mismatch)"), false;
  std::vector<uint8_t> body;
  if (!CheatImage::unpack(image, body, &error)) {
    return ctx.fail(file + " cannot be unpacked" + (error.empty() ? "" : ": " + error)), false;
  }
  if (!CheatImage::parse(body, width, records, &error)) return ctx.fail(notExactMessage(file, body, width, error)), false;
  return true;
}

void printJson(Context& ctx, const std::vector<CheatImageGame>& records) {
  Json games = Json::array();
  for (const CheatImageGame& game : records) {
    Json cheatList = Json::array();
    for (const CheatImageCheat& cheat : game.cheats) {
      Json codes = Json::array();
      for (const CheatImageCode& code : cheat.codes) codes.push_back(cheats::codeText(code.address, code.value));
      cheatList.push_back(Json{{"name", text::toUtf8(cheat.name)}, {"codes", std::move(codes)}});
    }
    games.push_back(Json{{"name", text::toUtf8(game.name)}, {"cheats", std::move(cheatList)}});
  }
  ctx.out << Json{{"games", std::move(games)}}.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

CheatFileFormat takeFormat(Arguments& args, bool& json, std::string& word) {
  const auto format = args.takeOption("--format");
  word = format.value_or("json");
  json = !format || *format == "json";
  if (json) return CheatFileFormat::None;
  if (*format == "mgba") return CheatFileFormat::Mgba;
  if (*format == "libretro") return CheatFileFormat::Libretro;
  if (*format == "text") return CheatFileFormat::CodeList;
  throw UsageError("--format must be json, mgba, libretro or text, not '" + *format + "'");
}

// The game of --game in the image's games (by its sort key, as the lists find games).
bool pickGame(Context& ctx, const std::string& file, const std::string& nameUtf8, std::vector<CheatImageGame>& games) {
  std::string bytes;
  bool replaced = false;
  text::fromUtf8(nameUtf8, bytes, '?', replaced);
  const std::string key = cheats::sortKey(bytes);
  for (CheatImageGame& game : games) {
    if (!replaced && cheats::sortKey(game.name) == key) {
      CheatImageGame picked = std::move(game);
      games.assign(1, std::move(picked));
      return true;
    }
  }
  return ctx.fail("no game " + quoted(nameUtf8) + " in " + file), false;
}

// Whether a file of `format` can hold the game; not so for a game without cheats in an mGBA file
// or a code list, which would be empty and so read as no cheat file: such a game is skipped with
// a warning.
bool writableGame(Context& ctx, CheatFileFormat format, const CheatImageGame& game) {
  if (!game.cheats.empty() || format == CheatFileFormat::Libretro) return true;
  ctx.warn("game " + quoted(text::toUtf8(game.name)) + " has no cheats: no file written for it");
  return false;
}

// One file per game into `folder`; a name met twice in one export gets " (2)", " (3)"... An
// existing file is replaced only with --yes, as the program replaces a file only after asking.
int writeGameFiles(Context& ctx, const std::filesystem::path& folder, CheatFileFormat format,
                   const std::vector<CheatImageGame>& games) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return ctx.fail(folder.string() + " is not a folder");
  std::vector<std::string> taken;
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  for (const CheatImageGame& game : games) {
    if (!writableGame(ctx, format, game)) continue;
    const std::string extension(cheats::cheatFileExtension(format));
    std::string name = cheats::cheatFileName(game.name, format);
    const std::string stem = name.substr(0, name.size() - extension.size());
    for (int copy = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++copy) {
      name = stem + " (" + std::to_string(copy) + ")" + extension;
    }
    taken.push_back(name);
    const std::filesystem::path target = folder / name;
    if (!ctx.options.yes && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
      return ctx.fail(target.string() + " exists already: give --yes to replace it");
    }
    files.emplace_back(target, cheats::writeCheatFile(format, game));
  }
  for (const auto& [target, content] : files) {
    std::string error;
    const auto* data = reinterpret_cast<const uint8_t*>(content.data());
    if (!app::writeFileAtomically(target, std::span<const uint8_t>(data, content.size()), &error)) {
      return ctx.fail("cannot write " + target.string() + (error.empty() ? "" : ": " + error));
    }
  }
  return kExitOk;
}

int runExport(Context& ctx, Arguments& args) {
  const CountWidth width = takeCountWidth(args);
  bool json = true;
  std::string formatWord;
  const CheatFileFormat format = takeFormat(args, json, formatWord);
  const auto gameName = args.takeOption("--game");
  const auto out = args.takeOption("--out");
  const std::string file = args.take("IMAGE");
  args.expectEnd();
  if (json && out) throw UsageError("--out is for the formats that write one file per game, not json");
  if (!json && !out && !gameName) {
    throw UsageError("--format " + formatWord + " writes one file per game: give --out DIR, or --game NAME to print one game");
  }

  std::vector<uint8_t> image;
  std::string error;
  if (!app::readWholeFile(file, image, &error, CheatImage::kBufferLimit)) {
    return ctx.fail("cannot read " + file + (error.empty() ? "" : ": " + error));
  }
  std::vector<CheatImageGame> records;
  if (!readImage(ctx, file, image, width, records)) return kExitFailure;
  if (gameName && !pickGame(ctx, file, *gameName, records)) return kExitFailure;
  if (json) {
    printJson(ctx, records);
    return kExitOk;
  }
  if (out) return writeGameFiles(ctx, *out, format, records);
  if (writableGame(ctx, format, records.front())) ctx.out << cheats::writeCheatFile(format, records.front());
  return kExitOk;
}

// Reading the JSON document into records; the first fault found is kept in `error`.
class RecordReader {
 public:
  bool read(const Json& document, CountWidth width, std::vector<CheatImageGame>& games) {
    const size_t countLimit = width == CountWidth::OneByte ? 0xFF : 0xFFFF;
    if (!document.is_object() || !document.contains("games") || !document["games"].is_array()) {
      return fault("the document must be an object with a \"games\" array");
    }
    size_t gameNumber = 0;
    for (const Json& entry : document["games"]) {
      ++gameNumber;
      const std::string where = "game " + std::to_string(gameNumber);
      if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
        return fault(where + ": must be an object with a \"name\" string");
      }
      const std::string gameName = entry["name"].get<std::string>();
      const std::string gameLabel = "game " + quoted(gameName);
      CheatImageGame game;
      if (gameName.empty()) return fault(where + ": the name is empty (it would end the database)");
      if (!convertName(gameName, gameLabel, game.name)) return false;
      noteCut(gameLabel, game.name, CheatImage::kMaxGameNameBytes);
      if (entry.contains("cheats") && !entry["cheats"].is_array()) {
        return fault(gameLabel + ": \"cheats\" must be an array");
      }
      const Json cheatList = entry.value("cheats", Json::array());
      if (cheatList.size() > countLimit) {
        return fault(gameLabel + ": " + std::to_string(cheatList.size()) + " cheats, more than the counts hold (" +
                     std::to_string(countLimit) + ")");
      }
      for (const Json& cheatEntry : cheatList) {
        if (!cheatEntry.is_object() || !cheatEntry.contains("name") || !cheatEntry["name"].is_string()) {
          return fault(gameLabel + ": every cheat must be an object with a \"name\" string");
        }
        const std::string cheatName = cheatEntry["name"].get<std::string>();
        const std::string cheatLabel = "cheat " + quoted(cheatName) + " of " + gameLabel;
        CheatImageCheat cheat;
        if (!convertName(cheatName, cheatLabel, cheat.name)) return false;
        noteCut(cheatLabel, cheat.name, CheatImage::kMaxCheatNameBytes);
        if (cheatEntry.contains("codes") && !cheatEntry["codes"].is_array()) {
          return fault(cheatLabel + ": \"codes\" must be an array");
        }
        const Json codes = cheatEntry.value("codes", Json::array());
        if (codes.size() > countLimit) {
          return fault(cheatLabel + ": " + std::to_string(codes.size()) + " codes, more than the counts hold (" +
                       std::to_string(countLimit) + ")");
        }
        for (const Json& codeEntry : codes) {
          const std::string codeText = codeEntry.is_string() ? codeEntry.get<std::string>() : codeEntry.dump();
          if (!codeEntry.is_string() || !isCodeText(codeText)) {
            return fault(cheatLabel + ": code " + quoted(codeText) + " is not 12 hexadecimal digits");
          }
          CheatImageCode code;
          cheats::parseCodeText(codeText, code.address, code.value);
          cheat.codes.push_back(code);
        }
        game.cheats.push_back(std::move(cheat));
      }
      games.push_back(std::move(game));
    }
    return true;
  }

  explicit RecordReader(std::string input) : input_(std::move(input)) {}

  std::string error;
  // The names the image cuts to its limits.
  CheatFileNotes cuts;

 private:
  void noteCut(const std::string& label, const std::string& bytes, size_t limit) {
    cheats::noteCut(label, bytes, limit, input_, cuts);
  }

  std::string input_;

  bool fault(std::string message) {
    error = std::move(message);
    return false;
  }

  bool convertName(const std::string& utf8, const std::string& label, std::string& bytes) {
    if (!text::fromUtf8(utf8, bytes)) return fault(label + ": the name has a character that Windows-1252 cannot hold");
    if (bytes.find('\0') != std::string::npos) return fault(label + ": the name holds a NUL character");
    return true;
  }

  static bool isCodeText(std::string_view code) {
    if (code.size() != cheats::kCodeTextLength) return false;
    for (char c : code) {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) return false;
    }
    return true;
  }
};

// Whether bytes are meant as JSON: the first character that is not white space opens an object
// or an array (a byte-order mark before it is passed over).
bool looksLikeJson(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (bytes[first] == '{' || bytes[first] == '[');
}

// The games of the input files, for import and add. Every file is one of the formats, found by
// its content; `images` also takes cheat images (the PC database, the web cache). False after
// the message when a file is refused.
class GameReader {
 public:
  GameReader(Context& ctx, CountWidth width, std::optional<std::string> gameName, bool images)
      : ctx_(ctx), width_(width), gameName_(std::move(gameName)), images_(images) {}

  bool read(const std::string& file) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!app::readWholeFile(file, bytes, &error)) {
      return ctx_.fail("cannot read " + file + (error.empty() ? "" : ": " + error)), false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (images_ && bytes.size() > CheatImage::kHeaderBytes && CheatImage::verify(bytes)) return readImageFile(file, bytes);
    if (looksLikeJson(text)) return readJson(file, bytes, " is not valid JSON: ");
    CheatImageGame game;
    if (!cheats::readCheatBytes(text, file, gameName_, game, notes, error)) {
      // A file of no known format is taken for JSON, as import took every file before.
      std::string why;
      std::string cheatText;
      if (!images_ && cheats::cheatTextOf(text, file, cheatText, why) &&
          cheats::cheatFileFormat(cheatText) == CheatFileFormat::None) {
        return readJson(file, bytes, " is not a cheat file (mGBA, .cht or code list) and not valid JSON: ");
      }
      return ctx_.fail(error), false;
    }
    cheatsRead += game.cheats.size();
    games.push_back(std::move(game));
    return true;
  }

  std::vector<CheatImageGame> games;
  CheatFileNotes notes;
  size_t cheatsRead = 0;
  int jsonFiles = 0;
  int imageFiles = 0;

 private:
  bool readJson(const std::string& file, const std::vector<uint8_t>& bytes, std::string_view notJson) {
    Json document;
    try {
      document = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& e) {
      return ctx_.fail(file + std::string(notJson) + e.what()), false;
    }
    ++jsonFiles;
    RecordReader reader(file);
    std::vector<CheatImageGame> read;
    if (!reader.read(document, width_, read)) return ctx_.fail(file + ": " + reader.error), false;
    notes.lines.insert(notes.lines.end(), reader.cuts.lines.begin(), reader.cuts.lines.end());
    take(std::move(read));
    return true;
  }

  void take(std::vector<CheatImageGame> read) {
    for (CheatImageGame& game : read) {
      cheats::cutNames(game);
      cheatsRead += game.cheats.size();
      games.push_back(std::move(game));
    }
  }

  bool readImageFile(const std::string& file, const std::vector<uint8_t>& bytes) {
    ++imageFiles;
    std::vector<uint8_t> body;
    std::vector<CheatImageGame> read;
    std::string error;
    if (!CheatImage::unpack(bytes, body, &error) ||
        (!CheatImage::parse(body, CountWidth::TwoBytes, read, &error) &&
         !CheatImage::parse(body, CountWidth::OneByte, read, &error))) {
      return ctx_.fail(file + " does not read as a cheat database" + (error.empty() ? "" : ": " + error)), false;
    }
    take(std::move(read));
    return true;
  }

  Context& ctx_;
  CountWidth width_;
  std::optional<std::string> gameName_;
  bool images_;
};

// The files before OUT; `--game` only with one file that is not JSON.
std::optional<std::string> takeGameName(Arguments& args) {
  auto name = args.takeOption("--game");
  if (name && cheats::trimmed(*name).empty()) throw UsageError("--game needs a name");
  return name;
}

int runImport(Context& ctx, Arguments& args) {
  const CountWidth width = takeCountWidth(args);
  const auto gameName = takeGameName(args);
  std::vector<std::string> files{args.take("FILE"), args.take("OUT")};
  while (auto more = args.takeOptional()) files.push_back(*more);
  args.expectEnd();
  const std::string output = files.back();
  files.pop_back();
  if (gameName && files.size() != 1) throw UsageError("--game goes with one FILE only");
  if (!outFileUsable(ctx, output)) return kExitFailure;

  GameReader reader(ctx, width, gameName, false);
  for (const std::string& file : files) {
    if (!reader.read(file)) return kExitFailure;
  }
  if (gameName && reader.jsonFiles > 0) throw UsageError("--game is for a FILE that is not JSON");
  std::vector<CheatImageGame> games;
  if (files.size() == 1 && reader.jsonFiles == 1) {
    games = std::move(reader.games);  // one JSON file: its games as it orders them
  } else {
    for (CheatImageGame& game : reader.games) cheats::mergeGame(games, std::move(game));
    cheats::sortGames(games);
  }

  std::string error;
  std::vector<uint8_t> image;
  if (!CheatImage::build(games, width, image, &error)) {
    return ctx.fail("cannot build the cheat image" + (error.empty() ? "" : ": " + error));
  }
  if (!app::writeFileAtomically(output, image, &error)) {
    return ctx.fail("cannot write " + output + (error.empty() ? "" : ": " + error));
  }
  for (const std::string& note : reader.notes.lines) ctx.warn(note);
  return kExitOk;
}

// Reads the PC database into `list` (an empty one when there is none yet). False after the
// message when the file exists but does not read: nothing may be written over it then.
bool loadPcDatabase(Context& ctx, const std::filesystem::path& path, cheats::CheatDatabase& list) {
  std::error_code ec;
  list.loadRecords({}, true);
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
  std::vector<uint8_t> image;
  std::string error;
  if (!app::readWholeFile(path, image, &error, CheatImage::kBufferLimit)) {
    return ctx.fail("cannot read the PC database " + path.string() + (error.empty() ? "" : ": " + error)), false;
  }
  std::vector<uint8_t> body;
  if (image.empty() || !CheatImage::verify(image) || !CheatImage::unpack(image, body, &error) ||
      !list.loadBody(body, CountWidth::TwoBytes, true, &error)) {
    return ctx.fail("the PC database " + path.string() + " is damaged" + (error.empty() ? "" : ": " + error) +
                    "; nothing was added"),
           false;
  }
  return true;
}

std::string addedLine(const cheats::AddedGame& game) {
  return text::toUtf8(game.name) + ": " + std::to_string(game.cheats) + (game.cheats == 1 ? " cheat" : " cheats") +
         " added";
}

int runAdd(Context& ctx, Arguments& args) {
  const auto gameName = takeGameName(args);
  std::vector<std::string> files{args.take("FILE")};
  while (auto more = args.takeOptional()) files.push_back(*more);
  args.expectEnd();
  if (gameName && files.size() != 1) throw UsageError("--game goes with one FILE only");

  GameReader reader(ctx, CountWidth::TwoBytes, gameName, true);
  for (const std::string& file : files) {
    if (!reader.read(file)) return kExitFailure;
  }
  if (gameName && reader.jsonFiles + reader.imageFiles > 0) {
    throw UsageError("--game is for a FILE that is neither JSON nor a cheat image");
  }
  for (const std::string& note : reader.notes.lines) ctx.warn(note);
  if (reader.cheatsRead == 0) return ctx.fail("no cheat to add: the files hold none of this cartridge's codes");
  std::vector<CheatImageGame> games;
  for (CheatImageGame& game : reader.games) cheats::mergeGame(games, std::move(game));

  const std::filesystem::path path = app::systemPath(ctx.dataRoot(), cheats::kPcDatabaseFile);
  cheats::CheatDatabase pc(ctx.ui());
  if (!loadPcDatabase(ctx, path, pc)) return kExitFailure;
  cheats::CheatAddition addition(pc, games, ctx.ui());
  const std::vector<cheats::AddedGame> added = addition.apply({.addPlaceholders = true, .cartridgeLimits = false});
  if (addition.cheatsToAdd() > 0) {
    std::vector<uint8_t> image;
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!CheatImage::build(pc.toRecords(), CountWidth::TwoBytes, image, &error) ||
        !app::writeFileAtomically(path, image, &error)) {
      return ctx.fail("cannot write the PC database " + path.string() + (error.empty() ? "" : ": " + error));
    }
  }
  for (const cheats::AddedGame& game : added) ctx.out << addedLine(game) << '\n';
  return kExitOk;
}

constexpr const char* kJsonFormat =
    "The JSON is UTF-8 (the images hold Windows-1252):\n"
    "  {\"games\":[{\"name\":\"Alpha Quest\",\n"
    "              \"cheats\":[{\"name\":\"Infinite Lives\",\"codes\":[\"0200123400FF\"]}]}]}\n"
    "Every game has a non-empty \"name\" and may have \"cheats\"; every cheat has a \"name\" (it may be\n"
    "empty) and may have \"codes\"; a code is 12 hexadecimal digits, the 8 of its address and the 4 of\n"
    "its value (export writes them in upper case, import takes either). A game name keeps at most 29\n"
    "bytes, a cheat name 28. Counts are two bytes (the PC file and the web cache, at most 65535\n"
    "cheats a game and codes a cheat) unless --counts one (the cartridge's copy, at most 255).\n";

// The emulators' files and the code list, with an example each.
constexpr const char* kFileFormats =
    "Cheat files of emulators and code lists (UTF-8, a byte-order mark and CR LF accepted) hold one\n"
    "game each; its name is --game NAME or the file's name without its extension and trailing\n"
    "bracketed tags (\"Moss Knight (USA, Europe).cht\" is Moss Knight). The format is found by the\n"
    "content, not the name. A code is 12 hexadecimal digits, \"XXXXXXXX YYYY\" or in a row.\n"
    "  mGBA cheats file (.cheats): a line \"# NAME\" starts a cheat, its codes follow one a line;\n"
    "    \"!disabled\" before it is read past, other \"!\" lines are directives.\n"
    "      !disabled\n"
    "      # Infinite Lives\n"
    "      82001234 0063\n"
    "  libretro .cht: \"cheats = N\", then cheatI_desc, cheatI_code (codes joined by + or spaces)\n"
    "    and cheatI_enable for each index I.\n"
    "      cheats = 1\n"
    "      cheat0_desc = \"Infinite Lives\"\n"
    "      cheat0_code = \"82001234 0063+82001236 0063\"\n"
    "      cheat0_enable = false\n"
    "  code list (.txt): a cheat's name on its own line, its codes on the lines after it, a blank\n"
    "    line between cheats; lines starting with # are comments.\n"
    "      Infinite Lives\n"
    "      82001234 0063\n"
    "A cheat with a code of another shape (16 digits, \"XXXXXXXX YYYYYYYY\", other devices' codes),\n"
    "with a code that is not all hexadecimal digits (\"000X\"), or under a directive such as\n"
    "\"!GSAv1\" or \"!PARv3\" is left out, with one line on stderr naming the file, the cheat and the\n"
    "line. A character Windows-1252 cannot hold becomes '?', with a warning per name.\n";

const CommandRegistration kCheats(CommandSpec{
    {"cheats"},
    "export|import|add ...",
    "cheat images as JSON or emulator cheat files, and those files as images",
    "Cheat images (the PC database, the web cache, the cartridge's copy) as JSON or as the\n"
    "emulators' cheat files, and back; cheat files added to the PC database.\n" +
        std::string(kJsonFormat) + std::string(kFileFormats),
    {{"--counts", "one|two"}}});

const CommandRegistration kExport(CommandSpec{
    {"cheats", "export"},
    "IMAGE [--counts one|two] [--format json|mgba|libretro|text] [--game NAME] [--out DIR]",
    "print the cheat database in an image as JSON, or write it as cheat files",
    "Prints the cheat database held in the image as JSON on stdout, on one line (--format json,\n"
    "the default; --game NAME prints that game only). --format mgba, libretro or text writes one\n"
    "file per game into DIR, named after the game (NAME.cheats, NAME.cht, NAME.txt; a file there\n"
    "already is replaced only with --yes), or prints the one game of --game on stdout. Code lines\n"
    "are \"XXXXXXXX YYYY\" in upper case; both emulator formats mark every cheat off, so that only\n"
    "the cheats wanted are turned on in the emulator. Importing an export gives back the same games,\n"
    "cheats and codes.\n" +
        std::string(kJsonFormat) + std::string(kFileFormats) +
        "An image whose database does not read to its exact end with the counts given is refused, and\n"
        "the message names the count width it reads with, if any.\n"
        "Exit status: 0 printed or written; 1 IMAGE missing, empty, not a cheat image, damaged or not\n"
        "read to its end with these counts, no game NAME, or a file not written; 2 usage error.",
    {{"--counts", "one|two"}, {"--format", "json|mgba|libretro|text"}, {"--game", "NAME"}, {"--out", "DIR"}},
    false,
    runExport});

const CommandRegistration kImport(CommandSpec{
    {"cheats", "import"},
    "FILE... OUT [--counts one|two] [--game NAME]",
    "write the games of JSON or cheat files as an image",
    "Writes the games of the FILEs as a cheat image to OUT, replaced atomically. Each FILE is JSON or\n"
    "one of the cheat file formats below, found by its content. One JSON file gives its games in its\n"
    "order; otherwise the games of all FILEs are sorted as the PC database keeps them, and a game met\n"
    "twice is merged (its cheats appended, a cheat with the same name and codes not repeated).\n"
    "--game NAME names the game of one FILE that is not JSON. In JSON a name Windows-1252 cannot\n"
    "hold, an empty game name, a code that is not 12 hexadecimal digits or more entries than the\n"
    "counts hold is an error naming its game or cheat, and OUT is left as it was. A name longer than\n"
    "the image keeps is cut, each one named in a warning on stderr; nothing else is printed.\n" +
        std::string(kJsonFormat) + std::string(kFileFormats) +
        "A file over 16 MiB, a binary file, a FIFO or a device is refused.\n"
        "Exit status: 0 written; 1 refused or OUT not written; 2 usage error.",
    {{"--counts", "one|two"}, {"--game", "NAME"}},
    false,
    runImport});

const CommandRegistration kAdd(CommandSpec{
    {"cheats", "add"},
    "FILE... [--game NAME]",
    "add the games of cheat files to the PC database",
    "Adds the games of the FILEs (cheat files of the formats below, JSON, or cheat images such as\n"
    "another pccheats.fcd) to the PC database of the data root, made when missing, as copying cheats\n"
    "in the program merges them: into the game holding the same master code, else the game of the\n"
    "same name, else a new game. Cheats a game holds already (same name, same codes) are left out, so\n"
    "adding the same files again changes nothing. Prints one line per game, \"NAME: N cheats added\".\n" +
        std::string(kFileFormats) +
        "Exit status: 0 added (or nothing new to add); 1 a FILE refused, no FILE gives a cheat of\n"
        "ours, or the PC database damaged or not written (then nothing is written); 2 usage error.",
    {{"--game", "NAME"}},
    false,
    runAdd});

}  // namespace
}  // namespace tovrik::cli
