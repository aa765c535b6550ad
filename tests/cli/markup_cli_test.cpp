/*
 * Covers two CLI commands: expr, which evaluates its text and prints the value in decimal, and
 * xml, which reads a file and prints the text of each element found along a !-separated path. The
 * expr tests need no files. XmlCommandFiles gives each xml test its own temporary folder, removed
 * afterwards, into which write puts the input. Each run is judged on exit status, stdout and
 * stderr. The --fragment option decides whether a bare root element without a declaration is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

using Outcome = testing::CliOutcome;

// Passes only the words; no stdin text is given.
Outcome run(const std::vector<std::string>& args) {
  return testing::runCliCapturing(args);
}

TEST(ExprCommand, PrintsTheValueInDecimal) {
  struct Case {
    std::vector<std::string> words;
    const char* out;
  };
  // Values print as signed 32-bit: 0xfffffffd is 4294967293, and 4294967293 - 2^32 = -3.
  // (400-16)/2 is 384/2 = 192. --help is taken as text rather than a usage request, so it fails
  // with status one.
  const Case cases[] = {
      {{"2+3*4"}, "14\n"},
      {{"-5+2"}, "-3\n"},            // a leading '-' is part of the expression, not an option
      {{"0xfffffffd"}, "-3\n"},
      {{"(400-16)/2"}, "192\n"},
      {{"1", "+", "2"}, "3\n"},      // every word after "expr" is the text
      {{"--help"}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"expr"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Outcome r = run(args);
    if (!c.out) {
      EXPECT_EQ(r.status, kExitFailure) << c.words[0];
      continue;
    }
    EXPECT_EQ(r.status, kExitOk) << c.words[0];
    EXPECT_EQ(r.out, c.out) << c.words[0];
    EXPECT_EQ(r.err, "") << c.words[0];
  }
}

TEST(ExprCommand, ErrorTextGoesToStderrWithStatusOne) {
  struct Case {
    const char* text;
    const char* err;
  };
  // Each message is the evaluator's text plus a newline, and nothing else reaches stderr.
  const Case cases[] = {
      {"3%2", "bad chars in expression!\n"},
      {"(1+2)*(3+4)", "Cannot simplify expression\n"},
      {"1/0", "division by zero\n"},
      {"", "empty string\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run({"expr", c.text});
    EXPECT_EQ(r.status, kExitFailure) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
  }
}

TEST(ExprCommand, WithoutTextIsAUsageError) {
  const Outcome r = run({"expr"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.out, "");
  // Without text the usage line is printed instead of an evaluation error.
  EXPECT_NE(r.err.find("usage: tovrik-cli expr TEXT"), std::string::npos);
}

class XmlCommandFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Folder named after the current test so tests never share files.
    dir = std::filesystem::temp_directory_path() /
          ("tovrik_markup_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string write(const std::string& name, const std::string& text) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path dir;
};

TEST_F(XmlCommandFiles, PrintsTheTextOfEveryElementTheWalkFinds) {
  // A holds three B elements: text 1, an empty element, and " x &amp; y ". The expected output
  // shows the entity decoded and the surrounding spaces trimmed.
  const std::string layout = write("Layout.xml",
                                   "<?xml version='1.0'?>\n<SKIN><A><B>1</B><B /><B> x &amp; y </B></A>"
                                   "<BUTTON_1><_Pos>10,20</_Pos></BUTTON_1></SKIN>");
  struct Case {
    const char* path;
    const char* out;
  };
  // Matching is case-sensitive: button_1 finds nothing and still exits with status zero.
  const Case cases[] = {
      {"SKIN!A!B", "1\n\nx & y\n"},   // an element without text prints an empty line
      {"SKIN!BUTTON_1!_Pos", "10,20\n"},
      {"SKIN!button_1!_Pos", ""},      // no match prints nothing
  };
  for (const auto& c : cases) {
    const Outcome r = run({"xml", layout, c.path});
    EXPECT_EQ(r.status, kExitOk) << c.path;
    EXPECT_EQ(r.out, c.out) << c.path;
    EXPECT_EQ(r.err, "") << c.path;
  }
}

TEST_F(XmlCommandFiles, FragmentOptionReadsARootElementWithoutDeclaration) {
  const std::string reply = write("reply.xml", "<response><game><title id='7'>One</title></game></response>");
  // --fragment is accepted before the file as well as after the path.
  const Outcome asFragment = run({"xml", "--fragment", reply, "response!game!title"});
  EXPECT_EQ(asFragment.status, kExitOk);
  EXPECT_EQ(asFragment.out, "One\n");

  const Outcome optionLast = run({"xml", reply, "response!game!title", "--fragment"});
  EXPECT_EQ(optionLast.out, "One\n");

  // Without --fragment the text is no document.
  const Outcome asDocument = run({"xml", reply, "response!game!title"});
  // The same text read as a document fails, and stderr names the file.
  EXPECT_EQ(asDocument.status, kExitFailure);
  EXPECT_EQ(asDocument.out, "");
  EXPECT_NE(asDocument.err.find(reply), std::string::npos);
}

TEST_F(XmlCommandFiles, FilesThatGiveNoTreeFailWithStatusOne) {
  // Blank text, a declaration with no root, plain words read as a fragment, and a missing file all
  // yield no tree. Each gives status one, empty stdout and a message on stderr.
  const std::vector<std::vector<std::string>> cases = {
      {"xml", write("blank.xml", " \r\n\t"), "SKIN"},
      {"xml", write("nodecl.xml", "<?xml version='1.0'"), "SKIN"},
      {"xml", "--fragment", write("text.xml", "plain words"), "a"},
      {"xml", (dir / "missing.xml").string(), "SKIN"},
  };
  for (const auto& args : cases) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, kExitFailure) << args[1];
    EXPECT_EQ(r.out, "") << args[1];
    EXPECT_FALSE(r.err.empty()) << args[1];
  }
}

TEST_F(XmlCommandFiles, MissingOrSurplusArgumentsAreUsageErrors) {
  const std::string layout = write("Layout.xml", "<?xml?><SKIN/>");
  // No path, no file or path, an extra word, and an option spelled --frag are usage errors rather
  // than failures; only the full --fragment spelling is known.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"xml"}, {"xml", layout}, {"xml", layout, "SKIN", "extra"}, {"xml", layout, "SKIN", "--frag"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, kExitUsage) << args.size();
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tovrik::cli
