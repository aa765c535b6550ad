#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/atomic_file.h"
#include "app/crc16.h"
#include "cheats/cheat_image.h"
#include "cheats/lz77_codec.h"
#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

using cheats::CheatImage;
using cheats::CheatImageGame;
using cheats::CountWidth;

using Outcome = testing::CliOutcome;

Outcome run(const std::vector<std::string>& args) {
  return testing::runCliCapturing(args);
}

std::vector<uint8_t> imageOf(const std::vector<CheatImageGame>& games, CountWidth width) {
  std::vector<uint8_t> image;
  EXPECT_TRUE(CheatImage::build(games, width, image));
  return image;
}

// Names in Windows-1252: 0xE9 is e acute, 0x80 the euro sign, 0x81 a byte the code page leaves
// undefined (it travels as U+0081).
const std::vector<CheatImageGame> kGames = {
    {"Caf\xE9 \x80", {{"Lives", {{0x0200A0FF, 0x0012}, {0x03000000, 0xFFFF}}}, {"", {}}}},
    {"Odd\x81", {}},
};
const std::string kJson =
    "{\"games\":[{\"name\":\"Caf\xC3\xA9 \xE2\x82\xAC\",\"cheats\":[{\"name\":\"Lives\",\"codes\":[\"0200A0FF0012\","
    "\"03000000FFFF\"]},{\"name\":\"\",\"codes\":[]}]},{\"name\":\"Odd\xC2\x81\",\"cheats\":[]}]}\n";

class CheatsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    ASSERT_TRUE(app::writeFileAtomically(dir / name, bytes));
  }
  void write(const std::string& name, const std::string& text) const {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::vector<uint8_t> read(const std::string& name) const {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(app::readWholeFile(dir / name, bytes));
    return bytes;
  }

  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tovrik-cheats-cli-" +
                                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

void expectOneLineFailure(const Outcome& r, const std::string& mentions) {
  EXPECT_EQ(r.status, kExitFailure) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
}

TEST_F(CheatsCommand, ExportsAnImageAsJsonInUtf8) {
  for (const auto& [width, options] : {std::pair{CountWidth::TwoBytes, std::vector<std::string>{}},
                                       std::pair{CountWidth::TwoBytes, std::vector<std::string>{"--counts", "two"}},
                                       std::pair{CountWidth::OneByte, std::vector<std::string>{"--counts", "one"}}}) {
    write("db.fcd", imageOf(kGames, width));
    std::vector<std::string> args{"cheats", "export", path("db.fcd")};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, kJson);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CheatsCommand, ImportsJsonAsTheImageTheCodecBuilds) {
  write("db.json", kJson);
  for (const auto& [width, counts] : {std::pair{CountWidth::TwoBytes, "two"}, std::pair{CountWidth::OneByte, "one"}}) {
    const Outcome r = run({"cheats", "import", path("db.json"), path("out.fcd"), "--counts", counts});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read("out.fcd"), imageOf(kGames, width)) << counts;
  }
  const Outcome r = run({"cheats", "import", path("db.json"), path("default.fcd")});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(read("default.fcd"), imageOf(kGames, CountWidth::TwoBytes));
}

TEST_F(CheatsCommand, ReadsCodesInEitherCaseAndExportsThemInUpperCase) {
  write("db.json", std::string(R"({"games":[{"name":"G","cheats":[{"name":"C","codes":["0200a0ff00bc"]}]}]})"));
  ASSERT_EQ(run({"cheats", "import", path("db.json"), path("out.fcd")}).status, kExitOk);
  EXPECT_EQ(run({"cheats", "export", path("out.fcd")}).out,
            "{\"games\":[{\"name\":\"G\",\"cheats\":[{\"name\":\"C\",\"codes\":[\"0200A0FF00BC\"]}]}]}\n");
}

