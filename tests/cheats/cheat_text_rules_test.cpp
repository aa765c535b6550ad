/*
 * Runs the rules applied to typed cheat-list text through tables of cases: game, cheat and save
 * names cleaned and cut, comments given CRLF line ends, and the twelve-digit code field's display,
 * length check and key filter. Each case goes through one function on its own, and a failing check
 * prints the input that failed. Tests of acceptCode also read the messages that a fake UI
 * collected.
 */
#include <gtest/gtest.h>

#include <string>

#include "cheats/cheat_text_rules.h"
#include "fakes/fake_ui.h"

namespace tovrik::cheats {
namespace {

TEST(GameAndCheatNames, AreCleanedBracketsTurnedAndCut) {
  struct Case {
    std::string typed;
    std::string result;
  };
  // Replacement is one character for one, so the length before the cut stays the same; the last
  // case is cut after 26 characters, giving "Super Mario Advance 4  (Wo".
  const Case cases[] = {
      {"Mario: [Extra_1]", "Mario  (Extra 1)"},
      {"::", "  "},  // replaced characters become spaces: not empty
      {"", "<No Name>"},
      {"Zelda~Beta", "Zelda~Beta"},  // '~' is kept for the sort key
      {"a\"b*c,d.e/f;g", "a b c d e f g"},
      {"<h=i>j\\k^l`m|n'o", " h i j k l m n o"},
      {"\xE9t\xE9", " t "},  // bytes from 0x7F up are replaced too
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"},  // 26 kept whole
      {"abcdefghijklmnopqrstuvwxyz0", "abcdefghijklmnopqrstuvwxyz"},
      {"Super Mario Advance 4: [World_e]", "Super Mario Advance 4  (Wo"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanGameOrCheatName(c.typed), c.result) << c.typed;
}

TEST(SaveNames, ReplaceSpacesAndTildes) {
  struct Case {
    std::string typed;
    std::string result;
  };
  // Spaces, '~', '/', '\\' and ':' become '_', brackets stay, and 36 characters are cut to 26.
  const Case cases[] = {
      {"my save~1", "my_save_1"},
      {"", "<No Name>"},
      {"a/b\\c:d", "a_b_c_d"},
      {"[x]", "[x]"},
      {"123456789012345678901234567890123456", "12345678901234567890123456"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanSaveName(c.typed), c.result) << c.typed;
}

TEST(Comments, EndEveryLineWithCrLf) {
  struct Case {
    std::string typed;
    std::string result;
  };
  // A lone CR, a lone LF and a CRLF each become one CRLF, so "\n\r\n" counts as two line ends.
  const Case cases[] = {
      {"one\ntwo", "one\r\ntwo"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"one\rtwo", "one\r\ntwo"},
      {"a\n\nb", "a\r\n\r\nb"},
      {"a\r\rb", "a\r\n\r\nb"},
      {"a\n\r\nb", "a\r\n\r\nb"},
      {"", ""},
      {"no line end", "no line end"},
  };
  for (const Case& c : cases) EXPECT_EQ(commentWithCrLf(c.typed), c.result);
}

TEST(CodeField, ShowsLettersInUpperCase) { EXPECT_EQ(codeFieldText("1234abcd5678"), "1234ABCD5678"); }

TEST(CodeField, RefusesAnyLengthButTwelveWithAMessage) {
  struct Case {
    std::string code;
    bool accepted;
  };
  // Lengths 11, 0 and 13 are refused; only exactly 12 passes.
  const Case cases[] = {{"1234ABCD5678", true}, {"1234ABCD567", false}, {"", false}, {"1234ABCD56789", false}};
  for (const Case& c : cases) {
    // A fresh fake UI per case, so each case counts only its own messages.
    tovrik::testing::FakeUi ui;
    EXPECT_EQ(acceptCode(c.code, ui), c.accepted) << c.code;
    if (c.accepted) {
      EXPECT_TRUE(ui.messages.empty());
    } else {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, "Code MUST be 12 characters long");
      EXPECT_EQ(ui.messages[0].caption, "");  // no caption of its own: the program's name
    }
  }
}

TEST(CodeField, PassesOnlyHexKeysEnterAndBackspace) {
  using Kind = CodeKey::Kind;
  struct Case {
    CodeKey key;
    bool passed;
  };
  // Kind::Other is refused even when it carries 'A', so the filter goes by kind as well as
  // character.
  const Case cases[] = {
      {{Kind::Letter, 'A'}, true},   {{Kind::Letter, 'f'}, true},   {{Kind::Letter, 'F'}, true},
      {{Kind::Letter, 'G'}, false},  {{Kind::Letter, 'z'}, false},  {{Kind::Digit, '0'}, true},
      {{Kind::Digit, '9'}, true},    {{Kind::NumberPadDigit, '5'}, true}, {{Kind::Enter, 0}, true},
      {{Kind::Backspace, 0}, true},  {{Kind::Other, 0}, false},     {{Kind::Other, 'A'}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codeKeyPassed(c.key), c.passed) << static_cast<int>(c.key.kind) << " " << c.key.character;
  }
}

}  // namespace
}  // namespace tovrik::cheats
