// tovrik-cli cheats export FILE [--counts one|two]
//   Prints the cheat database held in the image FILE as JSON on stdout:
//   {"games":[{"name":"…","cheats":[{"name":"…","codes":["0200A0FF0012",…]}]}]}
//   Names are converted from Windows-1252 to UTF-8, codes are their 12-character code text.
//   A database that does not read to its exact end with these counts is refused (status 1),
//   naming the width it does read with.
// tovrik-cli cheats import JSON OUT [--counts one|two]
//   The reverse: writes the database of the JSON file as an image to OUT, replacing it
//   atomically. A name Windows-1252 cannot hold, an empty game name or a code that is not 12
//   hexadecimal digits is an error naming its game or cheat, and OUT is left untouched. Names
//   longer than the image keeps are cut, each named in a warning on stderr.
// Counts are two bytes (the PC file and the web cache) unless --counts one (the cartridge copy).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/atomic_file.h"
#include "cheats/cheat_image.h"
#include "cheats/cheat_row.h"
#include "cli/cli.h"
#include "cli/library_paths.h"
#include "cli/command_tree.h"
#include "platform/com/windows1252.h"

namespace tovrik::cli {
namespace {

using cheats::CheatImage;
using cheats::CheatImageCheat;
using cheats::CheatImageCode;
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

int runExport(Context& ctx, Arguments& args, CountWidth width) {
  const std::string file = args.take("FILE");
  args.expectEnd();

  std::vector<uint8_t> image;
  std::string error;
  if (!app::readWholeFile(file, image, &error, CheatImage::kBufferLimit)) {
    return ctx.fail("cannot read " + file + (error.empty() ? "" : ": " + error));
  }
  if (image.empty()) return ctx.fail(file + " is empty: not a cheat image");
  if (!CheatImage::verify(image)) return ctx.fail(file + " is not a cheat image or is damaged (CRC mismatch)");
  std::vector<uint8_t> body;
  if (!CheatImage::unpack(image, body, &error)) {
    return ctx.fail(file + " cannot be unpacked" + (error.empty() ? "" : ": " + error));
  }

  std::vector<CheatImageGame> records;
  if (!CheatImage::parse(body, width, records, &error)) return ctx.fail(notExactMessage(file, body, width, error));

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

  std::string error;
  // The names the image cuts to its limits.
  std::vector<std::string> cuts;

 private:
  void noteCut(const std::string& label, const std::string& bytes, size_t limit) {
    if (bytes.size() <= limit) return;
    cuts.push_back(label + ": the name is cut to " + std::to_string(limit) + " bytes, " +
                   quoted(text::toUtf8(bytes.substr(0, limit))));
  }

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

int runImport(Context& ctx, Arguments& args, CountWidth width) {
  const std::string input = args.take("JSON");
  const std::string output = args.take("OUT");
  args.expectEnd();
  if (!outFileUsable(ctx, output)) return kExitFailure;

  std::vector<uint8_t> bytes;
  std::string error;
  if (!app::readWholeFile(input, bytes, &error)) {
    return ctx.fail("cannot read " + input + (error.empty() ? "" : ": " + error));
  }
  Json document;
  try {
    document = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    return ctx.fail(input + " is not valid JSON: " + e.what());
  }
  std::vector<CheatImageGame> games;
  RecordReader reader;
  if (!reader.read(document, width, games)) return ctx.fail(input + ": " + reader.error);

  std::vector<uint8_t> image;
  if (!CheatImage::build(games, width, image, &error)) {
    return ctx.fail("cannot build the cheat image" + (error.empty() ? "" : ": " + error));
  }
  if (!app::writeFileAtomically(output, image, &error)) {
    return ctx.fail("cannot write " + output + (error.empty() ? "" : ": " + error));
  }
  for (const std::string& cut : reader.cuts) ctx.warn(input + ": " + cut);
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

const CommandRegistration kCheats(CommandSpec{
    {"cheats"},
    "export|import ...",
    "cheat images as JSON, and JSON as cheat images",
    "Cheat images (the PC database, the web cache, the cartridge's copy) as JSON, and back.\n" +
        std::string(kJsonFormat),
    {{"--counts", "one|two"}}});

const CommandRegistration kExport(CommandSpec{
    {"cheats", "export"},
    "FILE [--counts one|two]",
    "print the cheat database in an image as JSON",
    "Prints the cheat database held in the image FILE as JSON on stdout, on one line.\n" +
        std::string(kJsonFormat) +
        "An image whose database does not read to its exact end with the counts given is refused, and\n"
        "the message names the count width it reads with, if any.\n"
        "Exit status: 0 printed; 1 FILE missing, empty, not a cheat image, damaged or not read to its\n"
        "end with these counts; 2 usage error.",
    {{"--counts", "one|two"}},
    false,
    [](Context& ctx, Arguments& args) { return runExport(ctx, args, takeCountWidth(args)); }});

const CommandRegistration kImport(CommandSpec{
    {"cheats", "import"},
    "JSON OUT [--counts one|two]",
    "write the cheat database of a JSON file as an image",
    "Writes the database of the JSON file as a cheat image to OUT, replaced atomically. A name\n"
    "Windows-1252 cannot hold, an empty game name, a code that is not 12 hexadecimal digits or more\n"
    "entries than the counts hold is an error naming its game or cheat, and OUT is left as it was.\n"
    "A name longer than the image keeps is cut, each one named in a warning on stderr.\n" +
        std::string(kJsonFormat) +
        "Exit status: 0 written; 1 refused or OUT not written; 2 usage error.",
    {{"--counts", "one|two"}},
    false,
    [](Context& ctx, Arguments& args) { return runImport(ctx, args, takeCountWidth(args)); }});

}  // namespace
}  // namespace tovrik::cli