TEST_F(CheatsCommand, RefusesBadJsonNamingTheGameOrCheatAndLeavesTheOutputAlone) {
  struct Case {
    std::string json;
    std::string mentions;
  };
  std::string manyCheats = R"({"games":[{"name":"Big","cheats":[)";
  for (int i = 0; i < 256; ++i) manyCheats += std::string(i ? "," : "") + R"({"name":"c","codes":[]})";
  manyCheats += "]}]}";
  const Case cases[] = {
      {R"({"games":[{"name":"Ok"},{"name":"日本","cheats":[]}]})", "game \"日本\""},
      {R"({"games":[{"name":"G","cheats":[{"name":"\u0100","codes":[]}]}]})", "cheat \"Ā\" of game \"G\""},
      {R"({"games":[{"name":"Ok"},{"name":"","cheats":[]}]})", "game 2"},
      {R"({"games":[{"name":"G","cheats":[{"name":"Lives","codes":["12345"]}]}]})",
       "cheat \"Lives\" of game \"G\": code \"12345\" is not 12 hexadecimal digits"},
      {R"({"games":[{"name":"G","cheats":[{"name":"Lives","codes":["0200A0FF00G2"]}]}]})", "\"0200A0FF00G2\""},
      {R"({"games":[{"name":"G","cheats":[{"name":"Lives","codes":["0200A0FF00122"]}]}]})", "cheat \"Lives\""},
      {R"({"games":[{"name":"G","cheats":[{"name":"Lives","codes":[12]}]}]})", "cheat \"Lives\""},
      {R"({"games":[{"name":"A\u0000B"}]})", "NUL"},
      {R"({"games":[{"cheats":[]}]})", "game 1"},
      {R"({"games":[{"name":"G","cheats":{}}]})", "game \"G\""},
      {R"({"games":{}})", "\"games\""},
      {R"([1,2])", "\"games\""},
      {R"({"games":[)", "not valid JSON"},
      {"", "not valid JSON"},
      {manyCheats, "game \"Big\": 256 cheats"},
  };
  for (const Case& c : cases) {
    write("bad.json", c.json);
    write("out.fcd", std::string("old contents"));
    const Outcome r = run({"cheats", "import", path("bad.json"), path("out.fcd"), "--counts", "one"});
    expectOneLineFailure(r, c.mentions);
    const std::vector<uint8_t> kept = read("out.fcd");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents") << c.json;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);  // no temporary file left
}

TEST_F(CheatsCommand, TwoByteCountsTakeMoreThan255Cheats) {
  std::string json = R"({"games":[{"name":"Big","cheats":[)";
  for (int i = 0; i < 300; ++i) json += std::string(i ? "," : "") + R"({"name":"c","codes":["020000000001"]})";
  json += "]}]}";
  write("big.json", json);
  EXPECT_EQ(run({"cheats", "import", path("big.json"), path("out.fcd")}).status, kExitOk);
  const Outcome r = run({"cheats", "export", path("out.fcd")});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, json + "\n");  // the input is already in the form export prints
}

TEST_F(CheatsCommand, RefusesAMissingEmptyOrDamagedImage) {
  write("empty.fcd", std::vector<uint8_t>{});
  std::vector<uint8_t> damaged = imageOf(kGames, CountWidth::TwoBytes);
  damaged[20] ^= 0x40;
  write("damaged.fcd", damaged);
  write("short.fcd", std::vector<uint8_t>{1, 2, 3});
  for (const std::string name : {"missing.fcd", "empty.fcd", "damaged.fcd", "short.fcd"}) {
    expectOneLineFailure(run({"cheats", "export", path(name)}), name);
  }
  expectOneLineFailure(run({"cheats", "import", path("missing.json"), path("out.fcd")}), "missing.json");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.fcd"));
}

TEST_F(CheatsCommand, MisusedArgumentsAreUsageErrors) {
  write("db.fcd", imageOf(kGames, CountWidth::TwoBytes));
  const std::vector<std::vector<std::string>> cases = {
      {"cheats"},
      {"cheats", "list", path("db.fcd")},
      {"cheats", "export"},
      {"cheats", "export", path("db.fcd"), "extra"},
      {"cheats", "export", path("db.fcd"), "--counts", "three"},
      {"cheats", "export", path("db.fcd"), "--counts"},
      {"cheats", "import", path("db.json")},
  };
  for (const auto& args : cases) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, kExitUsage) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: tovrik-cli cheats"), std::string::npos) << r.err;
  }
}

TEST_F(CheatsCommand, ExportRefusesAnImageReadWithTheWrongCountsNamingTheOneThatFits) {
  struct Case {
    CountWidth stored;
    std::vector<std::string> options;
    const char* mentions;
  };
  const Case cases[] = {
      {CountWidth::OneByte, {}, "use --counts one"},
      {CountWidth::OneByte, {"--counts", "two"}, "use --counts one"},
      {CountWidth::TwoBytes, {"--counts", "one"}, "use --counts two"},
  };
  for (const Case& c : cases) {
    write("db.fcd", imageOf(kGames, c.stored));
    std::vector<std::string> args{"cheats", "export", path("db.fcd")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    expectOneLineFailure(run(args), c.mentions);
  }
}

TEST_F(CheatsCommand, ExportRefusesABodyThatReadsWithNeitherCountWidth) {
  // The body of a two-game image with its end mark cut away, in an image of its own.
  std::vector<uint8_t> body;
  ASSERT_TRUE(CheatImage::unpack(imageOf(kGames, CountWidth::TwoBytes), body));
  body.resize(body.size() - 4);
  std::vector<uint8_t> payload;
  ASSERT_TRUE(cheats::Lz77Codec::compress(body, payload));
  std::vector<uint8_t> image(CheatImage::kHeaderBytes, 0);
  const auto putWord = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  putWord(0, static_cast<uint32_t>(payload.size()));
  putWord(4, static_cast<uint32_t>(body.size()));
  putWord(8, app::crc16(payload));
  image.insert(image.end(), payload.begin(), payload.end());
  ASSERT_TRUE(CheatImage::verify(image));
  write("cut.fcd", image);
  expectOneLineFailure(run({"cheats", "export", path("cut.fcd")}), "end mark");
  expectOneLineFailure(run({"cheats", "export", path("cut.fcd")}), "does not read with one-byte counts either");
}

}  // namespace
}  // namespace tovrik::cli
